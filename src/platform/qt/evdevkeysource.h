#pragma once

#include "platform/qt/systemkeystate.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <vector>

class QSocketNotifier;

namespace platform {

// Key events of the kernel's keyboards: every readable keyboard device in a folder, read on the
// event loop, including those that appear or become readable later.
class EvdevKeySource : public QObject {
    Q_OBJECT
public:
    explicit EvdevKeySource(KeyStateTable &table, const QString &folder = QStringLiteral("/dev/input"),
                            QObject *parent = nullptr);
    ~EvdevKeySource() override;

    // Opens the keyboards of the folder and watches it for more; the number of devices open.
    int start();

    // Reads key events from fd from now on; the source owns it and closes it when done.
    void addDevice(int fd, const QString &name);

    int deviceCount() const { return static_cast<int>(m_devices.size()); }
    QStringList deviceNames() const;

    // Why the last look at the folder opened no keyboard.
    QString whyNone() const { return m_whyNone; }
    // Devices of the folder that the last look was not allowed to open.
    int unreadableCount() const { return m_unreadable; }

Q_SIGNALS:
    void deviceAdded(const QString &name);
    // The device ended or failed; it is closed and every key it held reads as released.
    void deviceLost(const QString &name, const QString &reason);

private:
    struct Device;

    void scan();
    void add(int fd, const QString &name, const QString &path);
    void readDevice(Device *device);
    void drop(Device *device, const QString &reason);
    void readWatch();

    LinuxKeyFeed m_feed;
    QString m_folder;
    std::vector<std::unique_ptr<Device>> m_devices;
    QSet<QString> m_openPaths;
    QString m_whyNone;
    int m_unreadable = 0;
    int m_watchFd = -1;
    QSocketNotifier *m_watchNotifier = nullptr;
    // Coalesces the burst of folder changes a device plugged in makes into one look.
    QTimer m_rescan;
};

} // namespace platform
