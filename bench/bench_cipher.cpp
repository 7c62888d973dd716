// Sealing and opening against one bare key derivation, and the derivation itself against its
// floor: 20000 bare SHA-512 block compressions (10000 iterations of two HMAC halves).
// SHA512_Transform, the floor's block function, is only in OpenSSL's deprecated low-level API.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "benchmain.h"

#include "crypto/cipher.h"
#include "crypto/pbkdf2.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <time.h>

namespace {

const QString kPass = QStringLiteral("Z5 Lumber Gatehouse");
const QByteArray kPassBytes = kPass.toUtf8();
const QString kMessage = QStringLiteral("PTTON");
constexpr unsigned kIterations = 10000;
constexpr unsigned char kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};

void shaFloor()
{
    static SHA512_CTX context = [] {
        SHA512_CTX c;
        SHA512_Init(&c);
        return c;
    }();
    static const unsigned char block[SHA512_CBLOCK] = {};
    for (unsigned i = 0; i < 2 * kIterations; ++i)
        SHA512_Transform(&context, block);
    benchmark::DoNotOptimize(context.h);
}

void pbkdf2OpenSsl()
{
    unsigned char out[48];
    PKCS5_PBKDF2_HMAC(kPassBytes.constData(), static_cast<int>(kPassBytes.size()), kSalt, sizeof kSalt,
                      kIterations, EVP_sha512(), sizeof out, out);
    benchmark::DoNotOptimize(out);
}

void pbkdf2()
{
    unsigned char out[48];
    benchmark::DoNotOptimize(crypto::pbkdf2HmacSha512(
        reinterpret_cast<const unsigned char *>(kPassBytes.constData()),
        static_cast<std::size_t>(kPassBytes.size()), kSalt, sizeof kSalt, kIterations, out, sizeof out));
    benchmark::DoNotOptimize(out);
}

void seal()
{
    benchmark::DoNotOptimize(crypto::SealText(kMessage, kPass));
}

void open()
{
    static const QString sealed = crypto::SealText(kMessage, kPass);
    benchmark::DoNotOptimize(crypto::OpenSealedText(sealed, kPass));
}

const std::array<std::pair<const char *, void (*)()>, 5> kOperations{{
    {"benchShaFloor", shaFloor},
    {"benchPbkdf2OpenSsl", pbkdf2OpenSsl},
    {"benchPbkdf2", pbkdf2},
    {"benchSealText", seal},
    {"benchOpenSealedText", open},
}};

double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The ratios, each taken within one round of all five operations and the median over the rounds:
// on a busy machine the speed of the core drifts, and a ratio of two separate runs drifts with it.
void benchRatios(benchmark::State &state)
{
    constexpr int kRounds = 60;
    std::array<std::vector<double>, kOperations.size()> ms;
    std::vector<double> pbkdf2OverFloor, openSslOverFloor, sealOverDerivation, openOverDerivation;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            std::array<double, kOperations.size()> took{};
            for (std::size_t i = 0; i < kOperations.size(); ++i) {
                const double start = threadMs();
                kOperations[i].second();
                took[i] = threadMs() - start;
                ms[i].push_back(took[i]);
            }
            pbkdf2OverFloor.push_back(took[2] / took[0]);
            openSslOverFloor.push_back(took[1] / took[0]);
            sealOverDerivation.push_back(took[3] / took[2]);
            openOverDerivation.push_back(took[4] / took[2]);
        }
    }
    for (std::size_t i = 0; i < kOperations.size(); ++i)
        state.counters[std::string(kOperations[i].first) + "_ms"] = median(ms[i]);
    state.counters["pbkdf2_over_floor"] = median(pbkdf2OverFloor);
    state.counters["openssl_over_floor"] = median(openSslOverFloor);
    state.counters["seal_over_derivation"] = median(sealOverDerivation);
    state.counters["open_over_derivation"] = median(openOverDerivation);
}

} // namespace

int main(int argc, char **argv)
{
    // Each operation alone, medians of five; then all of them side by side for the ratios.
    for (const auto &[name, operation] : kOperations)
        benchmark::RegisterBenchmark(name,
                                     [operation = operation](benchmark::State &state) {
                                         for (auto _ : state)
                                             operation();
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("benchRatios", benchRatios)->Unit(benchmark::kMillisecond)->Iterations(1);
    return runBenchmarks(argc, argv);
}
