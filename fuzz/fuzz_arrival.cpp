// Arbitrary bytes arriving on the link at a connected operator and a connected station, cut
// into several arrivals at places the input chooses.

#include "fakes/programrig.h"
#include "fuzzinput.h"

#include <QLoggingCategory>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
        qsizetype sent = 0;
        for (const QString &data : arrivals) {
            rig.socket.peerSends(data);
            sent += data.size();
            rig.clock.advance(2);
        }
        // Every character must be taken off the socket in time: the shortest text is 24 of them
        // and a slice opens 16, so a flood needs a millisecond per 384; four times that here.
        const int64_t allowed = 100 + sent / 96;
        for (int64_t ms = 0; ms < allowed && (ms < 100 || rig.socket.held() > 0); ms += 10)
            rig.clock.advance(10);
        if (rig.socket.State() == platform::Socket::Connected && rig.socket.held() > 0) {
            std::fprintf(stderr, "%lld characters still wait in the socket after %lld ms\n",
                         static_cast<long long>(rig.socket.held()), static_cast<long long>(allowed));
            std::abort();
        }
        forget(rig);
    }

private:
    ProgramRig &connectedRig()
    {
        // An input that ends the connection is common (a TLS record first, say): the same program
        // connects again as a real one would, which costs far less than starting a new one.
        if (m_rig && m_rig->socket.State() != platform::Socket::Connected) {
            if (m_station) {
                m_rig->program().linkControl().listen();
                m_rig->socket.peerConnects(1);
            } else {
                m_rig->program().linkControl().connectTo(QStringLiteral("127.0.0.1"), 9877);
                m_rig->socket.connected();
            }
        }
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
