/*
 * Checks pbkdf2HmacSha512 against fixed 64-byte vectors and against OpenSSL's PKCS5_PBKDF2_HMAC
 * with SHA-512 on edge and random inputs. It also checks that zero iterations is refused. Results
 * are compared as hex strings so failures print readable bytes.
 */
#include "crypto/pbkdf2.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <QByteArray>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using crypto::pbkdf2HmacSha512;

namespace {

std::vector<unsigned char> ours(const std::string &pass, const std::string &salt, unsigned iterations,
                                std::size_t length)
{
    // The 0xAA fill makes any byte the function leaves unwritten show up as a mismatch.
    std::vector<unsigned char> out(length, 0xAA);
    EXPECT_TRUE(pbkdf2HmacSha512(reinterpret_cast<const unsigned char *>(pass.data()), pass.size(),
                                 reinterpret_cast<const unsigned char *>(salt.data()), salt.size(),
                                 iterations, out.data(), out.size()));
    return out;
}

std::vector<unsigned char> openssl(const std::string &pass, const std::string &salt, unsigned iterations,
                                   std::size_t length)
{
    std::vector<unsigned char> out(length);
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(pass.data(), static_cast<int>(pass.size()),
                                reinterpret_cast<const unsigned char *>(salt.data()),
                                static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha512(),
                                static_cast<int>(length), out.data()),
              1);
    return out;
}

std::string hex(const std::vector<unsigned char> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toHex()
        .toStdString();
}

std::string randomBytes(std::mt19937 &random, std::size_t length)
{
    std::string s(length, '\0');
    for (char &c : s)
        c = static_cast<char>(random() & 0xFF);
    return s;
}

} // namespace

TEST(Pbkdf2, KnownVectors)
{
    struct Case {
        const char *pass, *salt;
        unsigned iterations;
        const char *hex;
    };
    const Case cases[] = {
        {"password", "salt", 1,
         "867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252c02d470a285a0501bad999bfe943c08f05"
         "0235d7d68b1da55e63f73b60a57fce"},
        {"password", "salt", 2,
         "e1d9c16aa681708a45f5c7c4e215ceb66e011a2e9f0040713f18aefdb866d53cf76cab2868a39b9f7840edce4fef5a82be"
         "67335c77a6068e04112754f27ccf4e"},
        {"password", "salt", 4096,
         "d197b1b33db0143e018b12f3d1d1479e6cdebdcc97c5c0f87f6902e072f457b5143f30602641b3d55cd335988cb36b8437"
         "6060ecd532e039b742a239434af2d5"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "8c0511f4c6e597c6ac6315d8f0362e225f3c501495ba23b868c005174dc4ee71115b59f9e60cd9532fa33e0f75aefe3022"
         "5c583a186cd82bd4daea9724a3d3b8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pass) + " / " + c.salt + " / " + std::to_string(c.iterations));
        // Each vector is 64 bytes, one SHA-512 output block.
        EXPECT_EQ(hex(ours(c.pass, c.salt, c.iterations, 64)), c.hex);
    }
}

// Pass phrases up to 300 bytes (keys longer than a SHA-512 block are hashed first, exactly 128 is
// not), salts up to 16 bytes including none, outputs within one block and across several.
TEST(Pbkdf2, MatchesOpenSslOnRandomInputs)
{
    std::mt19937 random(20240611);
    const std::size_t edgeLengths[] = {0, 1, 127, 128, 129, 300};
    const std::size_t outLengths[] = {1, 48, 63, 64, 65, 128, 130, 200};
    const unsigned iterationCounts[] = {1, 2, 3, 17, 1000};
    for (int round = 0; round < 60; ++round) {
        // The first six rounds take the edge lengths in order, and later rounds draw 0 to 300
        // bytes.
        const std::size_t passLength = round < 6 ? edgeLengths[round] : random() % 301;
        const std::string pass = randomBytes(random, passLength);
        // Salt lengths run from 0 to 16 bytes, including an empty salt.
        const std::string salt = randomBytes(random, random() % 17);
        const unsigned iterations = iterationCounts[random() % std::size(iterationCounts)];
        // 63, 64 and 65 straddle one output block; 200 needs four blocks and uses 8 bytes of the
        // last.
        const std::size_t length = outLengths[random() % std::size(outLengths)];
        SCOPED_TRACE("pass " + std::to_string(pass.size()) + " bytes, salt " + std::to_string(salt.size()) +
                     " bytes, " + std::to_string(iterations) + " iterations, " + std::to_string(length) +
                     " bytes out");
        EXPECT_EQ(hex(ours(pass, salt, iterations, length)), hex(openssl(pass, salt, iterations, length)));
    }
}

// The cipher's own parameters: 10000 iterations, 8-byte salt, 48 bytes of key and counter.
TEST(Pbkdf2, MatchesOpenSslWithTheCiphersParameters)
{
    std::mt19937 random(7);
    for (const std::string &pass : {std::string(), std::string("Z5 Lumber Gatehouse"),
                                    std::string("\xc3\xa9t\xc3\xa9"), randomBytes(random, 200)}) {
        const std::string salt = randomBytes(random, 8);
        EXPECT_EQ(hex(ours(pass, salt, 10000, 48)), hex(openssl(pass, salt, 10000, 48)));
    }
}

TEST(Pbkdf2, ZeroIterationsIsRefusedWithTheOutputWiped)
{
    const std::string pass = "pass";
    unsigned char out[48];
    std::fill(std::begin(out), std::end(out), 0xAA);
    // An empty salt is given as nullptr with length 0. With zero iterations the call returns false
    // and zeroes all 48 bytes it was given, which had been filled with 0xAA.
    EXPECT_FALSE(pbkdf2HmacSha512(reinterpret_cast<const unsigned char *>(pass.data()), pass.size(), nullptr,
                                  0, 0, out, sizeof out));
    EXPECT_EQ(std::count(std::begin(out), std::end(out), 0), static_cast<std::ptrdiff_t>(sizeof out));
}
