#include "link/cipher.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>

#include <unistd.h>

namespace {

const QString kPass = QStringLiteral("Z5 Lumber Gatehouse");
const QString kMessage = QStringLiteral("PTTON");

void benchSealText(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(securelink::SealText(kMessage, kPass));
}

void benchOpenSealedText(benchmark::State &state)
{
    const QString sealed = securelink::SealText(kMessage, kPass);
    for (auto _ : state)
        benchmark::DoNotOptimize(securelink::OpenSealedText(sealed, kPass));
}

// The floor of both: one 10000-iteration PBKDF2-HMAC-SHA512 derivation of key and counter.
void benchBareDerivation(benchmark::State &state)
{
    const QByteArray pass = kPass.toUtf8();
    const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char out[48];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(pass.constData(), static_cast<int>(pass.size()), salt, sizeof salt, 10000,
                          EVP_sha512(), sizeof out, out);
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(benchBareDerivation)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(benchSealText)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(benchOpenSealedText)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Prints the usual table, then each operation's median CPU time against the bare derivation's;
// CPU time, because wall time on a busy machine measures the other processes as well.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, as the library's own reporter does.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        const auto bare = m_medians.find("benchBareDerivation");
        if (bare == m_medians.end() || bare->second <= 0)
            return;
        for (const char *name : {"benchSealText", "benchOpenSealedText"}) {
            const auto found = m_medians.find(name);
            if (found != m_medians.end())
                std::printf("%-20s %.3f x bare derivation (goal: at most 1.050)\n", name,
                            found->second / bare->second);
        }
    }

private:
    std::map<std::string, double> m_medians;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
