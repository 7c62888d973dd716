/*
 * Parses the comma-separated serial line text field by field, checking each field against a short
 * list of accepted spellings. It gives up with nothing at the first field that fails.
 */
#include "platform/linesettings.h"

#include <QStringList>

namespace platform {

std::optional<LineSettings> parseLineSettings(const QString &text)
{
    const QStringList f = text.split(QLatin1Char(','));
    // Exactly four fields are required: "9600,N,8" fails here, and so does "9600,N,8,1," with its
    // trailing comma. Spaces are not trimmed, so " N" fails later as parity.
    if (f.size() != 4)
        return std::nullopt;
    LineSettings s{};

    const QString &baud = f[0];
    // At most nine digits keeps toInt within a 32-bit int: 999999999 fits, while ten digits could
    // exceed it.
    if (baud.isEmpty() || baud.size() > 9)
        return std::nullopt;
    for (QChar c : baud)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    s.baudRate = baud.toInt();
    // All digits can still give zero, as in "0" or "000", and that is refused here.
    if (s.baudRate <= 0)
        return std::nullopt;

    // The parity field is upper-cased first, so "n" and "N" both mean no parity. Data and stop
    // bits are compared as written, so "8.0" or "01" fail.
    const QString parity = f[1].toUpper();
    if (parity == QLatin1String("N"))
        s.parity = LineSettings::Parity::None;
    else if (parity == QLatin1String("E"))
        s.parity = LineSettings::Parity::Even;
    else if (parity == QLatin1String("O"))
        s.parity = LineSettings::Parity::Odd;
    else if (parity == QLatin1String("M"))
        s.parity = LineSettings::Parity::Mark;
    else if (parity == QLatin1String("S"))
        s.parity = LineSettings::Parity::Space;
    else
        return std::nullopt;

    if (f[2] == QLatin1String("5"))
        s.dataBits = 5;
    else if (f[2] == QLatin1String("6"))
        s.dataBits = 6;
    else if (f[2] == QLatin1String("7"))
        s.dataBits = 7;
    else if (f[2] == QLatin1String("8"))
        s.dataBits = 8;
    else
        return std::nullopt;

    // "1.5" is matched as exact text; "1,5" would already have split into five fields and failed.
    if (f[3] == QLatin1String("1"))
        s.stopBits = LineSettings::StopBits::One;
    else if (f[3] == QLatin1String("1.5"))
        s.stopBits = LineSettings::StopBits::OneAndHalf;
    else if (f[3] == QLatin1String("2"))
        s.stopBits = LineSettings::StopBits::Two;
    else
        return std::nullopt;
    return s;
}

} // namespace platform
