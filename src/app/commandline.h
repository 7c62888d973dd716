#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// The tools beside the window: seal and open text with a link key, read and write settings.
struct CommandLine {
    QString settingsFile; // from --settings, empty for the default file
    // "seal", "open", "config get S K", "config set S K V", "config list", "config set-key",
    // "help", "version"; empty: the window
    QStringList command;
    bool force = false; // --force: config set stores a key no part of the program reads
    QString error;      // a usage error, when the arguments make no sense

    static CommandLine parse(const QStringList &arguments); // arguments without the program name

    bool is(const char *verb, const char *sub = nullptr) const;
};

struct CommandResult {
    int exitCode = 0;
    QByteArray out;
    QByteArray err;
};

// What a command reads besides its arguments.
struct CommandInput {
    QByteArray standardInput;   // the text for seal and open, the key for config set-key
    std::optional<QString> key; // the link key from the environment, if set
    QString storeKey;           // the pass phrase stored secrets are sealed under
};

// Runs a command that needs no window.
CommandResult runCommand(const CommandLine &cmd, const CommandInput &input);

// The pass phrase of stored secrets: OSTREL_STORE_KEY, or the program's default.
QString storeKeyFromEnvironment();

QString usage();
// The usage with the environment variables and where the settings live.
QString help();

} // namespace app
