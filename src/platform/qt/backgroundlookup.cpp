#include "platform/qt/backgroundlookup.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

namespace platform {

BackgroundLookup::BackgroundLookup() = default;

BackgroundLookup::~BackgroundLookup()
{
    cancel();
}

void BackgroundLookup::start(Work work, std::function<void(const QString &answer)> done)
{
    cancel();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    m_cancelled = cancelled;
    m_watcher = std::make_unique<QFutureWatcher<QString>>();
    QFutureWatcher<QString> *watcher = m_watcher.get();
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, watcher, [this, watcher, done = std::move(done)] {
            const QString answer = watcher->future().resultCount() > 0 ? watcher->result() : QString();
            // Done with before the answer is handed on: the handler may start the next look-up.
            m_watcher.release()->deleteLater();
            m_cancelled.reset();
            done(answer);
        });
    watcher->setFuture(promise->future());
    // The worker holds the promise and the flag alone, never this object, which may be gone when
    // it ends.
    QThreadPool::globalInstance()->start([promise, cancelled, work = std::move(work)] {
        promise->addResult(work(*cancelled));
        promise->finish();
    });
}

void BackgroundLookup::cancel()
{
    if (m_cancelled)
        m_cancelled->store(true, std::memory_order_relaxed);
    m_cancelled.reset();
    // A watcher destroyed tells nothing more; the worker finishes on its own.
    m_watcher.reset();
}

} // namespace platform
