/*
 * Checks parseLineSettings, which reads a text of four comma-separated fields (baud, parity, data
 * bits, stop bits) into a LineSettings, or gives nothing for a text it refuses. parsed turns each
 * result back into one comparable string. expectField replaces one field of the good text
 * 9600,N,8,1, so any refusal in a field test comes from that field alone. The cases cover leading
 * zeros, signs, spaces, decimal forms, non-ASCII digits and letters, Unicode upper-casing and the
 * number of fields.
 */
#include "platform/linesettings.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <string>

using platform::LineSettings;
using platform::parseLineSettings;

namespace {

// What the text parses to, as "baud parity data stop" (e.g. "9600 N 8 1.5"), or "refused".
std::string parsed(const QString &text)
{
    // A refusal comes back as the word refused, so it compares like any other result.
    const std::optional<LineSettings> s = parseLineSettings(text);
    if (!s)
        return "refused";
    // In the order the enums declare them.
    const char *const parities[] = {"N", "E", "O", "M", "S"};
    const char *const stops[] = {"1", "1.5", "2"};
    const char *parity = parities[static_cast<int>(s->parity)];
    const char *stop = stops[static_cast<int>(s->stopBits)];
    // For example, 300,o,5,1.5 comes back as 300 O 5 1.5, with the parity upper-cased and the stop
    // bits as written.
    return std::to_string(s->baudRate) + " " + parity + " " + std::to_string(s->dataBits) + " " + stop;
}

// One input text and what parsed should return for it.
struct Case {
    const char *text; // UTF-8
    const char *expected;
};

// Puts each case's text in one field of an otherwise good settings text and checks the result.
void expectField(int index, std::initializer_list<Case> cases)
{
    for (const Case &c : cases) {
        QStringList fields{QStringLiteral("9600"), QStringLiteral("N"), QStringLiteral("8"),
                           QStringLiteral("1")};
        // Only the field under test changes; the other three stay 9600, N, 8 and 1.
        fields[index] = QString::fromUtf8(c.text);
        // For index 2 and the text 7, this gives 9600,N,7,1.
        const QString text = fields.join(QLatin1Char(','));
        EXPECT_EQ(parsed(text), c.expected) << '"' << text.toStdString() << '"';
    }
}

} // namespace

TEST(LineSettings, EveryFieldOfAGoodTextIsRead)
{
    // Lower-case parity letters and a baud as high as 4000000 are read as well.
    const Case cases[] = {
        {"9600,N,8,1", "9600 N 8 1"},     {"38400,n,8,1", "38400 N 8 1"},     {"1200,E,7,2", "1200 E 7 2"},
        {"300,o,5,1.5", "300 O 5 1.5"},   {"19200,M,8,1", "19200 M 8 1"},     {"110,s,6,2", "110 S 6 2"},
        {"115200,e,8,1", "115200 E 8 1"}, {"4000000,N,8,1", "4000000 N 8 1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parsed(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(LineSettings, BaudIsOneToNineAsciiDigitsAboveZero)
{
    // The limit is on characters, not on value: 000000001 has nine characters and is read as 1,
    // while 0000009600 has ten and is refused. Zero is refused however many digits spell it.
    expectField(0, {
                       {"1", "1 N 8 1"},
                       {"09600", "9600 N 8 1"},
                       {"000000001", "1 N 8 1"},
                       {"999999999", "999999999 N 8 1"},
                       {"", "refused"},
                       {"0", "refused"},
                       {"000000000", "refused"},
                       {"1000000000", "refused"},
                       {"0000009600", "refused"}, // ten characters, though the value is small
                       {"-9600", "refused"},
                       {"+9600", "refused"},
                       {"96OO", "refused"},
                       {"9600.0", "refused"},
                       {"0x10", "refused"},
                       {" 9600", "refused"},
                       {"9600 ", "refused"},
                       {"9 600", "refused"},
                       {"\xD9\xA9\xD9\xA6\xD9\xA0\xD9\xA0", "refused"},                 // Arabic-Indic 9600
                       {"\xEF\xBC\x99\xEF\xBC\x96\xEF\xBC\x90\xEF\xBC\x90", "refused"}, // full-width 9600
                   });
}

TEST(LineSettings, ParityIsOneLetterInEitherCase)
{
    // A letter counts only if its Unicode upper case is a single one of N, E, O, M or S. Any other
    // letter, longer text or surrounding space is refused.
    expectField(1, {
                       {"N", "9600 N 8 1"},
                       {"n", "9600 N 8 1"},
                       {"E", "9600 E 8 1"},
                       {"e", "9600 E 8 1"},
                       {"O", "9600 O 8 1"},
                       {"o", "9600 O 8 1"},
                       {"M", "9600 M 8 1"},
                       {"m", "9600 M 8 1"},
                       {"S", "9600 S 8 1"},
                       {"s", "9600 S 8 1"},
                       // The letter is upper-cased by Unicode's rules, so the long s counts as S.
                       {"\xC5\xBF", "9600 S 8 1"},
                       {"", "refused"},
                       {"X", "refused"},
                       {"NN", "refused"},
                       {"None", "refused"},
                       {" N", "refused"},
                       {"N ", "refused"},
                       {"0", "refused"},
                       {"\xC3\x9F", "refused"},     // sharp s, which upper-cases to "SS"
                       {"\xEF\xBC\xAE", "refused"}, // full-width N
                   });
}

TEST(LineSettings, DataBitsAreFiveToEightWrittenPlain)
{
    // Unlike the baud, the data bits refuse a leading zero, so 08 fails where 09600 is read.
    expectField(2, {
                       {"5", "9600 N 5 1"},
                       {"6", "9600 N 6 1"},
                       {"7", "9600 N 7 1"},
                       {"8", "9600 N 8 1"},
                       {"4", "refused"},
                       {"9", "refused"},
                       {"0", "refused"},
                       {"", "refused"},
                       {"08", "refused"},
                       {"8.0", "refused"},
                       {" 8", "refused"},
                       {"8 ", "refused"},
                       {"\xEF\xBC\x98", "refused"}, // full-width 8
                   });
}

TEST(LineSettings, StopBitsAreOneOneAndAHalfOrTwoWrittenPlain)
{
    // Only the exact spellings 1, 1.5 and 2 are taken. Trailing space or newline, extra zeros,
    // bare points and 15 are all refused.
    expectField(3, {
                       {"1", "9600 N 8 1"},
                       {"1.5", "9600 N 8 1.5"},
                       {"2", "9600 N 8 2"},
                       {"0", "refused"},
                       {"3", "refused"},
                       {"", "refused"},
                       {"01", "refused"},
                       {"1.0", "refused"},
                       {"1.50", "refused"},
                       {"15", "refused"},
                       {"1.", "refused"},
                       {".5", "refused"},
                       {"2.0", "refused"},
                       {"1 ", "refused"},
                       {"1\n", "refused"},
                       {"1,5", "refused"}, // a fifth field
                   });
}

TEST(LineSettings, ExactlyFourFieldsSplitByCommas)
{
    // An empty field, a comma at either end, a fifth field, other separators and spaces after the
    // commas are each refused.
    const char *refused[] = {
        "",    "9600",       "9600,N,8",   "9600,N,8,1,",  ",9600,N,8,1", "9600,N,8,1,1", "9600,,N,8,1",
        ",,,", "9600;N;8;1", "9600 N 8 1", "9600, N, 8, 1"};
    for (const char *text : refused)
        EXPECT_EQ(parsed(QString::fromUtf8(text)), "refused") << '"' << text << '"';
    // A null QString is refused just like the empty text.
    EXPECT_EQ(parsed(QString()), "refused");
}
