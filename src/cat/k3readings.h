#pragma once

#include "cat/rigstate.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace cat {

// The K3 readings beside IF and FB, each a command that is asked ("PC;"), answered and set
// with the same digits ("PC050;").
struct K3Reading {
    Reading bit;
    const char *command; // "PC", "BW$"
    int digits;
    int max; // the largest value the radio takes
};

// The row of one Reading bit.
const K3Reading &k3Reading(Reading bit);
// The questions for the Reading bits in `bits`, in bit order: "MD$;SM;".
QString k3Questions(unsigned bits);
// Calls `found` with each whole answer of a reading in text, in order.
void readK3Readings(const QString &text, const std::function<void(Reading, int)> &found);
// The reading a K3 set of one command changes, and to what: "PC050;" is kPower 50.
std::optional<std::pair<Reading, int>> k3ReadingSet(const QByteArray &k3Set);
// The set of a reading: kPower, 50 is "PC050;".
QByteArray k3Set(Reading bit, int value);

// The radio's word for a command it does not take.
inline constexpr char kK3Refusal[] = "?;";

} // namespace cat
