/*
 * Checks the text-to-number conversions in vb: how whole-number results round, the error numbers
 * raised by bad or too-large values, Val's lenient leading-number parse and CStr's shortest text
 * for a single.
 */
#include "platform/runtimeerror.h"
#include "platform/vb.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Runs f and returns the number of the RuntimeError it throws, or 0 when it returns normally; any
// other exception escapes to the test.
long errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const RuntimeError &e) {
        return e.number();
    }
    return 0;
}

} // namespace

TEST(VbConversions, WholeNumbersRoundHalfToEven)
{
    struct Case {
        const char *text;
        int expected;
    } cases[] = {{"10.5", 10},  {"11.5", 12},     {"-2.5", -2},       {" 42 ", 42},
                 {"1e3", 1000}, {"32767", 32767}, {"-32768", -32768}, {"0.4999", 0}};
    // Halves go to the even neighbour: 10.5 gives 10, 11.5 gives 12, -2.5 gives -2. Surrounding
    // spaces and exponent notation are accepted.
    for (const auto &c : cases)
        EXPECT_EQ(vb::CInt(QString::fromLatin1(c.text)), c.expected) << c.text;
    EXPECT_EQ(vb::CLng(QStringLiteral("120000")), 120000);
    EXPECT_EQ(vb::CLng(QStringLiteral("100.5")), 100);
}

TEST(VbConversions, RangeAndTypeErrorsCarryTheProgramsNumbers)
{
    struct Case {
        const char *text;
        long error;
    } cases[] = {{"99999", err::kOverflow}, {"32767.5", err::kOverflow},   {"abc", err::kTypeMismatch},
                 {"", err::kTypeMismatch},  {"12abc", err::kTypeMismatch}, {"1,5", err::kTypeMismatch}};
    // 32767.5 rounds to the even 32768, one past the Integer maximum, so it overflows although its
    // text is below the limit.
    for (const auto &c : cases)
        EXPECT_EQ(errorOf([&] { vb::CInt(QString::fromLatin1(c.text)); }), c.error) << c.text;
    EXPECT_EQ(errorOf([] { vb::CLng(QStringLiteral("3000000000")); }), err::kOverflow);
    EXPECT_EQ(errorOf([] { vb::CSng(QStringLiteral("1e300")); }), err::kOverflow);
}

TEST(VbConversions, ValTakesTheLeadingNumberOrZero)
{
    EXPECT_EQ(vb::Val(QStringLiteral("12abc")), 12.0);
    EXPECT_EQ(vb::Val(QStringLiteral(" -3.5x")), -3.5);
    EXPECT_EQ(vb::Val(QStringLiteral("abc")), 0.0);
    EXPECT_EQ(vb::Val(QString()), 0.0);
}

TEST(VbConversions, SingleTextHasNoNeedlessDecimals)
{
    EXPECT_EQ(vb::CStr(0.0f), QStringLiteral("0"));
    EXPECT_EQ(vb::CStr(1234.5f), QStringLiteral("1234.5"));
    EXPECT_EQ(vb::CStr(-15.0f), QStringLiteral("-15"));
}
