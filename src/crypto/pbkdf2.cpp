// SHA512_Transform, the bare block function, has no EVP counterpart; OpenSSL 3 still exports the
// low-level SHA-512 calls, marked deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "crypto/pbkdf2.h"

#include <QtEndian>

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace crypto {

namespace {

constexpr std::size_t kBlockBytes = SHA512_CBLOCK;         // 128
constexpr std::size_t kDigestBytes = SHA512_DIGEST_LENGTH; // 64
constexpr std::size_t kDigestWords = kDigestBytes / 8;

// Every later iteration hashes one 64-byte digest after a key block already absorbed: one block
// holding the digest, the 0x80 end mark and the bit length of both blocks, 192 bytes.
constexpr std::uint64_t kChainedMessageBits = (kBlockBytes + kDigestBytes) * 8;

// Whole 8-byte stores: the block function reads the words back at once, and byte-wise stores
// would stall it on every iteration.
void storeBigEndian(std::uint64_t word, unsigned char *to)
{
    qToBigEndian(word, to);
}

void storeDigest(const SHA512_CTX &state, unsigned char *to)
{
    for (std::size_t i = 0; i < kDigestWords; ++i)
        storeBigEndian(state.h[i], to + 8 * i);
}

// One padded block for a 64-byte digest that follows a 128-byte key block.
void prepareChainedBlock(unsigned char (&block)[kBlockBytes])
{
    std::fill(std::begin(block), std::end(block), 0);
    block[kDigestBytes] = 0x80;
    storeBigEndian(kChainedMessageBits, block + kBlockBytes - 8);
}

// The HMAC inner and outer states after the key blocks K ^ ipad and K ^ opad.
class HmacKeyStates {
public:
    bool init(const unsigned char *pass, std::size_t passLength)
    {
        unsigned char key[kBlockBytes] = {};
        bool ok = true;
        if (passLength > kBlockBytes)
            ok = SHA512(pass, passLength, key) != nullptr;
        else
            std::copy_n(pass, passLength, key);
        unsigned char pad[kBlockBytes];
        for (std::size_t i = 0; i < kBlockBytes; ++i)
            pad[i] = static_cast<unsigned char>(key[i] ^ 0x36);
        ok = ok && SHA512_Init(&inner) == 1 && SHA512_Update(&inner, pad, kBlockBytes) == 1;
        for (std::size_t i = 0; i < kBlockBytes; ++i)
            pad[i] = static_cast<unsigned char>(key[i] ^ 0x5c);
        ok = ok && SHA512_Init(&outer) == 1 && SHA512_Update(&outer, pad, kBlockBytes) == 1;
        OPENSSL_cleanse(key, sizeof key);
        OPENSSL_cleanse(pad, sizeof pad);
        return ok;
    }
    ~HmacKeyStates()
    {
        OPENSSL_cleanse(&inner, sizeof inner);
        OPENSSL_cleanse(&outer, sizeof outer);
    }

    SHA512_CTX inner{}, outer{};
};

// U1 = HMAC(P, salt || INT(index)) through the ordinary update and final.
bool firstIteration(const HmacKeyStates &keys, const unsigned char *salt, std::size_t saltLength,
                    std::uint32_t index, unsigned char (&digest)[kDigestBytes])
{
    const unsigned char counter[4] = {
        static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
        static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
    SHA512_CTX context = keys.inner;
    bool ok = (saltLength == 0 || SHA512_Update(&context, salt, saltLength) == 1) &&
              SHA512_Update(&context, counter, sizeof counter) == 1 && SHA512_Final(digest, &context) == 1;
    context = keys.outer;
    ok = ok && SHA512_Update(&context, digest, kDigestBytes) == 1 && SHA512_Final(digest, &context) == 1;
    OPENSSL_cleanse(&context, sizeof context);
    return ok;
}

} // namespace

bool pbkdf2HmacSha512(const unsigned char *pass, std::size_t passLength, const unsigned char *salt,
                      std::size_t saltLength, unsigned iterations, unsigned char *out, std::size_t outLength)
{
    std::fill_n(out, outLength, 0);
    if (iterations == 0)
        return false;
    HmacKeyStates keys;
    if (!keys.init(pass, passLength))
        return false;

    unsigned char innerBlock[kBlockBytes], outerBlock[kBlockBytes];
    prepareChainedBlock(innerBlock);
    prepareChainedBlock(outerBlock);
    unsigned char digest[kDigestBytes];
    std::array<std::uint64_t, kDigestWords> sum{};
    SHA512_CTX context{};
    bool ok = true;

    std::uint32_t index = 1;
    for (std::size_t done = 0; ok && done < outLength; done += kDigestBytes, ++index) {
        ok = firstIteration(keys, salt, saltLength, index, digest);
        std::copy_n(digest, kDigestBytes, innerBlock);
        for (std::size_t w = 0; w < kDigestWords; ++w)
            sum[w] = qFromBigEndian<std::uint64_t>(digest + 8 * w);
        // The inner block holds U(j-1) and the outer block the inner digest: each compression
        // writes its result straight into the next block, so nothing but the block function runs.
        for (unsigned j = 1; ok && j < iterations; ++j) {
            std::copy_n(keys.inner.h, kDigestWords, context.h);
            SHA512_Transform(&context, innerBlock);
            storeDigest(context, outerBlock);
            std::copy_n(keys.outer.h, kDigestWords, context.h);
            SHA512_Transform(&context, outerBlock);
            storeDigest(context, innerBlock);
            for (std::size_t w = 0; w < kDigestWords; ++w)
                sum[w] ^= context.h[w];
        }
        for (std::size_t w = 0; w < kDigestWords; ++w)
            storeBigEndian(sum[w], digest + 8 * w);
        std::copy_n(digest, std::min(kDigestBytes, outLength - done), out + done);
    }

    OPENSSL_cleanse(innerBlock, sizeof innerBlock);
    OPENSSL_cleanse(outerBlock, sizeof outerBlock);
    OPENSSL_cleanse(digest, sizeof digest);
    OPENSSL_cleanse(sum.data(), sizeof sum);
    OPENSSL_cleanse(&context, sizeof context);
    if (!ok)
        OPENSSL_cleanse(out, outLength);
    return ok;
}

} // namespace crypto
