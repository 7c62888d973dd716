#pragma once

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

// The only level served: the S-meter in dB relative to S9, from the K3's "SM" reading
// (0-21) by Hamlib's K3 calibration.
constexpr quint64 kLevelStrength = 0x40000000;
int strengthDb(int smReading);

// CRC-32 (IEEE) as Hamlib puts it under get_rig_info's lines.
quint32 crc32(const QByteArray &bytes);

} // namespace cat::rigctl
