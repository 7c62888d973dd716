#include "cat/rigctltables.h"

#include <iterator>

namespace cat::rigctl {

namespace {

// The commands Hamlib 4.5's NET rigctl sends on open, and those digital-mode programs and
// loggers use. Anything else is answered RPRT -4.
const Command kCommands[] = {
    {'f', "get_freq", GetFreq, 0},
    {'F', "set_freq", SetFreq, 1},
    {'m', "get_mode", GetMode, 0},
    {'M', "set_mode", SetMode, 2},
    {'v', "get_vfo", GetVfo, 0},
    {'V', "set_vfo", SetVfo, 1},
    {'s', "get_split_vfo", GetSplitVfo, 0},
    {'S', "set_split_vfo", SetSplitVfo, 2},
    {'i', "get_split_freq", GetSplitFreq, 0},
    {'I', "set_split_freq", SetSplitFreq, 1},
    {'t', "get_ptt", GetPtt, 0},
    {'T', "set_ptt", SetPtt, 1},
    {0, "chk_vfo", ChkVfo, 0},
    {0, "dump_state", DumpState, 0},
    {0, "get_powerstat", GetPowerstat, 0},
    {0, "get_lock_mode", GetLockMode, 0},
    {0, "set_vfo_opt", SetVfoOpt, 1},
    {'q', "quit", Quit, 0},
    {'Q', "quit", Quit, 0},
};

const Mode kModes[] = {
    {"LSB", 1, 0x8, 2700, 1800}, {"USB", 2, 0x4, 2700, 1800},     {"CW", 3, 0x2, 500, 250},
    {"FM", 4, 0x20, 13000, 0},   {"AM", 5, 0x1, 6000, 4000},      {"PKTUSB", 6, 0x800, 2700, 500},
    {"CWR", 7, 0x80, 500, 250},  {"PKTLSB", 9, 0x400, 2700, 500},
};

quint64 allModes()
{
    quint64 bits = 0;
    for (const Mode &m : kModes)
        bits |= m.bit;
    return bits;
}

} // namespace

int commandIndex(const QByteArray &token)
{
    for (int i = 0; i < static_cast<int>(std::size(kCommands)); ++i) {
        const Command &c = kCommands[i];
        const bool byLetter = token.size() == 1 && c.letter == token[0];
        const bool byName = token.startsWith('\\') && token.mid(1) == c.name;
        if (byLetter || byName)
            return i;
    }
    return -1;
}

const Command &command(int index)
{
    return kCommands[index];
}

const Mode *modeByDigit(int digit)
{
    for (const Mode &m : kModes)
        if (m.digit == digit)
            return &m;
    return nullptr;
}

const Mode *modeByName(const QByteArray &name)
{
    for (const Mode &m : kModes)
        if (name.compare(m.name, Qt::CaseInsensitive) == 0)
            return &m;
    return nullptr;
}

const QByteArray &dumpState()
{
    static const QByteArray text = [] {
        const QByteArray modes = "0x" + QByteArray::number(allModes(), 16);
        QByteArray t;
        t += "1\n"; // protocol 1: the key=value lines follow the fixed part
        t += "2\n"; // rig model: a rigctld-protocol server (NET rigctl)
        t += "0\n"; // ITU region: not known
        // Ranges "start end modes low_power high_power vfo ant": VFO A and B, antenna 1.
        t += "500000.000000 30000000.000000 " + modes + " -1 -1 0x3 0x1\n";
        t += "48000000.000000 54000000.000000 " + modes + " -1 -1 0x3 0x1\n";
        t += "0 0 0 0 0 0 0\n";
        t += "1800000.000000 30000000.000000 " + modes + " 1000 100000 0x3 0x1\n";
        t += "50000000.000000 54000000.000000 " + modes + " 1000 100000 0x3 0x1\n";
        t += "0 0 0 0 0 0 0\n";
        for (int step : {1, 10, 100, 1000})
            t += modes + ' ' + QByteArray::number(step) + '\n';
        t += "0 0\n";
        for (const Mode &m : kModes) {
            const QByteArray bit = "0x" + QByteArray::number(m.bit, 16);
            t += bit + ' ' + QByteArray::number(m.normal) + '\n';
            if (m.narrow)
                t += bit + ' ' + QByteArray::number(m.narrow) + '\n';
        }
        t += "0 0\n";
        t += "9990\n9990\n0\n0\n";             // max RIT, max XIT, max IF shift, announces
        t += "\n\n";                           // no preamp, no attenuator: nothing to set
        t += "0x0\n0x0\n0x0\n0x0\n0x0\n0x0\n"; // get/set func, level, parm: none served
        t += "vfo_ops=0x0\n";
        t += "ptt_type=0x1\n";       // PTT by command
        t += "targetable_vfo=0x0\n"; // the client selects VFO B with "V" before reading it
        t += "has_set_vfo=1\nhas_get_vfo=1\nhas_set_freq=1\nhas_get_freq=1\n";
        t += "has_set_conf=0\nhas_get_conf=0\nhas_power2mW=0\nhas_mW2power=0\n";
        t += "done\n";
        return t;
    }();
    return text;
}

} // namespace cat::rigctl
