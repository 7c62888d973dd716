#pragma once

#include "form/linkview.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace link {

// The link's own cause beside platform::linkcause: this end reads the plain stream and the
// other end opened the authenticated link.
inline constexpr int32_t kThisEndNotSecure = 20100;

// What the status line says of a cause, and the advice the log adds.
struct CauseText {
    QString status;
    QString advice; // may be empty
};

// The texts of a platform::linkcause number or of kThisEndNotSecure; nothing for any other number.
std::optional<CauseText> causeText(int32_t number);

// The status line gets the cause, the log (ostrel.link) the cause and its advice.
void tellCause(const form::LinkView &form, const CauseText &text);
// A warning in the link's log category.
void logLink(const QString &line);

// Server refusals are logged at most one line a second, so that a flood cannot fill the log; the
// ones held back are summed up, with the last of them, in a later second's one line: flush()'s,
// or the next refusal's when it comes first.
class RefusalLog {
public:
    static constexpr int64_t kIntervalMs = 1000;

    // Logs now, or counts it while the last line is less than a second old; true when logged.
    bool refused(int64_t nowMs, const QString &line);
    // The summary of those held back, "N more refused, the last: LINE", once the last line is a
    // second old; false while some are still held back.
    bool flush(int64_t nowMs);
    int heldBack() const { return m_heldBack; }

private:
    void log(int64_t nowMs, const QString &line);

    int64_t m_lastMs = 0;
    bool m_any = false;
    int m_heldBack = 0;
    QString m_lastHeld;
};

} // namespace link
