#pragma once

#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QObject;

namespace platform {

// Starts other programs without waiting and without a shell: an argument vector only.
class Launcher {
public:
    virtual ~Launcher() = default;

    // The started program's process id, or 0 when it could not be started.
    virtual int64_t startDetached(const QString &program, const QStringList &arguments) = 0;

    // Opens a document with the desktop's viewer (xdg-open), without waiting for the viewer;
    // done(false) follows, from the event loop, when no viewer could be started for it.
    virtual void openDocument(const QString &path, std::function<void(bool opened)> done) = 0;

    // Asks the process this launcher started as pid to quit (SIGTERM) while that same process
    // still runs; true when it was told, false when it has ended (or pid was never started here).
    virtual bool terminate(int64_t pid) = 0;
    // Whether the process this launcher started as pid still runs (not a later one with its id).
    virtual bool stillRuns(int64_t pid) const = 0;

    // Looks up the version of the installed package that holds program ("1.3.4-4"), "" when no
    // package is known to hold it, without waiting for the answer: done(version) follows once
    // it is known.
    virtual void packageVersion(const QString &program, std::function<void(const QString &version)> done) = 0;

    // Where programs started here keep their settings: $XDG_CONFIG_HOME, else ~/.config.
    virtual QString configFolder() const = 0;
};

// The environment every program started from here gets: the user's, less the variables this
// program reads its secrets' pass phrases from (OSTREL_STORE_KEY, OSTREL_KEY).
QProcessEnvironment childEnvironment();

// The launcher of the real program, on QProcess.
class ProcessLauncher : public Launcher {
public:
    ProcessLauncher();
    ~ProcessLauncher() override;

    int64_t startDetached(const QString &program, const QStringList &arguments) override;
    void openDocument(const QString &path, std::function<void(bool opened)> done) override;
    bool terminate(int64_t pid) override;
    bool stillRuns(int64_t pid) const override;
    void packageVersion(const QString &program, std::function<void(const QString &version)> done) override;
    QString configFolder() const override;

private:
    // The kernel's start time of each process started here: a process id the system has
    // handed to another process since then no longer matches it.
    QHash<int64_t, QByteArray> m_started;
    // Parent of the package queries under way: they end with the launcher, telling nobody.
    std::unique_ptr<QObject> m_queries;
};

} // namespace platform
