/*
 * Converts text and doubles into the program's number types. IsNumeric matches the whole text
 * against one pattern, and CDbl relies on it to raise a type mismatch before it parses. CSng, CInt
 * and CLng build on CDbl and raise an overflow when the value falls outside the target type. Val
 * instead reads only a leading number, and gives 0 where the others would raise.
 */
#include "platform/vb.h"

#include "platform/runtimeerror.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace platform::vb {

namespace {

// A number as the user or the settings file writes it: blanks around it, an optional sign,
// digits with an optional decimal point (always "." whatever the locale) and exponent.
const QRegularExpression &numberPattern()
{
    static const QRegularExpression re(QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    return re;
}

double roundHalfEven(double value)
{
    return std::nearbyint(value); // the default rounding mode rounds halves to even
}

// Worked values for int16_t: 2.5 gives 2, 3.5 gives 4, and 32767.5 rounds to 32768, which is above
// the maximum and so overflows.
template <typename T> T toWhole(double value)
{
    if (!std::isfinite(value))
        throwOverflow();
    const double rounded = roundHalfEven(value);
    if (rounded < static_cast<double>(std::numeric_limits<T>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<T>::max()))
        throwOverflow();
    return static_cast<T>(rounded);
}

} // namespace

bool IsNumeric(const QString &text)
{
    return numberPattern().match(text).hasMatch();
}

double CDbl(const QString &text)
{
    if (!IsNumeric(text))
        throwTypeMismatch();
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throwOverflow();
    return value;
}

float CSng(const QString &text)
{
    const double value = CDbl(text);
    // "1e39" passes CDbl as a double but is beyond a float, so it raises here.
    if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        throwOverflow();
    return static_cast<float>(value);
}

int16_t CInt(double value)
{
    return toWhole<int16_t>(value);
}
int16_t CInt(const QString &text)
{
    return CInt(CDbl(text));
}
int32_t CLng(double value)
{
    return toWhole<int32_t>(value);
}
int32_t CLng(const QString &text)
{
    return CLng(CDbl(text));
}

double Val(const QString &text)
{
    // The pattern has no end anchor, so "12abc" gives 12. "abc" gives 0, and a prefix too large to
    // be finite also gives 0.
    static const QRegularExpression re(QStringLiteral(R"(^\s*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?))"));
    const auto match = re.match(text);
    if (!match.hasMatch())
        return 0.0;
    const double value = match.captured(1).toDouble();
    return std::isfinite(value) ? value : 0.0;
}

QString CStr(float value)
{
    // Seven significant digits, with trailing zeros dropped, so 0.1f prints "0.1" rather than the
    // longer digits its double value holds.
    return QString::number(static_cast<double>(value), 'g', 7);
}

} // namespace platform::vb
