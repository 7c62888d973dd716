/*
 * Parses a K3 IF or FB answer at a given position by fixed columns; each unreadable field comes
 * out as -1 instead of failing the whole answer.
 */
#include "cat/k3answer.h"

namespace cat {

int k3DigitAt(const QString &text, qsizetype at)
{
    if (at < 0 || at >= text.size())
        return -1;
    const QChar c = text[at];
    return c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0' : -1;
}

K3Answer K3Answer::read(const QString &text, qsizetype at, Kind kind)
{
    K3Answer a;
    qint64 hz = 0;
    // Columns 2 to 12 hold the frequency in Hz, and the first non-digit makes hz -1 and stops the
    // loop. "FA00014025000;" gives 14025000 and shownKHz "014025.00".
    for (int i = 2; i < 13 && hz >= 0; ++i) {
        const int d = k3DigitAt(text, at + i);
        hz = d < 0 ? -1 : hz * 10 + d;
    }
    a.hz = hz;
    a.shownKHz = text.mid(at + 4, 6) + QLatin1Char('.') + text.mid(at + 10, 2);
    if (kind == If) {
        a.transmit = k3DigitAt(text, at + 28);
        a.mode = k3DigitAt(text, at + 29);
        a.split = k3DigitAt(text, at + 32);
        a.rit = k3DigitAt(text, at + 23);
        a.xit = k3DigitAt(text, at + 24);
        const QChar sign = at + 18 < text.size() ? text[at + 18] : QChar();
        int offset = 0;
        bool digits = true;
        for (int i = 19; i < 23 && digits; ++i) {
            const int d = k3DigitAt(text, at + i);
            digits = d >= 0;
            offset = offset * 10 + d;
        }
        // The offset counts only with a "+" or "-" sign, all four digits and both the RIT and XIT
        // flags readable.
        a.ritKnown =
            digits && (sign == QLatin1Char('+') || sign == QLatin1Char('-')) && a.rit >= 0 && a.xit >= 0;
        a.ritOffset = sign == QLatin1Char('-') ? -offset : offset;
    }
    const qsizetype end = at + (kind == If ? kIfLength : kFbLength) - 1;
    a.whole = end < text.size() && text[end] == QLatin1Char(';');
    return a;
}

} // namespace cat
