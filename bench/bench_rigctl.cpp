// The Hamlib rig control server over loopback: an operator and a station in one process, the
// station's VFO port on a stand-in radio, a rigctld-protocol client on the operator's server.
// Each measure stands beside what it is compared with, taken in the same round:
// - a read the server answers from the CAT state it holds, beside the link round trip that a
//   read would cost without it ("IF;FB;" out to the radio and its answer back);
// - "T 1" to the station's PTT line, beside the footswitch's press to the same line.
#include "benchloop.h"
#include "benchmain.h"
#include "testkit/freeport.h"

#include "link/messages.h"
#include "support/loopbackend.h"
#include "support/radiostandin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

double msSince(const QElapsedTimer &t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// A linked pair with a stand-in radio at the station and one client on the operator's server.
struct Pair {
    fakes::RadioStandIn radio;
    std::unique_ptr<fakes::LoopbackEnd> station, op;
    QTcpSocket client;
    QString failure;

    Pair()
    {
        if (!radio.ok()) {
            failure = QStringLiteral("no pseudo-terminal for the radio: ") + radio.error();
            return;
        }
        const QByteArray port = QByteArray::number(testkit::freePort());
        const QByteArray rigctlPort = QByteArray::number(testkit::freePort());
        station =
            std::make_unique<fakes::LoopbackEnd>(fakes::LoopbackEnd::Settings{{"mode", "1"},
                                                                              {"netmode", "1"},
                                                                              {"autoconnect", "1"},
                                                                              {"TCP Port", port.constData()},
                                                                              {"FSEnabled", "1"},
                                                                              {"com port", "1"}},
                                                 radio.devicePath());
        op = std::make_unique<fakes::LoopbackEnd>(
            fakes::LoopbackEnd::Settings{{"mode", "0"},
                                         {"netmode", "0"},
                                         {"autoconnect", "1"},
                                         {"TCP Port", port.constData()},
                                         {"host", "127.0.0.1"},
                                         {"FSEnabled", "1"},
                                         {"com port", "1"},
                                         {"debouncetime", "0"},
                                         {"rigctl", "1"},
                                         {"rigctlport", rigctlPort.constData()}});
        if (!pumpUntil([&] { return op->socket.State() == platform::Socket::Connected; })) {
            failure = QStringLiteral("the two ends did not connect");
            return;
        }
        if (!op->rigctlServer.isListening()) {
            failure = QStringLiteral("the rig control server does not listen");
            return;
        }
        client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(op->rigctlServer.port()));
        client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (!pumpUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }))
            failure = QStringLiteral("the client did not connect");
    }

    // The next line the server answers.
    QByteArray answer()
    {
        if (!pumpUntil([&] { return client.canReadLine(); }))
            return {};
        return client.readLine().trimmed();
    }
    QByteArray ask(const QByteArray &line)
    {
        client.write(line + '\n');
        return answer();
    }
};

void BM_RigctlReadBesideTheLinkRoundTrip(benchmark::State &state)
{
    Pair pair;
    if (!pair.failure.isEmpty()) {
        state.SkipWithError(pair.failure.toStdString().c_str());
        return;
    }
    fakes::LoopbackEnd &op = *pair.op;
    std::vector<double> reads, trips, ratios;
    qint64 hz = 14074000;
    for (auto _ : state) {
        // The round trip a read would cost: the radio tuned anew, asked, its answer shown.
        hz = hz == 14074000 ? 14075000 : 14074000;
        pair.radio.setFrequencyA(hz);
        const QString shown = QStringLiteral("%1.00").arg(hz / 1000, 6, 10, QLatin1Char('0'));
        QElapsedTimer t;
        t.start();
        op.program->sender().send(link::messages::kPoll);
        if (!pumpUntil([&] { return op.form().txtVFOA.text() == shown; })) {
            state.SkipWithError("the radio's answer did not come back");
            return;
        }
        const double trip = msSince(t);

        // The read the server answers from what that round trip left it.
        t.restart();
        const QByteArray answer = pair.ask("f");
        const double read = msSince(t);
        if (answer != QByteArray::number(hz)) {
            state.SkipWithError(("the read answered \"" + answer + "\"").constData());
            return;
        }
        state.SetIterationTime(read / 1000.0);
        reads.push_back(read);
        trips.push_back(trip);
        ratios.push_back(read / trip);
    }
    state.counters["read_median_ms"] = median(reads);
    state.counters["round_trip_median_ms"] = median(trips);
    state.counters["read_over_round_trip"] = median(ratios);
}

void BM_RigctlPttBesideTheFootswitch(benchmark::State &state)
{
    Pair pair;
    if (!pair.failure.isEmpty()) {
        state.SkipWithError(pair.failure.toStdString().c_str());
        return;
    }
    fakes::LoopbackEnd &op = *pair.op;
    fakes::LoopbackEnd &station = *pair.station;
    auto keyed = [&] { return station.fs.DTREnable(); };
    // One press each way, from the moment it starts to the station's line; false on failure.
    auto footswitch = [&](double &ms) {
        QElapsedTimer t;
        t.start();
        op.fs.setDsr(true);
        if (!pumpUntil(keyed))
            return false;
        ms = msSince(t);
        op.fs.setDsr(false);
        return pumpUntil([&] { return !keyed(); });
    };
    auto rigctl = [&](double &ms) {
        QElapsedTimer t;
        t.start();
        pair.client.write("T 1\n");
        if (!pumpUntil(keyed))
            return false;
        ms = msSince(t);
        return pair.answer() == "RPRT 0" && pair.ask("T 0") == "RPRT 0" &&
               pumpUntil([&] { return !keyed(); });
    };
    std::vector<double> byRigctl, byFootswitch, differences, ratios;
    bool rigctlFirst = false;
    for (auto _ : state) {
        double r = 0, f = 0;
        // Presses come seconds apart in use: the operator has its texts sealed again by then.
        auto ready = [&] { return pumpUntil([&] { return op.program->sender().preSealedReady(); }); };
        rigctlFirst = !rigctlFirst;
        const bool ok = rigctlFirst ? ready() && rigctl(r) && ready() && footswitch(f)
                                    : ready() && footswitch(f) && ready() && rigctl(r);
        if (!ok) {
            state.SkipWithError("the station was not keyed and released");
            return;
        }
        state.SetIterationTime(r / 1000.0);
        byRigctl.push_back(r);
        byFootswitch.push_back(f);
        differences.push_back(r - f);
        ratios.push_back(r / f);
    }
    state.counters["rigctl_median_ms"] = median(byRigctl);
    state.counters["footswitch_median_ms"] = median(byFootswitch);
    state.counters["difference_ms"] = median(differences);
    state.counters["rigctl_over_footswitch"] = median(ratios);
}

} // namespace

BENCHMARK(BM_RigctlReadBesideTheLinkRoundTrip)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RigctlPttBesideTheFootswitch)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "ostrel.*=false");
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
