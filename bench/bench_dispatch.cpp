// Arrivals per second through the station's dispatcher, on fakes, against the ceiling that one
// key derivation per sealed text sets: 1 / (derivation time).
#include "benchmain.h"

#include "crypto/pbkdf2.h"
#include "fakes/programrig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <time.h>

namespace {

constexpr int kBatch = 32;

// CPU time, like the benchmark's own rate: all of this runs on one thread, and CPU time keeps
// other processes on a busy machine out of both.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double derivationSeconds()
{
    const unsigned char pass[] = "bench key";
    const unsigned char salt[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    unsigned char out[48];
    const double start = threadSeconds();
    benchmark::DoNotOptimize(
        crypto::pbkdf2HmacSha512(pass, sizeof pass - 1, salt, sizeof salt, 10000, out, sizeof out));
    return threadSeconds() - start;
}

// CAT text for the radio: the station opens each one and writes it to its VFO port, which
// counts what got through. Every event of the dispatcher is timed and followed by as many bare
// derivations as it opened texts, and the rate is taken against those: the speed of a shared
// machine drifts within a second, and two things timed side by side drift alike.
void run(benchmark::State &state, bool oneArrivalEach)
{
    fakes::ProgramRig rig{
        {{"mode", "1"}, {"netmode", "1"}, {"FSEnabled", "0"}, {"VFOEnabled", "1"}, {"vfoport", "2"}}};
    if (!rig.vfo.PortOpen()) {
        state.SkipWithError("the station's VFO port did not open");
        return;
    }
    rig.socket.state = platform::Socket::Connected;
    QStringList sealed;
    for (int i = 0; i < kBatch; ++i)
        sealed << rig.sealed(QStringLiteral("FA%1;").arg(14074000 + i, 11, 10, QLatin1Char('0')));
    constexpr qsizetype kTextLength = 14;
    const QString burst = sealed.join(QString());
    std::vector<double> rates, ceilings, ofCeiling;
    auto timed = [&](const std::function<void()> &event) {
        const qsizetype before = rig.vfo.written.size();
        const double start = threadSeconds();
        event();
        const double took = threadSeconds() - start;
        const auto opened = static_cast<int>((rig.vfo.written.size() - before) / kTextLength);
        if (opened == 0)
            return;
        state.PauseTiming();
        double derivations = 0;
        for (int i = 0; i < opened; ++i)
            derivations += derivationSeconds();
        rates.push_back(opened / took);
        ceilings.push_back(opened / derivations);
        ofCeiling.push_back(derivations / took);
        state.ResumeTiming();
    };
    for (auto _ : state) {
        rig.vfo.written.clear();
        if (oneArrivalEach) {
            for (const QString &s : sealed)
                timed([&] { rig.socket.peerSends(s); });
        } else {
            timed([&] { rig.socket.peerSends(burst); });
        }
        // A burst is opened in slices, the rest picked up by a 1 ms timer: virtual time here.
        for (int guard = 0; rig.vfo.written.size() < kBatch * kTextLength && guard < 10 * kBatch; ++guard)
            timed([&] { rig.clock.advance(1); });
        if (rig.vfo.written.size() != kBatch * kTextLength) {
            state.SkipWithError("not every arrival reached the radio");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["arrivals_per_s"] = median(rates);
    state.counters["ceiling_per_s"] = median(ceilings);
    state.counters["of_ceiling"] = median(ofCeiling);
}

void BM_DispatchOneArrivalEach(benchmark::State &state)
{
    run(state, true);
}

void BM_DispatchBurst(benchmark::State &state)
{
    run(state, false);
}

} // namespace

BENCHMARK(BM_DispatchOneArrivalEach)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DispatchBurst)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv)
{
    qputenv("QT_LOGGING_RULES", "ostrel.*=false");
    return runBenchmarks(argc, argv);
}
