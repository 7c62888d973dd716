// Arbitrary bytes arriving on the link at a connected operator and a connected station, cut
// into several arrivals at places the input chooses.

#include "fakes/programrig.h"
#include "fuzzinput.h"

#include <QLoggingCategory>

#include <cstdint>
#include <memory>

namespace {

using fakes::ProgramRig;

// Both ends with the footswitch and the VFO port open, so every branch of the dispatch can run.
const ProgramRig::Settings kOperator{{"mode", "0"},     {"netmode", "0"},    {"FSEnabled", "1"},
                                     {"com port", "1"}, {"VFOEnabled", "1"}, {"vfoport", "2"}};
const ProgramRig::Settings kStation{{"mode", "1"},     {"netmode", "1"},    {"FSEnabled", "1"},
                                    {"com port", "1"}, {"VFOEnabled", "1"}, {"vfoport", "2"}};

// One end of the link, built once per process and connected again whenever it is not.
class End {
public:
    explicit End(bool station) : m_station(station) { connectedRig(); }

    void receive(const QStringList &arrivals)
    {
        ProgramRig &rig = connectedRig();
        // Nothing of the last input is kept, so a finding reproduces from its own input.
        rig.program().dispatcher().reset();
        rig.form().hbcount = 0;
        for (const QString &data : arrivals) {
            rig.socket.peerSends(data);
            rig.clock.advance(2);
        }
        // Long enough for every slice a flood leaves to be worked off.
        rig.clock.advance(100);
        forget(rig);
    }

private:
    ProgramRig &connectedRig()
    {
        if (!m_rig || m_rig->socket.State() != platform::Socket::Connected) {
            m_rig.reset();
            m_rig = std::make_unique<ProgramRig>(m_station ? kStation : kOperator);
            if (m_station)
                m_rig->socket.peerConnects(1);
            else
                m_rig->socket.connected();
        }
        return *m_rig;
    }

    // The fakes record everything; a long run must not grow without bound.
    static void forget(ProgramRig &rig)
    {
        rig.socket.sent.clear();
        rig.socket.calls.clear();
        rig.fs.events.clear();
        rig.vfo.events.clear();
        rig.vfo.written.clear();
        rig.dialogs.messages.clear();
        rig.launcher.started.clear();
        rig.launcher.terminated.clear();
    }

    bool m_station;
    std::unique_ptr<ProgramRig> m_rig;
};

// Built before the first input, so that start-up, with its settings saves, is timed with none.
std::unique_ptr<End> operatorEnd, stationEnd;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Every status line would go to standard error: far too slow at thousands of runs a second.
    QLoggingCategory::setFilterRules(QStringLiteral("ostrel.*=false"));
    operatorEnd = std::make_unique<End>(false);
    stationEnd = std::make_unique<End>(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::FuzzInput input(data, size);
    const QStringList arrivals = input.restInPieces(3);
    operatorEnd->receive(arrivals);
    stationEnd->receive(arrivals);
    return 0;
}
