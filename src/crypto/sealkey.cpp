#include "crypto/sealkey.h"

#include "crypto/pbkdf2.h"

namespace crypto {

namespace {

#ifdef OSTREL_FUZZ_DERIVATION
// Fuzz targets only: one iteration, a single HMAC, so that the fuzzer's sealed texts open at
// almost no cost and its time goes to what comes after the cipher. Seeds are sealed with
// "openssl enc -iter 1". The build checks that the program and the tests carry none of this.
constexpr unsigned kIterations = 1;
#else
constexpr unsigned kIterations = 10000;
#endif

} // namespace

#ifdef OSTREL_FUZZ_DERIVATION
// The build's mark of this derivation, which a binary that must not contain it is searched for.
extern const char kFuzzDerivationMark[];
const char kFuzzDerivationMark[] = OSTREL_FUZZ_DERIVATION;
#endif

bool deriveSealKey(const QByteArray &passPhrase, const QByteArray &salt, unsigned char *out,
                   std::size_t outLength)
{
    return pbkdf2HmacSha512(reinterpret_cast<const unsigned char *>(passPhrase.constData()),
                            static_cast<std::size_t>(passPhrase.size()),
                            reinterpret_cast<const unsigned char *>(salt.constData()),
                            static_cast<std::size_t>(salt.size()), kIterations, out, outLength);
}

} // namespace crypto
