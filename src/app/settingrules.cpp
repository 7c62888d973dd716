#include "app/settingrules.h"

#include "form/settingkeys.h"
#include "platform/vb.h"

#include <QRegularExpression>

#include <cmath>

namespace app {

namespace {

bool isWhole(const QString &value)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    return whole.match(value).hasMatch();
}

QString number(double n, bool decimal)
{
    return decimal ? QString::number(n, 'f', 1) : QString::number(n, 'f', 0);
}

} // namespace

bool isSealedText(const QString &text)
{
    QString digits = text;
    digits.remove(QRegularExpression(QStringLiteral("\\s")));
    if (!digits.startsWith(QLatin1String("U2FsdGVkX1")))
        return false;
    const auto decoded =
        QByteArray::fromBase64Encoding(digits.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() >= 16 && decoded.decoded.startsWith("Salted__");
}

std::optional<QString> refusal(const QString &section, const QString &key, const QString &value)
{
    for (const form::settings::Key *entry : form::settings::kAll) {
        const form::settings::Key &rule = *entry;
        if (section.compare(QLatin1String(rule.section), Qt::CaseInsensitive) != 0 ||
            key.compare(QLatin1String(rule.name), Qt::CaseInsensitive) != 0)
            continue;
        if (!rule.sealed && !rule.hasChoices() && !rule.hasRange())
            return std::nullopt;
        const QString name =
            QStringLiteral("%1 %2").arg(QLatin1String(rule.section), QLatin1String(rule.name));
        const QString given = QStringLiteral(", not \"%1\"").arg(value);
        if (rule.sealed) {
            if (isSealedText(value))
                return std::nullopt;
            return QStringLiteral(
                       "%1 holds the link key sealed, not in clear: set it with \"ostrel config set-key\"")
                .arg(name);
        }
        if (rule.hasChoices()) {
            QStringList allowed;
            for (const form::settings::Choice &c : rule.choices) {
                if (value == QLatin1String(c.value))
                    return std::nullopt;
                allowed << QStringLiteral("%1 (%2)").arg(QLatin1String(c.value), QLatin1String(c.meaning));
            }
            return QStringLiteral("%1 must be %2%3").arg(name, allowed.join(QStringLiteral(" or ")), given);
        }
        // Read as the program reads it: "." as the decimal point whatever the locale.
        bool ok = rule.decimal ? platform::vb::IsNumeric(value) : isWhole(value);
        const double n = ok ? value.trimmed().toDouble(&ok) : 0;
        if (ok && std::isfinite(n) && n >= rule.low && n <= rule.high)
            return std::nullopt;
        return QStringLiteral("%1 must be %2 from %3 to %4%5")
            .arg(name, rule.decimal ? QStringLiteral("a number") : QStringLiteral("a whole number"),
                 number(rule.low, rule.decimal), number(rule.high, rule.decimal), given);
    }
    return std::nullopt;
}

} // namespace app
