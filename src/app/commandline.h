#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// The tools beside the window: seal and open text with a link key, read and write settings.
struct CommandLine {
    QString settingsFile;  // from --settings, empty for the default file
    QStringList command;   // "seal", "open", "config get S K", "config set S K V"; empty: the window
    QString error;         // a usage error, when the arguments make no sense

    static CommandLine parse(const QStringList &arguments);  // arguments without the program name
};

struct CommandResult {
    int exitCode = 0;
    QByteArray out;
    QByteArray err;
};

// Runs a command that needs no window. `key` is the link key from the environment, if set.
CommandResult runCommand(const CommandLine &cmd, const QByteArray &standardInput,
                         const std::optional<QString> &key);

QString usage();

}  // namespace app
