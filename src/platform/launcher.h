#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace platform {

// Starts other programs without waiting and without a shell: an argument vector only.
class Launcher {
public:
    virtual ~Launcher() = default;

    // The started program's process id, or 0 when it could not be started.
    virtual int64_t startDetached(const QString &program, const QStringList &arguments) = 0;

    // Asks the first running program of this user whose executable is named baseName to quit
    // (SIGTERM); 1 when one was found, 0 when none runs.
    virtual int terminateByName(const QString &baseName) = 0;
};

// The launcher of the real program, on QProcess.
class ProcessLauncher : public Launcher {
public:
    int64_t startDetached(const QString &program, const QStringList &arguments) override;
    int terminateByName(const QString &baseName) override;
};

} // namespace platform
