#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// A secret read from standard input. On a terminal it is typed twice after prompts on standard
// error, without echo, one line each; from a pipe or a file it is the whole input.
struct SecretInput {
    QByteArray text;
    bool fromTerminal = false;
    QString error; // the two typings differ, or the terminal could not be read
};

SecretInput readSecret(const QString &prompt, const QString &again);

} // namespace platform
