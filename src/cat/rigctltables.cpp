/*
 * Holds the mode, level and function tables that the rigctl commands look up, and builds the fixed
 * "\dump_state" and "\dump_caps" texts from those same tables, so the masks and lists a client
 * reads match what the lookups accept. Small helpers turn the tables into bit masks, Hamlib-style
 * lists and filter widths, and each dump text is built only on its first call and kept in a
 * function-local static. Also converts a K3 S-meter bar reading to dB relative to S9, and computes
 * a CRC-32 over bytes.
 */
#include "cat/rigctltables.h"

#include <iterator>
#include <utility>

namespace cat::rigctl {

namespace {

// Each entry gives name, digit, bit, normal width and narrow width; a narrow width of 0, as FM's,
// gives no narrow filter line in either dump. The table is not in bit order, which is why modeList
// sorts and dumpState does not need to.
const Mode kModes[] = {
    {"LSB", 1, 0x8, 2700, 1800}, {"USB", 2, 0x4, 2700, 1800},     {"CW", 3, 0x2, 500, 250},
    {"FM", 4, 0x20, 13000, 0},   {"AM", 5, 0x1, 6000, 4000},      {"PKTUSB", 6, 0x800, 2700, 500},
    {"CWR", 7, 0x80, 500, 250},  {"PKTLSB", 9, 0x400, 2700, 500},
};

// A float level maps 0..1 onto 0..rawMax of its reading; an integer level keeps min..max as sent.
// STRENGTH is the only entry not settable, so its bit is in the get mask but not the set mask.
const Level kLevels[] = {
    {"AF", 0x8, kAfGain, true, 250, 0, 0, true},
    {"RF", 0x10, kRfGain, true, 250, 0, 0, true},
    {"RFPOWER", 0x1000, kPower, true, 100, 0, 0, true},
    {"MICGAIN", 0x2000, kMicGain, true, 60, 0, 0, true},
    {"KEYSPD", 0x4000, kKeySpeed, false, 0, 8, 50, true},
    {"STRENGTH", 0x40000000, kMeter, false, 0, 0, 0, false},
};

// Every function here is both read and set, which is why funcBits fills both the get and the set
// mask in dumpState.
const Func kFuncs[] = {
    {"NB", 0x2, kNoiseBlanker},
    {"VOX", 0x8, kVox},
    {"LOCK", 0x10000, kLock},
};

// With settableOnly, entries marked not settable are skipped, so the set-level mask lacks
// STRENGTH's 0x40000000.
quint64 levelBits(bool settableOnly)
{
    quint64 bits = 0;
    for (const Level &l : kLevels)
        if (l.settable || !settableOnly)
            bits |= l.bit;
    return bits;
}

quint64 funcBits()
{
    quint64 bits = 0;
    for (const Func &f : kFuncs)
        bits |= f.bit;
    return bits;
}

// Lowercase and unpadded, e.g. the function mask 0x2|0x8|0x10000 prints as "0x1000a".
QByteArray hex(quint64 bits)
{
    return "0x" + QByteArray::number(bits, 16);
}

// As Hamlib's dump lists them: "AF(0..1/0.004) KEYSPD(8..50/1) ", in the order of their bits.
QByteArray levelList(bool settableOnly)
{
    QByteArray list;
    for (const Level &l : kLevels) {
        if (settableOnly && !l.settable)
            continue;
        list += l.name;
        // The step is 1/rawMax at six significant digits: AF's 250 gives 0.004 and MICGAIN's 60
        // gives 0.0166667. An integer level steps by 1 when max > min and by 0 otherwise, so
        // STRENGTH prints "(0..0/0)".
        if (l.isFloat)
            list += "(0..1/" + QByteArray::number(1.0 / l.rawMax, 'g', 6) + ") ";
        else
            list += '(' + QByteArray::number(l.min) + ".." + QByteArray::number(l.max) + '/' +
                    QByteArray::number(l.max > l.min ? 1 : 0) + ") ";
    }
    return list;
}

QByteArray funcList()
{
    QByteArray list;
    for (const Func &f : kFuncs)
        list += QByteArray(f.name) + ' ';
    return list;
}

// Hamlib's way of printing a width: "500.0 Hz", "2.7000 kHz".
QByteArray width(int hz)
{
    // Inputs of 1000 Hz or more go to kHz, e.g. 2700 gives "2.7000 kHz"; 0 gives "0.0 Hz", which
    // Bandwidths prints for every Wide and for FM's Narrow.
    if (hz >= 1000)
        return QByteArray::number(hz / 1000.0, 'f', 4) + " kHz";
    return QByteArray::number(hz, 'f', 1) + " Hz";
}

// The modes in Hamlib's bit order, as its lists print them.
QByteArray modeList()
{
    QByteArray list;
    // The bit is shifted 64 times until it overflows to 0, giving AM CW USB LSB FM CWR PKTLSB
    // PKTUSB whatever the table order; a mode whose bit is 0 is never listed.
    for (quint64 bit = 1; bit != 0; bit <<= 1)
        for (const Mode &m : kModes)
            if (m.bit == bit)
                list += QByteArray(m.name) + ' ';
    return list;
}

quint64 allModes()
{
    // For these entries the mask is 0xcaf, which dumpState prints on every range and tuning-step
    // line.
    quint64 bits = 0;
    for (const Mode &m : kModes)
        bits |= m.bit;
    return bits;
}

} // namespace

const Mode *modeByDigit(int digit)
{
    // The first match wins; no entry has digit 8, so that digit yields nullptr. The returned
    // pointers point into the static table and stay valid for the program's life.
    for (const Mode &m : kModes)
        if (m.digit == digit)
            return &m;
    return nullptr;
}

const Level *levelByName(const QByteArray &name)
{
    // Exact, case-sensitive match, as in funcByName; an unknown name yields nullptr.
    for (const Level &l : kLevels)
        if (name == l.name)
            return &l;
    return nullptr;
}

const Func *funcByName(const QByteArray &name)
{
    for (const Func &f : kFuncs)
        if (name == f.name)
            return &f;
    return nullptr;
}

const Mode *modeByName(const QByteArray &name)
{
    // Unlike the level and function lookups, mode names match in any case, so "usb" finds USB.
    for (const Mode &m : kModes)
        if (name.compare(m.name, Qt::CaseInsensitive) == 0)
            return &m;
    return nullptr;
}

const QByteArray &dumpState()
{
    // Built on the first call only; every later call returns a reference to the same bytes.
    static const QByteArray text = [] {
        const QByteArray modes = "0x" + QByteArray::number(allModes(), 16);
        QByteArray t;
        t += "1\n"; // protocol 1: the key=value lines follow the fixed part
        t += "2\n"; // rig model: a rigctld-protocol server (NET rigctl)
        t += "0\n"; // ITU region: not known
        // Ranges "start end modes low_power high_power vfo ant": VFO A and B, antenna 1.
        t += "500000.000000 30000000.000000 " + modes + " -1 -1 0x3 0x1\n";
        t += "48000000.000000 54000000.000000 " + modes + " -1 -1 0x3 0x1\n";
        // A line of seven zeros ends the RX range list; the one after the TX ranges ends that
        // list.
        t += "0 0 0 0 0 0 0\n";
        // 1000 and 100000 are the 1 W and 100 W that dumpCaps prints, given here in milliwatts.
        t += "1800000.000000 30000000.000000 " + modes + " 1000 100000 0x3 0x1\n";
        t += "50000000.000000 54000000.000000 " + modes + " 1000 100000 0x3 0x1\n";
        t += "0 0 0 0 0 0 0\n";
        // One line per step, each valid in every mode; "0 0" ends the list.
        for (int step : {1, 10, 100, 1000})
            t += modes + ' ' + QByteArray::number(step) + '\n';
        t += "0 0\n";
        // One filter line per nonzero width: two for most modes, one for FM.
        for (const Mode &m : kModes) {
            const QByteArray bit = "0x" + QByteArray::number(m.bit, 16);
            t += bit + ' ' + QByteArray::number(m.normal) + '\n';
            if (m.narrow)
                t += bit + ' ' + QByteArray::number(m.narrow) + '\n';
        }
        t += "0 0\n";
        const QByteArray maxRit = QByteArray::number(kMaxRitHz);
        t += maxRit + '\n' + maxRit + "\n0\n0\n"; // max RIT, max XIT, max IF shift, announces
        t += "\n\n";                              // no preamp, no attenuator: nothing to set
        // get func, set func, get level, set level, get parm, set parm
        t += hex(funcBits()) + '\n' + hex(funcBits()) + '\n' + hex(levelBits(false)) + '\n' +
             hex(levelBits(true)) + "\n0x0\n0x0\n";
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

const QByteArray &dumpCaps()
{
    // Built once, like dumpState; RPRT 0 is not part of this text.
    static const QByteArray text = [] {
        const QByteArray modes = modeList();
        QByteArray t;
        t += "Caps dump for model: 2\n";
        t += "Model name:\tNET rigctl\n";
        t += "Mfg name:\tHamlib\n";
        t += "Backend version:\t20230328.0\n";
        t += "Backend copyright:\tLGPL\n";
        t += "Backend status:\tStable\n";
        t += "Rig type:\tOther \n";
        t += "PTT type:\tRig capable\n";
        t += "DCD type:\tNone\n";
        t += "Port type:\tNetwork link\n";
        t += "Write delay: 0mS, timeout 10000mS, 0 retry\n";
        t += "Post Write delay: 0mS\n";
        t += "Has targetable VFO: N\n";
        t += "Has async data support: N\n";
        t += "Announce: 0x0\n";
        // Formatted in kHz with three decimals and shared by the RIT and XIT lines, since
        // dumpState gives both the same maximum.
        const QByteArray maxRit = QByteArray::number(kMaxRitHz / 1000.0, 'f', 3) + "kHz";
        t += "Max RIT: -" + maxRit + "/+" + maxRit + '\n';
        t += "Max XIT: -" + maxRit + "/+" + maxRit + '\n';
        t += "Max IF-SHIFT: -0.0kHz/+0.0kHz\n";
        t += "Preamp: None\n";
        t += "Attenuator: None\n";
        t += "CTCSS: None\n";
        t += "DCS: None\n";
        t += "Get functions: " + funcList() + '\n';
        t += "Set functions: " + funcList() + '\n';
        t += "Get level: " + levelList(false) + '\n';
        t += "Set level: " + levelList(true) + '\n';
        t += "Get parameters: \n";
        t += "Set parameters: \n";
        t += "Mode list: " + modes + '\n';
        t += "VFO list: VFOA VFOB \n";
        t += "VFO Ops: \n";
        t += "Scan Ops: \n";
        t += "Number of banks:\t0\n";
        t += "Memory name desc size:\t0\n";
        t += "Memories: None\n";
        // Appends one numbered TX or RX range block; only TX blocks carry the power line.
        auto range = [&](const char *what, int n, const char *from, const char *to, bool power) {
            t += QByteArray(what) + " ranges #" + QByteArray::number(n) + ":\n";
            t += QByteArray("\t") + from + " Hz - " + to + " Hz\n";
            t += "\t\tVFO list: VFOA VFOB \n";
            t += "\t\tMode list: " + modes + '\n';
            t += "\t\tAntenna list: ANT1 \n";
            if (power)
                t += "\t\tLow power: 1 W, High power: 100 W\n";
        };
        range("TX", 1, "1800000", "30000000", true);
        range("RX", 1, "500000", "30000000", false);
        range("TX", 2, "50000000", "54000000", true);
        range("RX", 2, "48000000", "54000000", false);
        t += "Tuning steps:\n";
        for (const char *step : {"1.0 Hz", "10.0 Hz", "100.0 Hz", "1.0000 kHz"})
            t += QByteArray("\t") + step + ":   \t" + modes + '\n';
        t += "Filters:\n";
        for (const Mode &m : kModes) {
            t += "\t" + width(m.normal) + ":   \t" + m.name + " \n";
            if (m.narrow)
                t += "\t" + width(m.narrow) + ":   \t" + m.name + " \n";
        }
        t += "Bandwidths:\n";
        // Unlike the Filters list, Narrow is printed even when it is 0, as "0.0 Hz".
        for (const Mode &m : kModes)
            t += QByteArray("\t") + m.name + "\tNormal: " + width(m.normal) +
                 ",\tNarrow: " + width(m.narrow) + ",\tWide: " + width(0) + '\n';
        t += "Has priv data:\tN\n";
        // Y for what this server serves, in the order and words of Hamlib's own dump.
        const std::pair<const char *, bool> can[] = {
            {"set Conf", false},
            {"get Conf", false},
            {"set Frequency", true},
            {"get Frequency", true},
            {"set Mode", true},
            {"get Mode", true},
            {"set VFO", true},
            {"get VFO", true},
            {"set PTT", true},
            {"get PTT", true},
            {"get DCD", false},
            {"set Repeater Duplex", false},
            {"get Repeater Duplex", false},
            {"set Repeater Offset", false},
            {"get Repeater Offset", false},
            {"set Split Freq", true},
            {"get Split Freq", true},
            {"set Split Mode", true},
            {"get Split Mode", true},
            {"set Split VFO", true},
            {"get Split VFO", true},
            {"set Tuning Step", false},
            {"get Tuning Step", false},
            {"set RIT", true},
            {"get RIT", true},
            {"set XIT", true},
            {"get XIT", true},
            {"set CTCSS", false},
            {"get CTCSS", false},
            {"set DCS", false},
            {"get DCS", false},
            {"set CTCSS Squelch", false},
            {"get CTCSS Squelch", false},
            {"set DCS Squelch", false},
            {"get DCS Squelch", false},
            {"set Power Stat", true}, // on only: nothing here could power the radio back on
            {"get Power Stat", true},
            {"Reset", false},
            {"get Ant", false},
            {"set Ant", false},
            {"set Transceive", false},
            {"get Transceive", false},
            {"set Func", true},
            {"get Func", true},
            {"set Level", true},
            {"get Level", true},
            {"set Param", false},
            {"get Param", false},
            {"send DTMF", false},
            {"recv DTMF", false},
            {"send Morse", false},
            {"send Voice", false},
            {"decode Events", false},
            {"set Bank", false},
            {"set Mem", false},
            {"get Mem", false},
            {"set Channel", false},
            {"get Channel", false},
            {"ctl Mem/VFO", false},
            {"Scan", false},
            {"get Info", true},
            {"get power2mW", false},
            {"get mW2power", false},
        };
        // Prints one "Can" line per entry, in array order, with Y or N.
        for (const auto &[what, yes] : can)
            t += QByteArray("Can ") + what + ":\t" + (yes ? "Y" : "N") + '\n';
        t += "\nOverall backend warnings: 0\n";
        return t;
    }();
    return text;
}

int strengthDb(int smReading)
{
    // Hamlib's K3 table: bar readings to dB relative to S9, straight lines between them.
    static const std::pair<int, int> kTable[] = {{0, -54}, {1, -42}, {2, -36}, {3, -24}, {4, -12}, {5, -6},
                                                 {6, 0},   {7, 10},  {8, 15},  {9, 20},  {10, 30}, {11, 35},
                                                 {12, 40}, {13, 50}, {14, 55}, {15, 60}};
    // Readings at or below 0 clamp to -54 dB.
    if (smReading <= kTable[0].first)
        return kTable[0].second;
    for (size_t i = 1; i < std::size(kTable); ++i) {
        const auto [raw, db] = kTable[i];
        // Straight-line interpolation between neighbours; since the entries are one bar apart, an
        // integer reading returns its table value exactly, e.g. 7 gives 0 + (10 - 0) * (7 - 6) /
        // (7 - 6) = 10.
        if (smReading <= raw) {
            const auto [raw0, db0] = kTable[i - 1];
            return db0 + (db - db0) * (smReading - raw0) / (raw - raw0);
        }
    }
    // Readings above 15 clamp to 60 dB.
    return kTable[std::size(kTable) - 1].second;
}

quint32 crc32(const QByteArray &bytes)
{
    // The common reflected CRC-32: polynomial 0xedb88320, start value all ones, result inverted;
    // empty input gives 0.
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace cat::rigctl
