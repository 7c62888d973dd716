#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

template <typename T> class QFutureWatcher;

namespace platform {

// A look-up that may take seconds (a walk through /proc), run on a worker thread so the event
// loop goes on meanwhile. Its answer comes back on the loop of the thread that started it, and
// never once it is cancelled, replaced by another start, or this object is gone.
class BackgroundLookup {
public:
    // Runs on the worker; gives up early, with any answer, once `cancelled` is set.
    using Work = std::function<QString(const std::atomic<bool> &cancelled)>;

    BackgroundLookup();
    ~BackgroundLookup();
    BackgroundLookup(const BackgroundLookup &) = delete;
    BackgroundLookup &operator=(const BackgroundLookup &) = delete;

    void start(Work work, std::function<void(const QString &answer)> done);
    void cancel();
    bool running() const { return m_watcher != nullptr; }

private:
    std::unique_ptr<QFutureWatcher<QString>> m_watcher;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

} // namespace platform
