#include "platform/launcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

namespace {

// The start time (field 22 of /proc/PID/stat) of a live process, "" when none runs as pid. An
// ended process not yet reaped runs nothing.
QByteArray startTimeOf(int64_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    // "pid (comm) S ...": the fields follow the last ")", as the name itself may hold one.
    const QByteArray all = stat.readAll();
    const int close = all.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = all.mid(close + 2).split(' ');
    // fields[0] is the state (field 3), so field 22 is fields[19].
    if (fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X")
        return {};
    return fields.at(19);
}

// Runs dpkg-query with arguments, its process a child of parent, without waiting for it:
// done(output, trimmed) follows, "" when it failed or had not ended within 5 s.
void query(QObject *parent, const QStringList &arguments, std::function<void(const QString &)> done)
{
    auto *process = new QProcess(parent);
    auto *deadline = new QTimer(process);
    deadline->setSingleShot(true);
    auto told = std::make_shared<bool>(false);
    auto tell = [told, done](const QString &output) {
        if (*told)
            return;
        *told = true;
        done(output);
    };
    QObject::connect(process, &QProcess::finished, process,
                     [process, tell](int exitCode, QProcess::ExitStatus status) {
                         const bool ok = status == QProcess::NormalExit && exitCode == 0;
                         tell(ok ? QString::fromUtf8(process->readAllStandardOutput()).trimmed() : QString());
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, tell](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             tell({});
                             process->deleteLater();
                         }
                     });
    // The answer is given up at once; the process goes once it has ended (finished follows).
    QObject::connect(deadline, &QTimer::timeout, process, [process, tell] {
        tell({});
        process->kill();
    });
    deadline->start(5000);
    process->setProcessEnvironment(childEnvironment());
    process->start(QStringLiteral("dpkg-query"), arguments, QIODevice::ReadOnly);
}

// Asks dpkg which package holds the first of paths, then that package's version; on to the next
// path when the first gives none.
void versionOfFirst(QObject *parent, QStringList paths, std::function<void(const QString &)> done)
{
    if (paths.isEmpty()) {
        done({});
        return;
    }
    const QString path = paths.takeFirst();
    query(parent, {QStringLiteral("-S"), path}, [parent, paths, done](const QString &found) {
        // "mumble: /usr/bin/mumble"; an architecture may follow the name ("mumble:amd64").
        const QString owner = found.section(QLatin1Char('\n'), 0, 0);
        const int colon = owner.indexOf(QStringLiteral(": "));
        if (colon <= 0 || owner.left(colon).contains(QLatin1Char(','))) {
            versionOfFirst(parent, paths, done);
            return;
        }
        query(parent, {QStringLiteral("-W"), QStringLiteral("-f=${Version}"), owner.left(colon)},
              [parent, paths, done](const QString &version) {
                  if (version.isEmpty())
                      versionOfFirst(parent, paths, done);
                  else
                      done(version);
              });
    });
}

} // namespace

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"OSTREL_STORE_KEY", "OSTREL_KEY"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

ProcessLauncher::ProcessLauncher() : m_queries(std::make_unique<QObject>()) {}

ProcessLauncher::~ProcessLauncher()
{
    // A query still under way ends here and tells nobody: its caller may be gone already.
    for (QProcess *process : m_queries->findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
    }
}

int64_t ProcessLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    qint64 pid = 0;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(childEnvironment());
    if (!process.startDetached(&pid))
        return 0;
    m_started.insert(pid, startTimeOf(pid));
    return pid;
}

void ProcessLauncher::openDocument(const QString &path, std::function<void(bool opened)> done)
{
    // Not detached: its exit code is how xdg-open says that it found no viewer. Its own words
    // go to this program's standard error.
    auto *process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    auto told = std::make_shared<bool>(false);
    auto tell = [process, told, done](bool opened) {
        if (*told)
            return;
        *told = true;
        process->deleteLater();
        if (done)
            done(opened);
    };
    QObject::connect(process, &QProcess::finished, process, [process, tell](int exitCode) {
        tell(process->exitStatus() == QProcess::NormalExit && exitCode == 0);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [tell](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            tell(false);
    });
    process->setProcessEnvironment(childEnvironment());
    process->start(QStringLiteral("xdg-open"), {path});
}

bool ProcessLauncher::terminate(int64_t pid)
{
    const auto it = m_started.constFind(pid);
    if (it == m_started.constEnd())
        return false;
    const QByteArray startTime = it.value();
    m_started.erase(it);
    const QByteArray now = startTimeOf(pid);
    if (now.isEmpty() || now != startTime)
        return false;
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

bool ProcessLauncher::stillRuns(int64_t pid) const
{
    const auto it = m_started.constFind(pid);
    if (it == m_started.constEnd())
        return false;
    const QByteArray now = startTimeOf(pid);
    return !now.isEmpty() && now == it.value();
}

void ProcessLauncher::packageVersion(const QString &program, std::function<void(const QString &version)> done)
{
    // dpkg knows the path it installed, which may be a link's name or the file it points to.
    QStringList paths{QFileInfo(program).absoluteFilePath()};
    const QString canonical = QFileInfo(program).canonicalFilePath();
    if (!canonical.isEmpty() && !paths.contains(canonical))
        paths << canonical;
    // dpkg-query may take seconds on a busy machine: its processes run while the loop goes on.
    versionOfFirst(m_queries.get(), paths, [done](const QString &version) {
        if (done)
            done(version);
    });
}

QString ProcessLauncher::configFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

} // namespace platform
