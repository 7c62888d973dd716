#pragma once

#include <QString>

#include <cstdint>

// The conversions of the program's numbers: text read "as a number" where a behaviour says so.
namespace platform::vb {

// Whole numbers round half to even; above the type's range raises 6 "Overflow",
// text that is not a number raises 13 "Type mismatch".
int16_t CInt(const QString &text);
int16_t CInt(double value);
int32_t CLng(const QString &text);
int32_t CLng(double value);
float CSng(const QString &text);
double CDbl(const QString &text);

// The leading numeric part of the text, 0 when there is none; never raises.
double Val(const QString &text);

// True when text converts as a number (CDbl would not raise).
bool IsNumeric(const QString &text);

// Decimal text of a single-precision number as the program writes it ("1234.5", "0", "-15").
QString CStr(float value);

} // namespace platform::vb
