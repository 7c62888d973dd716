#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace platform {

class DsrWaiter;
struct DsrWaitEvent;

// Reads the modem lines (TIOCM_* bits) of fd into bits: 0, or the error number.
int readModemLines(int fd, int *bits);

// Watches the DSR input of an open serial device and reports each change on the event loop.
class DsrWatcher : public QObject {
public:
    // A helper thread sleeping in the kernel until the line changes (falling back to polling
    // where the driver cannot wait), or a 2 ms poll.
    enum class Mode { Wait, Poll };
    using Changed = std::function<void(bool dsr)>;
    // The line can no longer be read (an errno value); nothing more is reported until the next start.
    using Failed = std::function<void(int error)>;

    DsrWatcher(Mode mode, Changed changed, Failed failed);
    ~DsrWatcher() override;

    DsrWatcher(const DsrWatcher &) = delete;
    DsrWatcher &operator=(const DsrWatcher &) = delete;

    // Starts on the open descriptor fd, whose device path is for the log; a device whose modem
    // lines cannot be read is not watched.
    void start(int fd, const QString &path);
    // Nothing is reported after this, not even what was already on its way.
    void stop();

private:
    void pollDsr();
    void onWaitEvent(quint64 generation, const DsrWaitEvent &event);

    Mode m_mode;
    Changed m_changed;
    Failed m_failed;
    int m_fd = -1;
    QString m_path;
    // Counts stops, so that an event the helper thread posted before one is dropped.
    quint64 m_generation = 0;
    std::unique_ptr<DsrWaiter> m_waiter;
    QTimer m_poll;
    bool m_polledDsr = false;
};

} // namespace platform
