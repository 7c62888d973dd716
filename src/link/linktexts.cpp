#include "link/linktexts.h"

#include "form/linkview.h"
#include "platform/socket.h"

#include <QLoggingCategory>

namespace securelink {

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
    auto text = [](const char *status, const char *advice = "") {
        return CauseText{QString::fromLatin1(status), QString::fromLatin1(advice)};
    };
    switch (number) {
    case cause::kKeyDiffers:
        return text("link key mismatch: the other end's link key differs", kSameKey);
    case cause::kPeerNotSecure:
        return text("the other end does not use the authenticated link", kTurnOn);
    case kThisEndNotSecure:
        return text("the other end uses the authenticated link and this end does not", kTurnOn);
    case cause::kHandshakeTimeout:
        return text("authenticated link: handshake timed out");
    case cause::kRecordFailed:
        return text("authenticated link: a damaged or forged record ended the connection");
    case cause::kProtocol:
        return text("authenticated link: the other end broke the link's protocol");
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
    if (m_any && nowMs - m_lastMs < kIntervalMs) {
        ++m_heldBack;
        return false;
    }
    flush();
    qCWarning(lcLink).noquote() << line;
    m_any = true;
    m_lastMs = nowMs;
    return true;
}

void RefusalLog::flush()
{
    if (m_heldBack > 0)
        qCWarning(lcLink).noquote() << QStringLiteral("%1 more refused").arg(m_heldBack);
    m_heldBack = 0;
}

} // namespace securelink
