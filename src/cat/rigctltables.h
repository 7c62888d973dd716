#pragma once

#include "cat/rigstate.h"

#include <QByteArray>
#include <QtGlobal>

// What the server tells Hamlib about the radio: its modes, the answers to "\dump_state" and
// "\dump_caps", the S-meter's scale and get_rig_info's CRC.
namespace cat::rigctl {

// A K3 mode digit and Hamlib's mode (rig.h bit); the widths are the nominal filters
// \dump_state lists and get_mode reports: the station's real filter is not known here.
struct Mode {
    const char *name;
    int digit;
    quint64 bit;
    int normal;
    int narrow; // 0: none
};

const Mode *modeByDigit(int digit);
const Mode *modeByName(const QByteArray &name);

// The answer to "\dump_state" in the form Hamlib 4.5's NET rigctl reads.
const QByteArray &dumpState();
// The answer to "\dump_caps": the capability lines rigctl prints, saying the same as dumpState().
const QByteArray &dumpCaps();

// A Hamlib level served, read from and set by a K3 reading. A float level is 0-1 of rawMax
// (RFPOWER: of the 100 W the transmit ranges announce); an integer level is the reading itself,
// min to max. STRENGTH, the S-meter in dB relative to S9, is read only.
struct Level {
    const char *name;
    quint64 bit; // rig.h's RIG_LEVEL_
    Reading reading;
    bool isFloat;
    int rawMax;   // a float level's 1.0
    int min, max; // an integer level's range
    bool settable;
};
// A Hamlib function served, on or off as a K3 reading is 1 or 0.
struct Func {
    const char *name;
    quint64 bit; // rig.h's RIG_FUNC_
    Reading reading;
};

const Level *levelByName(const QByteArray &name);
const Func *funcByName(const QByteArray &name);

// The S-meter in dB relative to S9, from the K3's "SM" reading (0-21) by Hamlib's K3
// calibration.
int strengthDb(int smReading);
// The largest RIT or XIT offset, Hz: the K3 takes four digits.
constexpr int kMaxRitHz = 9999;

// CRC-32 (IEEE) as Hamlib puts it under get_rig_info's lines.
quint32 crc32(const QByteArray &bytes);

} // namespace cat::rigctl
