#include "platform/qt/processholders.h"

#include <QFile>

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A directory read entry by entry, closed however the walk ends.
class Dir {
public:
    explicit Dir(int fd) : m_dir(fd >= 0 ? ::fdopendir(fd) : nullptr)
    {
        if (fd >= 0 && !m_dir)
            ::close(fd);
    }
    ~Dir()
    {
        if (m_dir)
            ::closedir(m_dir);
    }
    Dir(const Dir &) = delete;
    Dir &operator=(const Dir &) = delete;

    bool ok() const { return m_dir != nullptr; }
    int fd() const { return ::dirfd(m_dir); }
    const dirent *next() { return ::readdir(m_dir); }

private:
    DIR *m_dir;
};

bool isNumber(const char *name)
{
    if (!*name)
        return false;
    for (const char *c = name; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

bool isCancelled(const std::atomic<bool> *cancelled)
{
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

// Whether one of the process's descriptors matches; `proc` is /proc's own descriptor.
bool holds(int proc, const char *pid, const std::function<bool(const QByteArray &)> &matches,
           const std::atomic<bool> *cancelled)
{
    Dir fds(::openat(proc, (QByteArray(pid) + "/fd").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fds.ok())
        return false;
    int seen = 0;
    while (const dirent *fd = fds.next()) {
        if (fd->d_name[0] == '.')
            continue;
        // A process with tens of thousands of descriptors should not hold up a cancel.
        if (++seen % 1024 == 0 && isCancelled(cancelled))
            return false;
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(fds.fd(), fd->d_name, target, sizeof target);
        if (n > 0 && matches(QByteArray(target, static_cast<qsizetype>(n))))
            return true;
    }
    return false;
}

} // namespace

QString processNamed(qint64 pid, const QString &mine)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    const QString name =
        comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
    const QString own = pid == ::getpid() ? mine : QString();
    return name.isEmpty() ? QStringLiteral("process %1%2").arg(pid).arg(own)
                          : QStringLiteral("%1 (pid %2%3)").arg(name).arg(pid).arg(own);
}

QStringList processesHolding(const std::function<bool(const QByteArray &link)> &matches, const QString &mine,
                             const std::atomic<bool> *cancelled)
{
    QStringList holders;
    Dir proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc.ok())
        return holders;
    const uid_t me = ::geteuid();
    while (const dirent *entry = proc.next()) {
        if (isCancelled(cancelled))
            return {};
        if (!isNumber(entry->d_name))
            continue;
        struct stat st {};
        if (::fstatat(proc.fd(), entry->d_name, &st, 0) != 0 || st.st_uid != me)
            continue;
        if (holds(proc.fd(), entry->d_name, matches, cancelled))
            holders << processNamed(QByteArray(entry->d_name).toLongLong(), mine);
    }
    return isCancelled(cancelled) ? QStringList() : holders;
}

} // namespace platform
