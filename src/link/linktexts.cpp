/*
 * Turns the link's cause numbers into a status text and advice, writes them to the status line and
 * the "ostrel.link" warning category, and rate-limits server refusal lines. causeText() only maps
 * numbers, and tellCause() and logLink() only write. RefusalLog keeps three things between calls:
 * when it last logged, how many lines it has held back, and the last line held. Both refused() and
 * flush() read and change these, so a held-back summary goes out from whichever of the two first
 * finds the last line at least a second old.
 */
#include "link/linktexts.h"

#include "form/linkview.h"
#include "platform/programcommand.h"
#include "platform/socket.h"

#include <QLoggingCategory>

namespace link {

namespace {

Q_LOGGING_CATEGORY(lcLink, "ostrel.link")

const char kSameKey[] =
    "set the same key at both ends (Options > Change Encryption Key, or ostrel config set-key)";
const char kTurnOn[] = "turn on Options > Authenticated Link at both ends (ostrel config set settings "
                       "securelink 1)";

} // namespace

std::optional<CauseText> causeText(int32_t number)
{
    namespace cause = platform::linkcause;
    auto text = [](const QString &status, const char *advice = "") {
        return CauseText{status, platform::withProgramCommand(QString::fromLatin1(advice))};
    };
    switch (number) {
    case cause::kKeyDiffers:
        return text(cause::description(number), kSameKey);
    case cause::kPeerNotSecure:
        return text(cause::description(number), kTurnOn);
    // This number belongs to the link alone, so its status text is written here rather than taken
    // from cause::description().
    case kThisEndNotSecure:
        return text(QStringLiteral("the other end uses the authenticated link and this end does not"),
                    kTurnOn);
    case cause::kHandshakeTimeout:
    case cause::kRecordFailed:
    case cause::kStationBusy:
        return text(cause::description(number));
    case cause::kProtocol:
        return text(QStringLiteral("authenticated link: the other end broke the link's protocol"));
    // The empty result is what lets wskServer1_Error tell the link's own causes apart from socket
    // errors.
    default:
        return std::nullopt;
    }
}

void tellCause(const form::LinkView &form, const CauseText &text)
{
    form.setStatus(text.status);
    if (text.advice.isEmpty())
        qCWarning(lcLink).noquote() << text.status;
    else
        qCWarning(lcLink).noquote() << text.status + QStringLiteral(": ") + text.advice;
}

void logLink(const QString &line)
{
    qCWarning(lcLink).noquote() << line;
}

bool RefusalLog::refused(int64_t nowMs, const QString &line)
{
    // m_any matters for the first line: m_lastMs starts at 0, so without it a refusal at 500 ms
    // would be held back though nothing had been logged.
    if (m_any && nowMs - m_lastMs < kIntervalMs) {
        ++m_heldBack;
        m_lastHeld = line;
        return false;
    }
    // Example: a line is logged at 1000 ms. One at 1500 is held back (count 1). One at 2100 raises
    // the count to 2 and comes out only inside "2 more refused, the last: …".
    if (m_heldBack > 0) {
        // Their summary is not out yet: this line carries it.
        ++m_heldBack;
        m_lastHeld = line;
        flush(nowMs);
    } else {
        log(nowMs, line);
    }
    return true;
}

bool RefusalLog::flush(int64_t nowMs)
{
    if (m_heldBack == 0)
        return true;
    // The summary keeps the same rule, so it never follows a logged line within a second.
    if (m_any && nowMs - m_lastMs < kIntervalMs)
        return false;
    log(nowMs, QStringLiteral("%1 more refused, the last: %2").arg(m_heldBack).arg(m_lastHeld));
    m_heldBack = 0;
    m_lastHeld.clear();
    return true;
}

void RefusalLog::log(int64_t nowMs, const QString &line)
{
    qCWarning(lcLink).noquote() << line;
    m_any = true;
    m_lastMs = nowMs;
}

} // namespace link
