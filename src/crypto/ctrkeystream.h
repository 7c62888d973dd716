#pragma once

#include <QByteArray>

#include <array>

// AES-256 in counter mode, shared by sealing and opening, and the way the cipher reports a
// failing OpenSSL call.
namespace crypto {

using AesKey = std::array<unsigned char, 32>;
using CounterBlock = std::array<unsigned char, 16>;

// Combines data in place with the keystream AES(counter + k), k = 0, 1, ..., where the counter
// block is one 128-bit big-endian number whose carry runs through all four words.
void applyCtrKeystream(const AesKey &key, const CounterBlock &counter, QByteArray &data);

// Throws RuntimeError -2147221504 for the OpenSSL call that just failed, with OpenSSL's text and
// status taken from the thread's error queue (which it empties).
[[noreturn]] void throwProviderFailure(const char *call);

} // namespace crypto
