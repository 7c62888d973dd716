#include "platform/qt/inotifydevicewatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>

#include <cerrno>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Long enough for udev to have made the links and given a new node its group.
constexpr int kSettleMs = 200;
constexpr int kFallbackMs = 3000;

// The nearest folder of path that exists: the path's own folder, or one above it while that is
// gone (/dev/serial/by-id goes when the last adapter does).
QString nearestFolder(const QString &path)
{
    QString dir = QFileInfo(path).absolutePath();
    while (!QFileInfo(dir).isDir() && dir != QLatin1String("/"))
        dir = QFileInfo(dir).absolutePath();
    return dir;
}

// What is at the path: the node it leads to with its identity and permissions, so that a new
// node, a link moved to another one, or new permissions all read as a change; empty when nothing.
QString identity(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return QStringLiteral("%1:%2:%3:%4.%5:%6:%7")
        .arg(st.st_dev)
        .arg(st.st_ino)
        .arg(st.st_rdev)
        .arg(st.st_ctim.tv_sec)
        .arg(st.st_ctim.tv_nsec)
        .arg(st.st_mode)
        .arg(st.st_gid);
}

} // namespace

InotifyDeviceWatch::InotifyDeviceWatch()
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    QObject::connect(&m_settle, &QTimer::timeout, &m_context, [this] { look(); });
    m_fallback.setInterval(kFallbackMs);
    QObject::connect(&m_fallback, &QTimer::timeout, &m_context, [this] { look(); });

    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, &m_context);
        QObject::connect(m_notifier, &QSocketNotifier::activated, &m_context, [this] { readEvents(); });
    }
}

InotifyDeviceWatch::~InotifyDeviceWatch()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void InotifyDeviceWatch::watch(int id, const QString &path, std::function<void()> appeared)
{
    // What is there now is what went away, or on its way out: only something new counts.
    m_entries[id] = Entry{path, std::move(appeared), identity(path)};
    updateFolders();
}

void InotifyDeviceWatch::cancel(int id)
{
    m_entries.erase(id);
    updateFolders();
}

void InotifyDeviceWatch::updateFolders()
{
    QSet<QString> wanted;
    for (const auto &[id, entry] : m_entries) {
        wanted.insert(nearestFolder(entry.path));
        const QFileInfo info(entry.path);
        if (info.isSymLink())
            wanted.insert(nearestFolder(info.symLinkTarget()));
    }
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        if (m_fd >= 0)
            ::inotify_rm_watch(m_fd, it.value());
        it = m_folders.erase(it);
    }
    bool missing = false;
    for (const QString &folder : wanted) {
        if (m_folders.contains(folder))
            continue;
        const int wd = m_fd < 0 ? -1
                                : ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                                      IN_CREATE | IN_ATTRIB | IN_MOVED_TO | IN_DELETE_SELF |
                                                          IN_MOVE_SELF | IN_ONLYDIR);
        if (wd >= 0)
            m_folders.insert(folder, wd);
        else
            missing = true;
    }
    // A folder that cannot be watched is looked at now and then instead.
    if (missing && !m_entries.empty())
        m_fallback.start();
    else
        m_fallback.stop();
}

void InotifyDeviceWatch::readEvents()
{
    alignas(inotify_event) char buffer[4096];
    bool folderGone = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->mask & IN_IGNORED) {
                folderGone = true;
                for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
                    if (it.value() == event->wd) {
                        m_folders.erase(it);
                        break;
                    }
                }
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (folderGone)
        updateFolders();
    if (!m_settle.isActive())
        m_settle.start();
}

void InotifyDeviceWatch::look()
{
    // A folder made anew (by-id comes back with its first link) is watched from now on.
    updateFolders();
    std::vector<int> changed;
    for (auto &[id, entry] : m_entries) {
        const QString now = identity(entry.path);
        if (now != entry.seen) {
            entry.seen = now;
            if (!now.isEmpty())
                changed.push_back(id);
        }
    }
    // A call may cancel its own watch or another one.
    for (const int id : changed) {
        const auto it = m_entries.find(id);
        if (it != m_entries.end()) {
            const std::function<void()> appeared = it->second.appeared;
            appeared();
        }
    }
}

} // namespace platform
