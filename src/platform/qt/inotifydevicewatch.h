#pragma once

#include "platform/devicewatch.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QTimer>

#include <map>

class QSocketNotifier;

namespace platform {

// The device watch on the kernel's inotify: the folder of each watched path and, for a link
// (such as /dev/serial/by-id/...), the folder of the node it points to, or the nearest folder on
// the way that exists while those are gone. Nothing runs while no device comes or goes. Without
// inotify it looks every few seconds.
class InotifyDeviceWatch : public DeviceWatch {
public:
    InotifyDeviceWatch();
    ~InotifyDeviceWatch() override;

    InotifyDeviceWatch(const InotifyDeviceWatch &) = delete;
    InotifyDeviceWatch &operator=(const InotifyDeviceWatch &) = delete;

    void watch(int id, const QString &path, std::function<void()> appeared) override;
    void cancel(int id) override;

    // The folders inotify watches now, for tests.
    QStringList watchedFolders() const { return m_folders.keys(); }

private:
    struct Entry {
        QString path;
        std::function<void()> appeared;
        QString seen; // what was at the path when last looked at
    };

    void readEvents();
    void look();
    void updateFolders();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::map<int, Entry> m_entries;
    QMap<QString, int> m_folders; // folder -> watch descriptor
    // Coalesces the burst of changes one device makes (node, links, permissions) into one look.
    QTimer m_settle;
    QTimer m_fallback;
    QObject m_context;
};

} // namespace platform
