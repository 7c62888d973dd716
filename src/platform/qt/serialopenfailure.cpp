#include "platform/qt/serialopenfailure.h"

#include "platform/qt/processholders.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray local(const QString &path)
{
    return QFile::encodeName(path);
}

const QString kOtherPort = QStringLiteral(", this program's other port");

QString named(qint64 pid)
{
    return processNamed(pid, kOtherPort);
}

// The process a UUCP-style lock file names (/var/lock/LCK..ttyUSB0: the pid, as text, first),
// as serial programs and the serial library write it for the path and for the device itself.
QString holderByLockFile(const QString &path, const QString &device)
{
    QStringList names;
    for (const QString &p : {path, device}) {
        QString name = p.startsWith(QLatin1String("/dev/")) ? p.mid(5) : p;
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        names << name;
    }
    for (const char *dir : {"/var/lock", "/run/lock", "/var/spool/locks", "/var/spool/uucp", "/tmp"}) {
        for (const QString &name : names) {
            const QString lock = QStringLiteral("%1/LCK..%2").arg(QLatin1String(dir), name);
            QFile file(lock);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            bool ok = false;
            const qint64 pid = QString::fromLatin1(file.readLine(64)).trimmed().toLongLong(&ok);
            if (ok && pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
                return QStringLiteral("%1, after its lock file %2").arg(named(pid), lock);
        }
    }
    return QString();
}

QString groupName(gid_t gid)
{
    const group *g = ::getgrgid(gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

QString permissionAdvice(const QString &path, const QString &device)
{
    struct stat st {};
    if (::stat(local(device).constData(), &st) != 0)
        return QStringLiteral("Permission denied: %1 may not be opened by this user").arg(path);
    const bool groupMay = (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP);
    if (!groupMay || st.st_gid == 0)
        return QStringLiteral("Permission denied: only its owner may open %1; a udev rule can give it to "
                              "group dialout")
            .arg(path);
    const QString group = groupName(st.st_gid);
    return QStringLiteral("Permission denied: %1 is for group %2; join it (sudo adduser $USER %2) and log in "
                          "again")
        .arg(path, group);
}

} // namespace

QString deviceHolders(const QString &path, const QString &device, const std::atomic<bool> *cancelled)
{
    const QByteArray deviceLink = local(device);
    const QStringList holders =
        processesHolding([&](const QByteArray &link) { return link == deviceLink; }, kOtherPort, cancelled);
    if (cancelled && cancelled->load(std::memory_order_relaxed))
        return QString();
    return holders.isEmpty() ? holderByLockFile(path, device) : holders.join(QStringLiteral(", "));
}

QString busyDescription(const QString &path, const QString &holder)
{
    const QString who = holder.isEmpty() ? QStringLiteral("another program") : holder;
    return QStringLiteral("Device busy: %1 is in use by %2; close it there or choose another port")
        .arg(path, who);
}

OpenFailureReport explainOpenFailure(const QString &path, QSerialPort::SerialPortError error,
                                     const QString &qtText, const QString &holder)
{
    const QByteArray name = local(path);
    struct stat st {};
    const bool exists = ::stat(name.constData(), &st) == 0;
    if (!exists || error == QSerialPort::DeviceNotFoundError) {
        return {
            OpenFailure::NotFound,
            QStringLiteral("Device not found: %1 %2; plug the adapter in, or look in /dev/serial/by-id for "
                           "its name")
                .arg(exists ? QStringLiteral("no device answers at") : QStringLiteral("there is no"), path)};
    }
    if (error != QSerialPort::PermissionError)
        return {OpenFailure::Other, QStringLiteral("Cannot open %1: %2").arg(path, qtText)};
    const QString device = QFileInfo(path).canonicalFilePath();
    if (::access(name.constData(), R_OK | W_OK) != 0 && errno == EACCES)
        return {OpenFailure::PermissionDenied, permissionAdvice(path, device)};

    // This user may open the file, yet it was refused: another program holds it, by an exclusive
    // open or by a lock file. The device itself is not tried: opening a tty raises its lines.
    return {OpenFailure::Busy, busyDescription(path, holder)};
}

} // namespace platform
