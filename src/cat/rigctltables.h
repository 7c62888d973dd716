#pragma once

#include <QByteArray>
#include <QtGlobal>

// The rigctld protocol's commands as served here, and what the server tells Hamlib about the
// radio: its modes and the answer to "\dump_state".
namespace cat::rigctl {

enum Cmd {
    GetFreq,
    SetFreq,
    GetMode,
    SetMode,
    GetVfo,
    SetVfo,
    GetSplitVfo,
    SetSplitVfo,
    GetSplitFreq,
    SetSplitFreq,
    GetPtt,
    SetPtt,
    ChkVfo,
    DumpState,
    GetPowerstat,
    GetLockMode,
    SetVfoOpt,
    Quit,
};

struct Command {
    char letter;      // 0: reached by its long name only
    const char *name; // after "\", and the echo of the extended form
    Cmd cmd;
    int args;
};

// The command a token names ("f", "\get_freq"), as an index for command(); -1 when none.
int commandIndex(const QByteArray &token);
const Command &command(int index);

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

} // namespace cat::rigctl
