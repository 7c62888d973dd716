#pragma once

#include <QtGlobal>

namespace cat {

// What the operator holds of the radio, from the K3's "IF" and "FB" answers (raw Hz, no
// display offset).
struct RigState {
    bool ifKnown = false; // an IF answer has been read: vfoA, modeDigit and split hold it
    qint64 vfoA = 0;
    int modeDigit = 0; // 1 LSB, 2 USB, 3 CW, 4 FM, 5 AM, 6 DATA, 7 CW-R, 9 DATA-R
    bool split = false;
    bool fbKnown = false; // an FB answer has been read: vfoB holds it
    qint64 vfoB = 0;
    bool modeBKnown = false; // an "MD$" answer has been read: VFO B's mode digit
    int modeBDigit = 0;
    bool meterKnown = false; // an "SM" answer has been read: the S-meter's bars, 0-21
    int meter = 0;
};

// K3 readings a read may need beside the IF and FB answers polling keeps.
enum Reading : unsigned {
    kModeB = 1, // "MD$;": VFO B's mode
    kMeter = 2, // "SM;": the S-meter
};

} // namespace cat
