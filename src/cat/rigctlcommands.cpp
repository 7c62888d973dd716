#include "cat/rigctlcommands.h"

#include "cat/k3readings.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace cat::rigctl {

namespace {

Vfo vfoByName(const QByteArray &name)
{
    auto is = [&](const char *s) { return name.compare(s, Qt::CaseInsensitive) == 0; };
    if (is("VFOA") || is("Main"))
        return Vfo::A;
    if (is("VFOB") || is("Sub"))
        return Vfo::B;
    if (is("currVFO"))
        return Vfo::Current;
    return Vfo::None;
}

// The K3 takes 11 digits of Hz; Hamlib sends "7074000.000000".
qint64 hzOf(const QByteArray &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return -1;
    const double hz = std::round(value);
    return hz > 0 && hz <= 99999999999.0 ? static_cast<qint64>(hz) : -1;
}

QByteArray hz11(qint64 hz)
{
    return QByteArray::number(hz).rightJustified(11, '0');
}

QByteArray bit(bool on)
{
    return on ? "1" : "0";
}

// Hamlib's "get_info" text for this rig.
const QByteArray kInfo = "K3 at the remote station";

void getFreq(Call &c)
{
    c.answer({QByteArray::number(c.vfo == Vfo::B ? c.state.vfoB : c.state.vfoA)});
}

void setFreq(Call &c)
{
    const bool b = c.vfo == Vfo::B;
    c.answer(c.send((b ? "FB" : "FA") + hz11(c.args[0].number) + ';'));
}

// The width the radio reports for a VFO's filter, Hz.
QByteArray widthOf(const RigState &s, bool vfoB)
{
    return QByteArray::number(10 * s.value(vfoB ? kWidthB : kWidth));
}

// The K3 sets of a mode and a pass-band on VFO A or B: "MD2;BW0240;". A pass-band of 0 or -1
// keeps the radio's filter; the K3 takes the width in 10 Hz.
QByteArray modeSets(const Mode &mode, qint64 passband, bool vfoB)
{
    QByteArray sets = (vfoB ? "MD$" : "MD") + QByteArray::number(mode.digit) + ';';
    if (passband > 0)
        sets += k3Set(vfoB ? kWidthB : kWidth,
                      static_cast<int>(std::clamp<qint64>((passband + 5) / 10, 1, 9999)));
    return sets;
}

void getMode(Call &c)
{
    const bool b = c.vfo == Vfo::B;
    const Mode *m = modeByDigit(b ? c.state.value(kModeB) : c.state.modeDigit);
    if (!m)
        return c.answer(rigerr::kProtocol);
    c.answer({m->name, widthOf(c.state, b)});
}

void setMode(Call &c)
{
    c.answer(c.send(modeSets(*c.args[0].mode, c.args[1].number, c.vfo == Vfo::B)));
}

void getVfo(Call &c)
{
    c.answer({c.vfoB ? "VFOB" : "VFOA"});
}

void setVfo(Call &c)
{
    c.vfoB = c.vfo == Vfo::B;
    c.answer(rigerr::kOk);
}

void getSplitVfo(Call &c)
{
    c.answer({bit(c.state.split), c.state.split ? "VFOB" : "VFOA"});
}

void setSplitVfo(Call &c)
{
    if (c.args[0].number == 0)
        return c.answer(c.send("FR0;"));
    // The K3 splits one way only: receive on A, transmit on B.
    c.answer(c.vfo == Vfo::B ? c.send("FT1;") : rigerr::kInvalid);
}

void getSplitFreq(Call &c)
{
    c.answer({QByteArray::number(c.state.vfoB)});
}

void setSplitFreq(Call &c)
{
    c.answer(c.send("FB" + hz11(c.args[0].number) + ';'));
}

void getPtt(Call &c)
{
    c.answer({bit(c.backend.pttOn())});
}

void setPtt(Call &c)
{
    const bool on = c.args[0].number != 0;
    if (!c.backend.setPtt(on))
        return c.answer(rigerr::kIo);
    c.keyed = on;
    c.answer(rigerr::kOk);
}

void chkVfo(Call &c)
{
    // Answered 0: the client then sends no VFO argument with any command.
    c.out += c.extended ? QByteArray(c.command.labels[0]) + ": 0\n" : QByteArray("0\n");
}

void dumpStateText(Call &c)
{
    if (c.extended)
        c.out += c.command.name + QByteArray(1, ':') + c.separator + dumpState() + "RPRT 0\n";
    else
        c.out += dumpState();
}

void getPowerstat(Call &c)
{
    // Not known (no VFO port at the station, or a station that does not say) is no value.
    const int state = c.backend.powerState();
    if (state < 0)
        return c.answer(rigerr::kNotAvailable);
    c.answer({QByteArray::number(state)});
}

void setPowerstat(Call &c)
{
    // Hamlib's 1 on and 4 operate switch it on, 0 off; the K3 has no standby.
    const qint64 status = c.args[0].number;
    if (status == 2)
        return c.answer(rigerr::kNotAvailable);
    c.answer(c.backend.setPower(status != 0));
}

void getLockMode(Call &c)
{
    // Hamlib 4.5 asks before every set_mode; nothing is ever locked here.
    c.answer({"0"});
}

void setVfoOpt(Call &c)
{
    c.answer(c.args[0].number == 0 ? rigerr::kOk : rigerr::kNotImplemented);
}

void getSplitMode(Call &c)
{
    const Mode *m = modeByDigit(c.state.value(kModeB));
    if (!m)
        return c.answer(rigerr::kProtocol);
    c.answer({m->name, widthOf(c.state, true)});
}

void setSplitMode(Call &c)
{
    // VFO B's mode and filter, which the K3 transmits on in split.
    c.answer(c.send(modeSets(*c.args[0].mode, c.args[1].number, true)));
}

void getVfoInfo(Call &c)
{
    const bool b = c.vfo == Vfo::B;
    const Mode *m = modeByDigit(b ? c.state.value(kModeB) : c.state.modeDigit);
    if (!m)
        return c.answer(rigerr::kProtocol);
    c.answer({QByteArray::number(b ? c.state.vfoB : c.state.vfoA), m->name, widthOf(c.state, b),
              bit(c.state.split), "0"});
}

void getRigInfo(Call &c)
{
    const RigState &s = c.state;
    const Mode *modeA = modeByDigit(s.modeDigit);
    const Mode *modeB = modeByDigit(s.value(kModeB));
    if (!modeA || !modeB)
        return c.answer(rigerr::kProtocol);
    // Hamlib's lines, its CRC-32 of them, and the empty line rigctld prints after.
    auto vfoLine = [&](const char *which, qint64 hz, const Mode *m, bool b, bool rx, bool tx) {
        return QByteArray("VFO=") + which + " Freq=" + QByteArray::number(hz) + " Mode=" + m->name +
               " Width=" + widthOf(s, b) + " RX=" + bit(rx) + " TX=" + bit(tx) + '\n';
    };
    QByteArray info = vfoLine("Main", s.vfoA, modeA, false, true, !s.split) +
                      vfoLine("Sub", s.vfoB, modeB, true, false, s.split) + "Split=" + bit(s.split) +
                      " SatMode=0\nRig=K3\nApp=Hamlib\nVersion=20210506 1.0.0\n";
    info += "CRC=0x" + QByteArray::number(crc32(info), 16).rightJustified(8, '0') + "\n\n";
    if (c.extended)
        c.out += c.echo + c.separator;
    c.out += info;
    if (c.extended)
        c.out += "RPRT 0\n";
}

void getInfo(Call &c)
{
    c.answer({kInfo});
}

void dumpCapsText(Call &c)
{
    if (c.extended)
        c.out += c.command.name + QByteArray(1, ':') + c.separator;
    c.out += dumpCaps() + "RPRT 0\n";
}

void quit(Call &c)
{
    c.out += "RPRT 0\n";
    c.finished = true;
}

// Both VFOs' frequencies, modes and filters, and the split.
constexpr unsigned kVfos = kIf | kFb | kModeB | kWidth | kWidthB;

// The commands Hamlib 4.5's NET rigctl sends on open, and those digital-mode programs and
// loggers use. Anything else is answered RPRT -4.
const Command kCommands[] = {
    // letter, long name, handler, argument kinds, value labels, a read's answers on VFO A, B
    {'f', "get_freq", getFreq, {}, {"Frequency"}, kIf, kFb},
    {'F', "set_freq", setFreq, {Arg::Hz}, {}},
    {'m', "get_mode", getMode, {}, {"Mode", "Passband"}, kIf | kWidth, kModeB | kWidthB},
    {'M', "set_mode", setMode, {Arg::ModeName, Arg::Passband}, {}},
    {'v', "get_vfo", getVfo, {}, {"VFO"}},
    {'V', "set_vfo", setVfo, {Arg::Vfo}, {}},
    {'s', "get_split_vfo", getSplitVfo, {}, {"Split", "TX VFO"}, kIf, kIf},
    {'S', "set_split_vfo", setSplitVfo, {Arg::Bit, Arg::Vfo}, {}},
    {'i', "get_split_freq", getSplitFreq, {}, {"TX Frequency"}, kFb, kFb},
    {'I', "set_split_freq", setSplitFreq, {Arg::Hz}, {}},
    {'t', "get_ptt", getPtt, {}, {"PTT"}},
    {'T', "set_ptt", setPtt, {Arg::Ptt}, {}},
    {0, "chk_vfo", chkVfo, {}, {"ChkVFO"}},
    {0, "dump_state", dumpStateText, {}, {}},
    {0, "get_powerstat", getPowerstat, {}, {"Power Status"}},
    {0, "set_powerstat", setPowerstat, {Arg::PowerStatus}, {}},
    {0, "get_lock_mode", getLockMode, {}, {"Locked"}, 0, 0, true},
    {0, "set_vfo_opt", setVfoOpt, {Arg::Bit}, {}},
    {'x', "get_split_mode", getSplitMode, {}, {"TX Mode", "TX Passband"}, kModeB | kWidthB, kModeB | kWidthB},
    {'X', "set_split_mode", setSplitMode, {Arg::ModeName, Arg::Passband}, {}},
    // get_level's and get_func's value has no label in the extended form.
    {'l', "get_level", getLevel, {Arg::Level}, {""}, 0, 0, false, true},
    {'L', "set_level", setLevel, {Arg::Level, Arg::Real}, {}},
    {'u', "get_func", getFunc, {Arg::Func}, {""}, 0, 0, false, true},
    {'U', "set_func", setFunc, {Arg::Func, Arg::Integer}, {}},
    // RIT and XIT share the K3's one offset; the IF answer has it and whether each is on.
    {'j', "get_rit", getRit, {}, {"RIT"}, kIf, kIf},
    {'J', "set_rit", setRit, {Arg::Offset}, {}},
    {'z', "get_xit", getXit, {}, {"XIT"}, kIf, kIf},
    {'Z', "set_xit", setXit, {Arg::Offset}, {}},
    // The split is in the IF answer; VFO B's frequency and mode in the FB and MD$ answers.
    {0,
     "get_vfo_info",
     getVfoInfo,
     {Arg::Vfo},
     {"Freq", "Mode", "Width", "Split", "SatMode"},
     kIf | kWidth,
     kVfos},
    {0, "get_rig_info", getRigInfo, {}, {}, kVfos, kVfos},
    {'_', "get_info", getInfo, {}, {"Info"}},
    {'1', "dump_caps", dumpCapsText, {}, {}, 0, 0, true},
    {'q', "quit", quit, {}, {}},
    {'Q', "quit", quit, {}, {}},
};

} // namespace

bool readArgument(Arg kind, const QByteArray &text, Vfo selected, Value &value)
{
    bool ok = false;
    switch (kind) {
    case Arg::None:
        return false;
    case Arg::Hz:
        value.number = hzOf(text);
        return value.number >= 0;
    case Arg::ModeName:
        value.mode = modeByName(text);
        return value.mode != nullptr;
    case Arg::Passband:
        value.number = text.toLongLong(&ok);
        return ok && value.number >= -1 && value.number <= 99999;
    case Arg::Vfo:
        value.vfo = vfoByName(text);
        if (value.vfo == Vfo::Current)
            value.vfo = selected;
        return value.vfo != Vfo::None;
    case Arg::Bit:
        value.number = text == "1";
        return text == "0" || text == "1";
    case Arg::Ptt:
        value.number = text.toInt(&ok);
        return ok && value.number >= 0 && value.number <= 3;
    case Arg::PowerStatus:
        value.number = text.toInt(&ok);
        return ok && (value.number == 0 || value.number == 1 || value.number == 2 || value.number == 4);
    case Arg::Level:
        value.level = levelByName(text);
        value.reading = value.level ? unsigned(value.level->reading) : 0u;
        return value.level != nullptr;
    case Arg::Func:
        value.func = funcByName(text);
        value.reading = value.func ? unsigned(value.func->reading) : 0u;
        return value.func != nullptr;
    case Arg::Real:
        value.real = text.toDouble(&ok);
        return ok && std::isfinite(value.real);
    case Arg::Integer:
        value.number = text.toLongLong(&ok);
        return ok;
    case Arg::Offset:
        value.number = text.toLongLong(&ok);
        return ok && value.number >= -kMaxRitHz && value.number <= kMaxRitHz;
    }
    return false;
}

const Command *commandNamed(const QByteArray &token)
{
    for (const Command &c : kCommands) {
        const bool byLetter = token.size() == 1 && c.letter == token[0];
        const bool byName = token.startsWith('\\') && token.mid(1) == c.name;
        if (byLetter || byName)
            return &c;
    }
    return nullptr;
}

int Call::send(const QByteArray &k3Sets) const
{
    if (!backend.sendCat(k3Sets))
        return rigerr::kIo;
    // A refusal before this set was of an earlier one.
    refused = false;
    unsigned readings = 0;
    for (const ExpectedAnswers::Expected &e : ExpectedAnswers::ofAll(k3Sets, nowMs + settleMs)) {
        expected.expect(e);
        readings |= ExpectedAnswers::readingFor(e);
    }
    backend.requestState(readings);
    return rigerr::kOk;
}

} // namespace cat::rigctl
