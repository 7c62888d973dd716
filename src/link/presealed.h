#pragma once

#include "form/linkview.h"

#include <QString>

#include <memory>
#include <vector>

namespace platform {
class Timer;
}

namespace securelink {

// The operator's "PTTON" and "PTTOFF", and a few keep-alives, sealed ahead in idle time so that
// a press or a keep-alive costs no key derivation at this end. Each text is sealed with its own
// fresh salt under the link key of the moment, used once, and never handed out under any link
// key but the one it was sealed with.
class PreSealed {
public:
    // After a press, the next text is sealed this long later: the press's own events go first.
    static constexpr int kIdleDelayMs = 10;
    // Keep-alives held ready: one goes out every interval, and each is made again right after.
    static constexpr int kKeepAlives = 3;

    explicit PreSealed(const form::LinkView &form);
    ~PreSealed();
    PreSealed(const PreSealed &) = delete;
    PreSealed &operator=(const PreSealed &) = delete;

    // The sealed text ready for text under the current link key, handed out once; empty when
    // text is not kept here or none is ready under this key. Asks for its replacement.
    QString take(const QString &text);
    // Asks for every missing or outdated text to be sealed in idle time; only the operator
    // sends these texts, so elsewhere nothing is sealed.
    void prepare();
    // Every text wanted is ready under the current link key (keep-alives only while they are on).
    bool ready() const;

private:
    struct Slot {
        QString text;
        QString passPhrase; // the link key it was sealed under
        QString sealed;
    };
    bool current(const Slot &slot) const;
    bool needed(const Slot &slot) const;
    bool wanted() const;
    void sealNext();

    form::LinkView m_form;
    std::vector<Slot> m_slots; // in the order they are sealed: PTTON and PTTOFF first
    std::unique_ptr<platform::Timer> m_idle;
};

} // namespace securelink
