/*
 * Reads and writes the K3 readings listed in kReadings. Each row gives a command, how many digits
 * its answer and its set carry, and the radio's largest value. k3Questions turns Reading bits into
 * questions, and readK3Readings finds answers in text from the radio. k3ReadingSet and k3Set
 * convert between a one-command set and a (Reading, value) pair.
 */
#include "cat/k3readings.h"

#include "cat/k3answer.h"

#include <iterator>

namespace cat {

namespace {

const K3Reading kReadings[] = {
    {kModeB, "MD$", 1, 9},    {kMeter, "SM", 4, 21},       {kWidth, "BW", 4, 9999}, {kWidthB, "BW$", 4, 9999},
    {kPower, "PC", 3, 110},   {kAfGain, "AG", 3, 250},     {kRfGain, "RG", 3, 250}, {kMicGain, "MG", 3, 60},
    {kKeySpeed, "KS", 3, 50}, {kNoiseBlanker, "NB", 1, 1}, {kVox, "VX", 1, 1},      {kLock, "LK", 1, 1},
};

// The digits at `at` in text, then the ";" that ends the answer; -1 when not so.
int digitsAt(const QString &text, qsizetype at, int digits)
{
    // Digits accumulate most significant first: "PC050;" read at 2 with 3 digits gives 0, 5, 50,
    // and text[5] is ";", so the value is 50.
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = k3DigitAt(text, at + i);
        if (d < 0)
            return -1;
        value = value * 10 + d;
    }
    const qsizetype end = at + digits;
    return end < text.size() && text[end] == QLatin1Char(';') ? value : -1;
}

bool isLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

} // namespace

const K3Reading &k3Reading(Reading bit)
{
    for (const K3Reading &r : kReadings)
        if (r.bit == bit)
            return r;
    // A bit with no row gets the first row, kModeB's.
    return kReadings[0];
}

QString k3Questions(unsigned bits)
{
    QString questions;
    for (const K3Reading &r : kReadings)
        if (bits & r.bit)
            questions += QLatin1String(r.command) + QLatin1Char(';');
    return questions;
}

void readK3Readings(const QString &text, const std::function<void(Reading, int)> &found)
{
    for (const K3Reading &r : kReadings) {
        const QLatin1String command(r.command);
        // Answers are reported row by row, and within a row in the order they stand in text; a
        // command answered twice is reported twice.
        for (qsizetype p = text.indexOf(command); p >= 0; p = text.indexOf(command, p + 1)) {
            // "DNB;" is no NB answer, and "BW$0270;" no BW answer (its "$" is no digit).
            if (p > 0 && isLetter(text[p - 1]))
                continue;
            const int value = digitsAt(text, p + command.size(), r.digits);
            if (value >= 0)
                found(r.bit, value);
        }
    }
}

std::optional<std::pair<Reading, int>> k3ReadingSet(const QByteArray &k3Set)
{
    const QString text = QString::fromLatin1(k3Set);
    for (const K3Reading &r : kReadings) {
        const qsizetype length = qsizetype(qstrlen(r.command));
        // The exact length also keeps the BW row off a BW$ set: "BW$0270;" is 8 bytes, BW wants
        // 2+4+1 = 7 and BW$ wants 3+4+1 = 8.
        if (k3Set.size() == length + r.digits + 1 && k3Set.startsWith(r.command)) {
            const int value = digitsAt(text, length, r.digits);
            if (value >= 0)
                return std::make_pair(r.bit, value);
        }
    }
    return std::nullopt;
}

QByteArray k3Set(Reading bit, int value)
{
    const K3Reading &r = k3Reading(bit);
    // Zero-padded on the left to the row's digits, so kPower 5 is "PC005;"; the value is not held
    // to the row's max here.
    return r.command + QByteArray::number(value).rightJustified(r.digits, '0') + ';';
}

} // namespace cat
