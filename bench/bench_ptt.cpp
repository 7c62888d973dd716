// The PTT path over loopback: from the footswitch's DSR edge at the operator to the PTT line at
// the station, debounce 0, against its floor of two key derivations (one seal, one open).
#include "link/cipher.h"
#include "support/loopbackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double derivationFloorMs()
{
    std::vector<double> samples;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer t;
        t.start();
        const QString sealed = securelink::SealText(QStringLiteral("PTTON"), QStringLiteral("bench key"));
        benchmark::DoNotOptimize(securelink::OpenSealedText(sealed, QStringLiteral("bench key")));
        samples.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    return median(samples);
}

void BM_PttPathOverLoopback(benchmark::State &state)
{
    const QByteArray port = QByteArray::number(fakes::freePort());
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
    if (!fakes::waitFor([&] { return op.socket.State() == platform::Socket::Connected; })) {
        state.SkipWithError("the two ends did not connect");
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        op.fs.setDsr(true);
        fakes::waitFor([&] { return station.fs.DTREnable(); });
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        latencies.push_back(ms);
        op.fs.setDsr(false);
        fakes::waitFor([&] { return !station.fs.DTREnable(); });
    }
    const double floor = derivationFloorMs();
    const double med = median(latencies);
    state.counters["median_ms"] = med;
    state.counters["floor_2_derivations_ms"] = floor;
    state.counters["over_floor_ms"] = med - floor;
}

} // namespace

BENCHMARK(BM_PttPathOverLoopback)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "ostrel.*=false");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
