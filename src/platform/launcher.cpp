#include "platform/launcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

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

QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments, QIODevice::ReadOnly);
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

int64_t ProcessLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    qint64 pid = 0;
    if (!QProcess::startDetached(program, arguments, QString(), &pid))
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

QString ProcessLauncher::packageVersion(const QString &program)
{
    // dpkg knows the path it installed, which may be a link's name or the file it points to.
    QStringList paths{QFileInfo(program).absoluteFilePath()};
    const QString canonical = QFileInfo(program).canonicalFilePath();
    if (!canonical.isEmpty() && !paths.contains(canonical))
        paths << canonical;
    for (const QString &path : paths) {
        // "mumble: /usr/bin/mumble"; an architecture may follow the name ("mumble:amd64").
        const QString owner =
            run(QStringLiteral("dpkg-query"), {QStringLiteral("-S"), path}).section(QLatin1Char('\n'), 0, 0);
        const int colon = owner.indexOf(QStringLiteral(": "));
        if (colon <= 0 || owner.left(colon).contains(QLatin1Char(',')))
            continue;
        const QString version =
            run(QStringLiteral("dpkg-query"),
                {QStringLiteral("-W"), QStringLiteral("-f=${Version}"), owner.left(colon)});
        if (!version.isEmpty())
            return version;
    }
    return {};
}

QString ProcessLauncher::configFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

} // namespace platform
