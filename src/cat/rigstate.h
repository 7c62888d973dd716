#pragma once

#include <QtGlobal>

#include <array>

namespace cat {

// K3 readings a read may need beside the IF and FB answers polling keeps: each asked for with
// its own question ("BW;") and answered "BW0270;". One bit each; bit 2 is RequestThrottle's.
enum Reading : unsigned {
    kModeB = 1u << 0,         // "MD$": VFO B's mode digit
    kMeter = 1u << 1,         // "SM": the S-meter's bars, 0-21
    kWidth = 1u << 3,         // "BW": the filter's width in 10 Hz
    kWidthB = 1u << 4,        // "BW$": VFO B's (the sub receiver's) filter width in 10 Hz
    kPower = 1u << 5,         // "PC": the power in watts
    kAfGain = 1u << 6,        // "AG": 0-250
    kRfGain = 1u << 7,        // "RG": 0-250
    kMicGain = 1u << 8,       // "MG": 0-60
    kKeySpeed = 1u << 9,      // "KS": words a minute
    kNoiseBlanker = 1u << 10, // "NB": 0 off, 1 on
    kVox = 1u << 11,          // "VX"
    kLock = 1u << 12,         // "LK": VFO A locked
};
inline constexpr unsigned kAllReadings = (1u << 13) - 1 - (1u << 2);
inline constexpr int kReadingSlots = 13;

// A Reading's slot, 0-12.
constexpr int slotOf(unsigned reading)
{
    int slot = 0;
    while (reading > 1) {
        reading >>= 1;
        ++slot;
    }
    return slot;
}

// What the operator holds of the radio, from the K3's "IF" and "FB" answers (raw Hz, no
// display offset) and the readings asked for.
struct RigState {
    bool ifKnown = false; // an IF answer has been read: vfoA, modeDigit, split and the RIT hold it
    qint64 vfoA = 0;
    int modeDigit = 0; // 1 LSB, 2 USB, 3 CW, 4 FM, 5 AM, 6 DATA, 7 CW-R, 9 DATA-R
    bool split = false;
    int ritOffset = 0; // Hz, -9999 to 9999: RIT and XIT share it
    bool rit = false;
    bool xit = false;
    bool fbKnown = false; // an FB answer has been read: vfoB holds it
    qint64 vfoB = 0;
    unsigned known = 0; // the Reading bits read
    std::array<int, kReadingSlots> readings{};

    bool knows(unsigned bits) const { return (known & bits) == bits; }
    int value(Reading r) const { return readings[slotOf(r)]; }
    void set(Reading r, int v)
    {
        readings[slotOf(r)] = v;
        known |= r;
    }
};

} // namespace cat
