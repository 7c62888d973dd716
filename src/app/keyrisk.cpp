/*
 * Decides whether the link key or the store pass phrase is the built-in default, and tells the
 * user. warnIfDefaultLinkKey puts a short risk on the status line and the full advice in the log;
 * platform::withProgramCommand supplies the program command in that advice. warnIfDefaultStoreKey
 * only logs, and names the settings file. tellStoredKeyUnopened shows a warning box at once. Each
 * function reads what it needs from the frmQuenlar form it is given and keeps no state of its own.
 */
#include "app/keyrisk.h"

#include "form/frmquenlar.h"
#include "form/switch.h"
#include "platform/programcommand.h"

#include <QLoggingCategory>

namespace app {

namespace {

Q_LOGGING_CATEGORY(lcKey, "ostrel.key")

} // namespace

bool isDefaultLinkKey(const QString &key)
{
    // An exact, case-sensitive comparison: a key that differs from the default only in case or
    // spacing counts as the user's own.
    return key == QLatin1String(kDefaultLinkKey);
}

QString defaultLinkKeyAdvice()
{
    return platform::withProgramCommand(
        QStringLiteral("RISK: the link key is the built-in default, the same in every copy of Ostrel: anyone "
                       "who reaches this end can use the link. Set your own key at both ends: Options > "
                       "Change Encryption Key, or ostrel config set-key"));
}

void warnIfDefaultLinkKey(form::frmQuenlar &form)
{
    // The authenticated link does not run with it at all, and says so itself.
    if (!isDefaultLinkKey(form.Password) || form.securelink)
        return;
    form.setStatus(QStringLiteral("RISK: the link key is the built-in default"));
    qCWarning(lcKey).noquote() << defaultLinkKeyAdvice();
}

} // namespace app

namespace app {

void warnIfDefaultStoreKey(form::frmQuenlar &form)
{
    // The comparison is with the pass phrase the form reports now, so a phrase set in
    // OSTREL_STORE_KEY silences this warning.
    if (form.storeKey() != QLatin1String(kDefaultStoreKey))
        return;
    qCWarning(lcKey).noquote()
        << platform::withProgramCommand(
               QStringLiteral(
                   "the stored secrets (link key, Mumble password) are sealed under the built-in store "
                   "pass phrase, the same in every copy of Ostrel: anyone who can read %1 can open them. Set "
                   "your own in the environment variable OSTREL_STORE_KEY, then set the link key again "
                   "(ostrel config set-key); for a service, put the line OSTREL_STORE_KEY=... in an "
                   "environment "
                   "file of mode 0600 that the user unit reads (the packaged unit reads "
                   "~/.config/Ostrel/environment)"))
               .arg(form.settings().filePath());
}

void tellStoredKeyUnopened(form::frmQuenlar &form)
{
    const QString text =
        QStringLiteral("the stored link key cannot be opened with this store pass phrase: set "
                       "OSTREL_STORE_KEY as when it was stored, or set the key again");
    // Left for later, it would show as a key mismatch at the other end, which is the wrong advice.
    form.MsgBox(text, QString(), platform::Dialogs::Icon::Warning);
}

} // namespace app
