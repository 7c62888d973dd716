// The PTT path over loopback: from the footswitch's DSR edge at the operator to the PTT line at
// the station, debounce 0. The operator sends a text sealed ahead, so the floor is one key
// derivation: the station's, to open it.
#include "benchloop.h"
#include "benchmain.h"

#include "crypto/pbkdf2.h"
#include "support/loopbackend.h"
#include "testkit/freeport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// One key derivation as the station runs it, in wall time like the path itself.
double derivationMs()
{
    const unsigned char pass[] = "bench key";
    const unsigned char salt[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    unsigned char out[48];
    QElapsedTimer t;
    t.start();
    benchmark::DoNotOptimize(
        crypto::pbkdf2HmacSha512(pass, sizeof pass - 1, salt, sizeof salt, 10000, out, sizeof out));
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

void BM_PttPathOverLoopback(benchmark::State &state)
{
    const QByteArray port = QByteArray::number(testkit::freePort());
    auto makeEnd = [&](bool isOperator) {
        return std::make_unique<fakes::LoopbackEnd>(
            fakes::LoopbackEnd::Settings{{"mode", isOperator ? "0" : "1"},
                                         {"netmode", isOperator ? "0" : "1"},
                                         {"autoconnect", "1"},
                                         {"TCP Port", port.constData()},
                                         {"host", "127.0.0.1"},
                                         {"FSEnabled", "1"},
                                         {"com port", "1"},
                                         {"debouncetime", "0"}});
    };
    const auto stationEnd = makeEnd(false);
    const auto opEnd = makeEnd(true);
    fakes::LoopbackEnd &station = *stationEnd;
    fakes::LoopbackEnd &op = *opEnd;
    if (!pumpUntil([&] { return op.socket.State() == platform::Socket::Connected; })) {
        state.SkipWithError("the two ends did not connect");
        return;
    }
    // Each press is paired with a derivation timed just before it, so that a machine busy with
    // other work slows both alike and the difference still shows what the path adds.
    std::vector<double> latencies, floors, overFloor;
    for (auto _ : state) {
        // Presses come seconds apart in use: the operator has its texts sealed again by then.
        if (!pumpUntil([&] { return op.program->sender().preSealedReady(); })) {
            state.SkipWithError("the operator sealed nothing ahead");
            return;
        }
        const double floor = derivationMs();
        QElapsedTimer t;
        t.start();
        op.fs.setDsr(true);
        if (!pumpUntil([&] { return station.fs.DTREnable(); })) {
            state.SkipWithError("the station was not keyed");
            return;
        }
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        latencies.push_back(ms);
        floors.push_back(floor);
        overFloor.push_back(ms - floor);
        op.fs.setDsr(false);
        if (!pumpUntil([&] { return !station.fs.DTREnable(); })) {
            state.SkipWithError("the station was not released");
            return;
        }
    }
    state.counters["median_ms"] = median(latencies);
    state.counters["floor_1_derivation_ms"] = median(floors);
    state.counters["over_floor_ms"] = median(overFloor);
}

} // namespace

BENCHMARK(BM_PttPathOverLoopback)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "ostrel.*=false");
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
