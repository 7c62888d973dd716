#pragma once

#include <QString>

// The program's one cipher: the salted layout of "openssl enc -aes-256-ctr -pbkdf2 -md sha512
// -iter 10000 -a -A", so that both ends and the openssl command read each other's text.
namespace crypto {

// Seals text (UTF-8) under the pass phrase into one line of Base64 beginning "U2FsdGVkX1".
// Each call derives the key anew with a fresh random salt.
QString SealText(const QString &text, const QString &passPhrase);

// Opens sealed text. Never fails on the text itself: a wrong pass phrase or damaged text
// gives unreadable text; text without the "Salted__" header is opened with an empty salt.
// Only a failure of the cryptographic library raises RuntimeError -2147221504.
QString OpenSealedText(const QString &sealed, const QString &passPhrase);

} // namespace crypto
