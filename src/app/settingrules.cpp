/*
 * Checks settings-file entries against the known keys. isKnownKey and nearestKnownKey build a list
 * of "section key" texts from form::settings' kAll and kOthers tables, plus one numbered port key
 * for each port. nearestKnownKey suggests the closest spelling by edit distance. refusal explains
 * why a value breaks the rule of its key in kAll. isSealedText tells a sealed link key from one
 * written in clear.
 */
#include "app/settingrules.h"

#include "form/settingkeys.h"
#include "form/settingread.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace app {

namespace {

// Every known key as "section key", the ports' spelled out.
QStringList knownKeys()
{
    QStringList known;
    // The list is rebuilt on each call; port keys are the prefix followed by 1 to kPortCount.
    const auto add = [&](const form::settings::Key *key) {
        known << QStringLiteral("%1 %2").arg(QLatin1String(key->section), QLatin1String(key->name));
    };
    std::for_each(std::begin(form::settings::kAll), std::end(form::settings::kAll), add);
    std::for_each(std::begin(form::settings::kOthers), std::end(form::settings::kOthers), add);
    for (int n = 1; n <= form::settings::kPortCount; ++n)
        known << QStringLiteral("%1 %2%3")
                     .arg(QLatin1String(form::settings::kPortsSection),
                          QLatin1String(form::settings::kPortKeyPrefix))
                     .arg(n);
    return known;
}

// The edits (insert, remove, replace one character) that turn one text into the other.
int editDistance(const QString &a, const QString &b)
{
    // Keeps one row of the edit table: row[j] is the distance from a's first i characters to b's
    // first j. For example, "port1" against "port 1" ends at 1, one inserted blank.
    std::vector<int> row(static_cast<size_t>(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // diagonal carries the previous row's value at j-1 before that cell is overwritten.
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[static_cast<size_t>(j)];
            row[static_cast<size_t>(j)] = std::min(
                {above + 1, row[static_cast<size_t>(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

} // namespace

// The comparison ignores case but not spacing, so a key with an extra blank is unknown.
bool isKnownKey(const QString &section, const QString &key)
{
    const QString given = section + QLatin1Char(' ') + key;
    for (const QString &known : knownKeys())
        if (given.compare(known, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString nearestKnownKey(const QString &section, const QString &key)
{
    // Both sides are lowered, so case costs no edits, matching isKnownKey.
    const QString given = (section + QLatin1Char(' ') + key).toLower();
    QString nearest;
    int best = std::numeric_limits<int>::max();
    for (const QString &known : knownKeys()) {
        const int d = editDistance(given, known.toLower());
        // The strict comparison keeps the first of equally near keys, in the order kAll, kOthers,
        // ports.
        if (d < best) {
            best = d;
            nearest = known;
        }
    }
    // Section names have no blank; key names may ("TCP Port").
    return QStringLiteral("[%1] %2").arg(nearest.section(QLatin1Char(' '), 0, 0),
                                         nearest.section(QLatin1Char(' '), 1));
}

bool isSealedText(const QString &text)
{
    QString digits = text;
    digits.remove(QRegularExpression(QStringLiteral("\\s")));
    if (!digits.startsWith(QLatin1String("U2FsdGVkX1")))
        return false;
    const auto decoded =
        QByteArray::fromBase64Encoding(digits.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Whitespace is dropped first, then the text must decode as strict Base64 to at least 16 bytes
    // starting with "Salted__".
    return decoded && decoded.decoded.size() >= 16 && decoded.decoded.startsWith("Salted__");
}

std::optional<QString> refusal(const QString &section, const QString &key, const QString &value)
{
    // Only kAll is checked, and the first entry matching the section and name case-insensitively
    // decides; an unmatched key is never refused here.
    for (const form::settings::Key *entry : form::settings::kAll) {
        const form::settings::Key &rule = *entry;
        if (section.compare(QLatin1String(rule.section), Qt::CaseInsensitive) != 0 ||
            key.compare(QLatin1String(rule.name), Qt::CaseInsensitive) != 0)
            continue;
        // A key that is not sealed and has neither choices nor a range takes any value.
        if (!rule.sealed && !rule.hasChoices() && !rule.hasRange())
            return std::nullopt;
        const QString name =
            QStringLiteral("%1 %2").arg(QLatin1String(rule.section), QLatin1String(rule.name));
        const QString given = QStringLiteral(", not \"%1\"").arg(value);
        if (rule.sealed) {
            if (isSealedText(value))
                return std::nullopt;
            // This message leaves out the given value, so a key written in clear is not repeated
            // in it.
            return QStringLiteral(
                       "%1 holds the link key sealed, not in clear: set it with \"ostrel config set-key\"")
                .arg(name);
        }
        if (rule.hasChoices()) {
            QStringList allowed;
            for (const form::settings::Choice &c : rule.choices) {
                // Choice values must match exactly, case included.
                if (value == QLatin1String(c.value))
                    return std::nullopt;
                allowed << QStringLiteral("%1 (%2)").arg(QLatin1String(c.value), QLatin1String(c.meaning));
            }
            // Choices "0" (off) and "1" (on) with value "2" give: "… must be 0 (off) or 1 (on),
            // not "2"".
            return QStringLiteral("%1 must be %2%3").arg(name, allowed.join(QStringLiteral(" or ")), given);
        }
        if (form::settings::numberOf(rule, value))
            return std::nullopt;
        return QStringLiteral("%1 must be %2%3").arg(name, form::settings::allowedNumbers(rule), given);
    }
    return std::nullopt;
}

} // namespace app
