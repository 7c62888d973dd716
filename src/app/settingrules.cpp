#include "app/settingrules.h"

#include "platform/vb.h"

#include <QRegularExpression>

#include <cmath>

namespace app {

namespace {

struct Choice {
    const char *value;
    const char *meaning;
};

// A key and what it takes: one of two `choices`, or a number from low to high (whole unless
// `decimal`), or sealed text.
struct Rule {
    const char *key;
    Choice choices[2];
    double low = 0, high = 0;
    bool decimal = false;
    bool sealed = false;
};

// The ranges are the option menus' prompts; the heartbeat values are read as 16-bit numbers.
const Rule kRules[] = {
    {"mode", {{"0", "Remote Operator"}, {"1", "Remote Station"}}},
    {"netmode", {{"0", "Network Client"}, {"1", "Network Server"}}},
    {"netport", {{"1", "TCP Port"}, {"2", "TCP Port 2"}}},
    {"DTRPTT", {{"0", "DTR"}, {"1", "RTS"}}},
    {"audiosource", {{"0", "Mumble"}, {"1", "SonoBus"}}},
    {"WindowState", {{"0", "normal"}, {"1", "minimized"}}},
    {"autoconnect", {{"0", "off"}, {"1", "on"}}},
    {"FSEnabled", {{"0", "off"}, {"1", "on"}}},
    {"VFOEnabled", {{"0", "off"}, {"1", "on"}}},
    {"poll", {{"0", "off"}, {"1", "on"}}},
    {"rttyoffset", {{"0", "off"}, {"1", "on"}}},
    {"rigctl", {{"0", "off"}, {"1", "on"}}},
    {"securelink", {{"0", "off"}, {"1", "on"}}},
    {"reconnect", {{"0", "off"}, {"1", "on"}}},
    {"TCP Port", {}, 1025, 65535},
    {"TCP Port 2", {}, 1025, 65535},
    {"com port", {}, 1, 16},
    {"vfoport", {}, 1, 16},
    {"timeout", {}, 0, 120000},
    {"debouncetime", {}, 0, 100},
    {"polltime", {}, 500, 10000},
    {"rttyoffsetvalue", {}, -3.0, 3.0, true},
    {"hbtxint", {}, 1, 32767},
    {"hbrxint", {}, 1, 32767},
    {"hbmaximum", {}, 0, 32767},
    {"rigctlport", {}, 1, 65535},
    {"reconnectmax", {}, 500, 600000},
    {"Password", {}, 0, 0, false, true},
};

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
    if (section.compare(QLatin1String("settings"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    for (const Rule &rule : kRules) {
        if (key.compare(QLatin1String(rule.key), Qt::CaseInsensitive) != 0)
            continue;
        const QString name = QStringLiteral("settings %1").arg(QLatin1String(rule.key));
        const QString given = QStringLiteral(", not \"%1\"").arg(value);
        if (rule.sealed) {
            if (isSealedText(value))
                return std::nullopt;
            return QStringLiteral(
                       "%1 holds the link key sealed, not in clear: set it with \"ostrel config set-key\"")
                .arg(name);
        }
        if (rule.choices[0].value) {
            QStringList allowed;
            for (const Choice &c : rule.choices) {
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
