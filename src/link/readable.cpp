/*
 * Judges whether text opened from a sealed message is something this program sends, and reports a
 * link key mismatch when it is not. A known message keyword anywhere in the text accepts it at
 * once. Otherwise every character must be printable, a tab, or a line break.
 */
#include "link/readable.h"

#include "form/linkview.h"
#include "link/messages.h"
#include "platform/programcommand.h"

#include <QLoggingCategory>

namespace link {

namespace {

Q_LOGGING_CATEGORY(lcLink, "ostrel.link")

bool isMessage(const QString &text)
{
    for (const QLatin1String known :
         {messages::kPttOn, messages::kPttOff, messages::kMumbleConnect, messages::kMumbleDisconnect,
          messages::kSonobusConnect, messages::kSonobusDisconnect, messages::kPoll})
        if (text.contains(known))
            return true;
    return false;
}

bool isPrintable(QChar c)
{
    // A replacement character marks bytes that failed to decode, which is typical of text opened
    // under the wrong key.
    if (c == QChar::ReplacementCharacter)
        return false; // bytes that were no UTF-8
    return c.isPrint() || c == u'\r' || c == u'\n' || c == u'\t';
}

} // namespace

bool isReadable(const QString &opened)
{
    if (isMessage(opened))
        return true;
    qsizetype end = opened.size();
    // Example: "FA14074000;" followed by a U+FFFD from a split arrival checks only the first 11
    // characters and passes. The same U+FFFD earlier in the text fails it.
    if (end > 0 && opened.back() == QChar::ReplacementCharacter)
        --end;
    for (qsizetype i = 0; i < end; ++i)
        if (!isPrintable(opened[i]))
            return false;
    return true;
}

void tellUnreadable(const form::LinkView &form)
{
    form.setStatus(QStringLiteral("link key mismatch: messages cannot be read"));
    qCWarning(lcLink).noquote() << platform::withProgramCommand(
        QStringLiteral("messages from the other end cannot be read with this link key: set the same key at "
                       "both ends (Options > Change Encryption Key, or ostrel config set-key)"));
}

} // namespace link
