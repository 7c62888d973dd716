#include "app/keyrisk.h"

#include "form/frmquenlar.h"

#include <QLoggingCategory>

namespace app {

namespace {

Q_LOGGING_CATEGORY(lcKey, "ostrel.key")

} // namespace

bool isDefaultLinkKey(const QString &key)
{
    return key == QLatin1String(kDefaultLinkKey);
}

void warnIfDefaultLinkKey(form::frmQuenlar &form)
{
    if (!isDefaultLinkKey(form.Password))
        return;
    form.setStatus(QStringLiteral("RISK: the link key is the built-in default"));
    qCWarning(lcKey).noquote()
        << "RISK: the link key is the built-in default, the same in every copy of Ostrel: anyone who "
           "reaches this end can use the link. Set your own key at both ends: Options > Change "
           "Encryption Key, or ostrel config set-key";
}

} // namespace app
