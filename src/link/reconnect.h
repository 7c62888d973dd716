#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class Timer;
}

namespace link {

// A Network Client's way back after an end it did not ask for: the next try after a back-off
// with jitter (the first within a second, then doubling to the cap), and one line per cause,
// not one per try.
class Reconnect {
public:
    static constexpr int64_t kFirstMs = 1000;
    static constexpr int64_t kDefaultMaxMs = 5000;

    struct Hooks {
        std::function<void()> tryConnect;          // the connect itself, the host resolved afresh
        std::function<void(const QString &)> tell; // a line for the status and the log
        std::function<void()> restored;            // the link is back after an outage
    };
    // random: uniform in [0, 1), for the jitter.
    Reconnect(std::unique_ptr<platform::Timer> timer, std::function<int64_t()> nowMs,
              std::function<double()> random, Hooks hooks);
    ~Reconnect();
    Reconnect(const Reconnect &) = delete;
    Reconnect &operator=(const Reconnect &) = delete;

    // The wait before try n (from 1): half to all of 1 s doubled n - 1 times, at most maxMs.
    static int64_t delayMs(int n, int64_t maxMs, double random);

    // A connect the user asked for (or the automatic one at start): ends from now on are
    // answered by tries, unless `on` is false, which keeps a client that stays down.
    void start(bool on, int64_t maxMs);
    // Client Disconnect, Server Shutdown, a mode change, Exit: the pending try is dropped.
    void stop();
    // Started with tries on, and not stopped since.
    bool running() const { return m_on; }
    // Between an end and the link's return.
    bool trying() const { return m_tries > 0; }
    // Tries since the link was last up.
    int tries() const { return m_tries; }
    // When the next try is due, on the clock of nowMs; -1 when none is.
    int64_t nextTryAt() const;
    // Whether cause has been told in this outage.
    bool told(const QString &cause) const { return m_told.contains(cause); }
    // Why the link went, or why the last try failed; empty while the link is up.
    const QString &lastCause() const { return m_lastCause; }

    // The link is up: an outage is told as over and the back-off starts again.
    void connected();
    // The link ended, or a try failed, for cause; true when a try follows (and was told).
    bool lost(const QString &cause);

private:
    void fire();

    std::unique_ptr<platform::Timer> m_timer;
    std::function<int64_t()> m_now;
    std::function<double()> m_random;
    Hooks m_hooks;
    bool m_on = false;
    int64_t m_maxMs = kDefaultMaxMs;
    int m_tries = 0;      // tries since the link was last up
    int64_t m_lostAt = 0; // when it went
    int64_t m_nextAt = 0; // when the try set last is due
    QStringList m_told;   // the causes told in this outage
    QString m_lastCause;
};

} // namespace link
