/*
 * Reads number and choice settings from the settings store and judges them by their key's kind,
 * range and choices. numberOf and choiceIndex judge a text alone; readNumber and readChoice add
 * the store around them. A missing key is saved with its fallback, and an unreadable value gives
 * the fallback and is reported through reportUnread with its file and line, while the line itself
 * is left as it stands. readMs and readSwitch turn those two results into a duration and a flag.
 */
#include "form/settingread.h"

#include "platform/settingsstore.h"
#include "platform/vb.h"

#include <QRegularExpression>

#include <cmath>

namespace form::settings {

namespace {

QString number(double n, bool decimal)
{
    // Fixed notation never switches to exponent form, so a bound such as 600000 prints in full;
    // decimal keys show one place, as -3.0 and 3.0.
    return decimal ? QString::number(n, 'f', 1) : QString::number(n, 'f', 0);
}

// A hand-edited value as the log shows it: control characters visible, a long one cut.
QString shown(const QString &value)
{
    // Only the first 60 characters are kept and each unprintable one becomes '?'; a 70-character
    // value shows its first 60 followed by "...".
    constexpr qsizetype kShown = 60;
    QString out;
    for (qsizetype i = 0; i < value.size() && i < kShown; ++i)
        out += value[i].isPrint() ? value[i] : QChar(u'?');
    return value.size() > kShown ? out + QStringLiteral("...") : out;
}

// Logs a value start-up could not read, kept with the store's own findings so that a window
// shows them together, once. The line stays in the file as it stands.
void reportUnread(platform::SettingsStore &store, const Key &key, const QString &found,
                  const QString &allowed, const QString &used)
{
    const int line = store.lineOf(QLatin1String(key.section), key.key());
    // No file path gives "settings", a known line gives "path:line", otherwise the path alone.
    const QString where = store.filePath().isEmpty() ? QStringLiteral("settings")
                          : line > 0                 ? QStringLiteral("%1:%2").arg(store.filePath()).arg(line)
                                                     : store.filePath();
    // A whole line reads, for example, "path:12: timeout "abc" is not a whole number from 0 to
    // 120000: 30000 is used".
    store.report(
        QStringLiteral("%1: %2 \"%3\" is not %4: %5").arg(where, key.key(), shown(found), allowed, used));
}

} // namespace

std::optional<double> numberOf(const Key &key, const QString &text, Decimals decimals)
{
    // Built once; it takes an optional sign and digits only, so "1.5" and "1e3" fail for whole
    // keys when decimals are refused.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.trimmed();
    const bool anyNumber = key.decimal || decimals == Decimals::Rounded;
    bool ok = anyNumber ? platform::vb::IsNumeric(t) : whole.match(t).hasMatch();
    const double n = ok ? t.toDouble(&ok) : 0;
    if (!ok || !std::isfinite(n))
        return std::nullopt;
    // Zero is taken before the range check: pttkeepalive set to 0 reads as 0 although its range
    // starts at 50.
    if (key.zeroOff && n == 0)
        return 0.0;
    // A key whose low and high are both 0 has no range and skips this check.
    if (key.hasRange() && (n < key.low || n > key.high))
        return std::nullopt;
    // The default rounding mode rounds halves to even, as the menus' conversion does.
    return key.decimal ? n : std::nearbyint(n);
}

QString allowedNumbers(const Key &key)
{
    const QString kind = key.decimal ? QStringLiteral("a number") : QStringLiteral("a whole number");
    const QString range = key.hasRange()
                              ? QStringLiteral("%1 from %2 to %3")
                                    .arg(kind, number(key.low, key.decimal), number(key.high, key.decimal))
                              : kind;
    // For pttkeepalive this gives "0 (off) or a whole number from 50 to 10000"; for
    // rttyoffsetvalue "a number from -3.0 to 3.0".
    return key.zeroOff ? QStringLiteral("0 (off) or ") + range : range;
}

double readNumber(platform::SettingsStore &store, const Key &key)
{
    const QString section = QLatin1String(key.section), name = key.key();
    const double fallback = key.fallbackValue().toDouble();
    // The missing key is written so that the file lists it; its fallback is returned unchecked.
    if (!store.hasSetting(section, name)) {
        store.SaveSetting(section, name, key.fallbackValue());
        return fallback;
    }
    const QString found = store.GetSetting(section, name);
    // Rounded lets a decimal that the option menus stored read here, rounded to a whole number.
    if (const std::optional<double> n = numberOf(key, found, Decimals::Rounded))
        return *n;
    reportUnread(store, key, found, allowedNumbers(key), key.fallbackValue() + QStringLiteral(" is used"));
    return fallback;
}

std::chrono::milliseconds readMs(platform::SettingsStore &store, const Key &key)
{
    // The number is rounded to the nearest whole millisecond.
    return std::chrono::milliseconds(std::llround(readNumber(store, key)));
}

std::optional<int> choiceIndex(const Key &key, const QString &text)
{
    // The text is trimmed before each comparison, and a choice with no value is skipped, so a key
    // without choices always gives none.
    for (int i = 0; i < 2; ++i)
        if (key.choices[i].value && text.trimmed() == QLatin1String(key.choices[i].value))
            return i;
    return std::nullopt;
}

std::optional<int> readChoice(platform::SettingsStore &store, const Key &key)
{
    const QString section = QLatin1String(key.section), name = key.key();
    // The fallback's index comes from its own text: DTRPTT's "0" gives 0.
    const std::optional<int> fallback = key.fallback ? choiceIndex(key, key.fallbackValue()) : std::nullopt;
    if (!store.hasSetting(section, name)) {
        // A key without a fallback is not written, so it stays missing and gives none.
        if (key.fallback)
            store.SaveSetting(section, name, key.fallbackValue());
        return fallback;
    }
    const QString found = store.GetSetting(section, name);
    if (const std::optional<int> choice = choiceIndex(key, found))
        return choice;
    // An empty value of a key without a fallback is one not chosen yet: the start asks for it.
    if (!key.fallback && found.trimmed().isEmpty())
        return std::nullopt;
    // For DTRPTT this reads "0 (DTR) or 1 (RTS)".
    const QString allowed =
        QStringLiteral("%1 (%2) or %3 (%4)")
            .arg(QLatin1String(key.choices[0].value), QLatin1String(key.choices[0].meaning),
                 QLatin1String(key.choices[1].value), QLatin1String(key.choices[1].meaning));
    reportUnread(store, key, found, allowed,
                 key.fallback ? key.fallbackValue() + QStringLiteral(" is used")
                              : QStringLiteral("the start asks for one"));
    return fallback;
}

bool readSwitch(platform::SettingsStore &store, const Key &key)
{
    // None and 0 both compare unequal to 1, so a missing or unreadable key without a fallback
    // reads as off.
    return readChoice(store, key) == 1;
}

} // namespace form::settings
