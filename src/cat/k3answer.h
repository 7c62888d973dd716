#pragma once

#include <QString>
#include <QtGlobal>

namespace cat {

// One K3 "IF" or "FB" answer read column by column, as far as the text has it: the display and
// the held rig state read the same columns here, each keeping what it needs.
struct K3Answer {
    enum Kind { If, Fb };
    static constexpr int kIfLength = 38; // "IF", 11 digits of Hz, ... ";"
    static constexpr int kFbLength = 14; // "FB", 11 digits of Hz, ";"

    // The answer of `kind` whose name starts at `at` in text.
    static K3Answer read(const QString &text, qsizetype at, Kind kind);

    qint64 hz = -1;    // the 11 digits of Hz; -1 unless all are there
    QString shownKHz;  // kHz as the display shows it, "kkkkkk.hh" from columns 4-11 as they stand
    int transmit = -1; // IF column 28: 1 transmitting, 0 receiving
    int mode = -1;     // IF column 29: the mode digit
    int split = -1;    // IF column 32: 1 split, 0 not
    // IF columns 18-24: the RIT/XIT offset ("+0500", Hz) and whether RIT and XIT are on; -1
    // (the flags) or ritKnown false when the columns do not read so.
    bool ritKnown = false;
    int ritOffset = 0;
    int rit = -1;
    int xit = -1;
    bool whole = false; // the ";" stands where the answer's length puts it
};

// An ASCII digit's value at `at` in text; -1 past the end or for anything else (port bytes read
// as Latin-1 include superscript digits).
int k3DigitAt(const QString &text, qsizetype at);

} // namespace cat
