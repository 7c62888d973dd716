#pragma once

#include "form/linkview.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace platform {
class Timer;
}

namespace link {

// The round trip of the authenticated link, measured by a small echo inside it: a probe
// "echo?N" goes out when none waits, and the other end answers "echo!N" at once. The texts hold
// no keyword and no CAT text, so a peer that does not know the echo acts on neither and never
// answers: the round trip then stays unknown. The sealed-text link carries no probe.
class LinkEcho {
public:
    static constexpr int kFirstMs = 250; // the first probe after a connection comes up
    // Then one every so often: each probe wakes both ends, which at rest is most of their work.
    static constexpr int kIntervalMs = 5000;
    static constexpr QLatin1String kAsk{"echo?"};
    static constexpr QLatin1String kAnswer{"echo!"};

    explicit LinkEcho(const form::LinkView &form);
    ~LinkEcho();
    LinkEcho(const LinkEcho &) = delete;
    LinkEcho &operator=(const LinkEcho &) = delete;

    // A new connection: nothing measured, nothing waiting, the first probe soon.
    void reset();
    // A frame of the authenticated link: true when it was the echo's (answered or measured).
    bool take(const QString &message);

    // The last round trip measured on this connection, ms; -1 when none was.
    int64_t roundTripMs() const { return m_roundTripMs; }
    // How long the probe out has waited for its answer, ms; 0 when none waits.
    int64_t waitingMs() const;

private:
    void probe();
    bool send(const QString &text);

    form::LinkView m_form;
    std::unique_ptr<platform::Timer> m_timer;
    uint32_t m_sequence = 0;
    int64_t m_sentAt = -1; // when the probe that waits went out
    int64_t m_roundTripMs = -1;
};

} // namespace link
