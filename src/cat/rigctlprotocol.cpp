#include "cat/rigctlprotocol.h"

#include "cat/rigctltables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace cat {

namespace {

using namespace rigctl;

// Punctuation that starts the extended form; "\" starts a long name, "#" a comment, "_" is a
// command of its own.
bool startsExtended(char c)
{
    return c != 0 && std::strchr("+;|,/!*.:@=$%&~^?[]{}<>'\"`", c) != nullptr;
}

enum class Vfo { None, A, B, Current };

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

// A line ends at "\n" or "\r", as rigctld reads it; "\r\n" leaves an empty line, which asks nothing.
qsizetype lineEnd(const QByteArray &bytes, qsizetype from)
{
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    const char *at = std::find_if(begin + from, end, [](char c) { return c == '\n' || c == '\r'; });
    return at == end ? -1 : at - begin;
}

QByteArray hz11(qint64 hz)
{
    return QByteArray::number(hz).rightJustified(11, '0');
}

using Values = std::initializer_list<std::pair<const char *, QByteArray>>;

// Plain form: a get's values one a line (then "RPRT 0" for the few commands rigctld ends so),
// or "RPRT n" for a set or a failure. Extended form: the command echoed, "Label: value" lines
// (a value alone where rigctld gives no label), always "RPRT n"; the separator between lines.
void reply(QByteArray &out, bool extended, char separator, const QByteArray &echo, int code,
           Values values = {}, bool rprtAfterValues = false)
{
    if (!extended) {
        if (code != rigerr::kOk || values.size() == 0 || rprtAfterValues) {
            if (code == rigerr::kOk)
                for (const auto &v : values)
                    out += v.second + '\n';
            out += "RPRT " + QByteArray::number(code) + '\n';
        } else {
            for (const auto &v : values)
                out += v.second + '\n';
        }
        return;
    }
    out += echo + separator;
    if (code == rigerr::kOk)
        for (const auto &v : values)
            out += (*v.first ? QByteArray(v.first) + ": " : QByteArray()) + v.second + separator;
    out += "RPRT " + QByteArray::number(code) + '\n';
}

// The echo of the extended form: the long name, then the arguments as sent.
QByteArray echoOf(const QByteArray &name, const QList<QByteArray> &args)
{
    QByteArray echo = name + ':';
    if (!args.isEmpty())
        echo += ' ' + args.join(' ');
    return echo;
}

// Several commands written together on one line ("fmv") are short letters only.
bool compoundWord(const QByteArray &word)
{
    if (word.size() < 2)
        return false;
    for (char c : word)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') ||
            rigctl::commandIndex(QByteArray(1, c)) < 0)
            return false;
    return true;
}

// Hamlib's "get_info" text for this rig.
const QByteArray kInfo = "K3 at the remote station";

} // namespace

RigctlSession::RigctlSession(RigctlBackend &backend, Limits limits) : m_backend(backend), m_limits(limits) {}

RigctlSession::~RigctlSession()
{
    if (m_keyed)
        m_backend.setPtt(false);
}

QByteArray RigctlSession::dumpState()
{
    return rigctl::dumpState();
}

QByteArray RigctlSession::dumpCaps()
{
    return rigctl::dumpCaps();
}

qint64 RigctlSession::deadline() const
{
    if (!m_held.has)
        return -1;
    return m_expected.earliestUntil(m_heldSince + m_limits.answerWaitMs);
}

QByteArray RigctlSession::feed(const QByteArray &bytes, qint64 nowMs)
{
    if (m_finished)
        return {};
    qsizetype from = 0;
    if (m_discarding) {
        const qsizetype end = lineEnd(bytes, 0);
        from = end < 0 ? bytes.size() : end + 1;
        m_discarding = end < 0;
    }
    m_in.append(bytes.constData() + from, bytes.size() - from);
    QByteArray out;
    run(nowMs, out);
    if (m_in.size() > kMaxQueued) {
        // Only a waiting read lets input pile up: a client that sends this much meanwhile
        // loses it, and hears so once.
        m_discarding = !m_in.endsWith('\n') && !m_in.endsWith('\r');
        m_in.clear();
        m_overflowed = true;
    }
    return out;
}

QByteArray RigctlSession::poll(qint64 nowMs)
{
    QByteArray out;
    if (!m_finished)
        run(nowMs, out);
    return out;
}

void RigctlSession::run(qint64 nowMs, QByteArray &out)
{
    if (m_held.has) {
        if (!execute(m_held, nowMs, out))
            return;
        m_held = Request{};
    }
    if (m_overflowed) {
        out += "RPRT -1\n";
        m_overflowed = false;
    }
    qsizetype pos = 0;
    while (!m_finished) {
        if (!m_pending.empty()) {
            const Request r = m_pending.front();
            m_pending.pop_front();
            m_heldSince = nowMs;
            m_asked.reset();
            if (!execute(r, nowMs, out)) {
                m_held = r;
                break;
            }
            continue;
        }
        const qsizetype end = lineEnd(m_in, pos);
        if (end < 0) {
            if (m_in.size() - pos > kMaxLine) {
                out += "RPRT -1\n";
                pos = m_in.size();
                m_discarding = true;
            }
            break;
        }
        const QByteArray line = m_in.mid(pos, end - pos);
        pos = end + 1;
        if (line.size() > kMaxLine) {
            out += "RPRT -1\n";
            continue;
        }
        for (Request &r : parse(line))
            m_pending.push_back(std::move(r));
    }
    if (m_finished) {
        m_in.clear();
        m_pending.clear();
    } else
        m_in.remove(0, pos);
}

std::vector<RigctlSession::Request> RigctlSession::parse(const QByteArray &line) const
{
    Request r;
    QByteArray rest = line.trimmed();
    if (rest.isEmpty() || rest.startsWith('#'))
        return {}; // blank lines and comments ask nothing
    r.has = true;
    if (startsExtended(rest[0])) {
        r.extended = true;
        r.separator = rest[0] == '+' ? '\n' : rest[0];
        rest = rest.mid(1).trimmed();
    }
    const QList<QByteArray> words = rest.simplified().split(' ');
    const QByteArray first = words.value(0);
    if (!compoundWord(first)) {
        r.token = first;
        r.args = words.mid(1);
        r.command = rigctl::commandIndex(r.token);
        return {r};
    }
    // As rigctld reads them: each letter a command taking its arguments in turn from the
    // words that follow, the last one any left over; the extended form is the first one's.
    std::vector<Request> all;
    qsizetype word = 1;
    for (qsizetype i = 0; i < first.size(); ++i) {
        Request one = i == 0 ? r : Request{true};
        one.token = first.mid(i, 1);
        one.command = rigctl::commandIndex(one.token);
        const bool last = i == first.size() - 1;
        const qsizetype take =
            last ? words.size() - word
                 : std::min<qsizetype>(rigctl::command(one.command).args, words.size() - word);
        one.args = words.mid(word, take);
        word += take;
        all.push_back(one);
    }
    return all;
}

bool RigctlSession::execute(const Request &r, qint64 nowMs, QByteArray &out)
{
    const Command *c = r.command >= 0 ? &rigctl::command(r.command) : nullptr;
    const QByteArray name = c ? QByteArray(c->name) : (r.token.startsWith('\\') ? r.token.mid(1) : r.token);
    const QByteArray echo = echoOf(name, r.args);
    auto answer = [&](int code, Values values = {}) {
        reply(out, r.extended, r.separator, echo, code, values, c && c->rprtAfterValues);
    };

    if (!c) {
        if (r.token.isEmpty())
            out += "RPRT " + QByteArray::number(rigerr::kNotImplemented) + '\n'; // nothing to echo
        else
            answer(rigerr::kNotImplemented);
        return true;
    }
    if (r.args.size() != c->args) {
        answer(rigerr::kInvalid);
        return true;
    }
    switch (c->cmd) {
    case Quit:
        out += "RPRT 0\n";
        m_finished = true;
        return true;
    case ChkVfo:
        // Answered 0: the client then sends no VFO argument with any command.
        out += r.extended ? "ChkVFO: 0\n" : "0\n";
        return true;
    case DumpState:
        if (r.extended)
            out += name + ':' + r.separator + dumpState() + "RPRT 0\n";
        else
            out += dumpState();
        return true;
    case DumpCaps:
        if (r.extended)
            out += name + ':' + r.separator;
        out += rigctl::dumpCaps() + "RPRT 0\n";
        return true;
    case GetPowerstat:
        answer(rigerr::kOk, {{"Power Status", "1"}});
        return true;
    case SetPowerstat: {
        // Hamlib's 0 off, 1 on, 2 standby, 4 operate: the radio is on and stays on, since
        // nothing at the station could switch it back on.
        bool ok = false;
        const int status = r.args[0].toInt(&ok);
        if (!ok || (status != 0 && status != 1 && status != 2 && status != 4))
            answer(rigerr::kInvalid);
        else
            answer(status == 1 || status == 4 ? rigerr::kOk : rigerr::kNotAvailable);
        return true;
    }
    case GetInfo:
        answer(rigerr::kOk, {{"Info", kInfo}});
        return true;
    case GetLevel:
        // The S-meter only, as the dump says; rigctld refuses a level the rig lacks with -1.
        if (r.args[0] != "STRENGTH") {
            answer(rigerr::kInvalid);
            return true;
        }
        return read(r, nowMs, out);
    case GetVfoInfo:
        if (vfoByName(r.args[0]) == Vfo::None) {
            answer(rigerr::kInvalid);
            return true;
        }
        return read(r, nowMs, out);
    case GetSplitMode:
    case GetRigInfo:
        return read(r, nowMs, out);
    case GetLockMode:
        // Hamlib 4.5 asks before every set_mode; nothing is ever locked here.
        answer(rigerr::kOk, {{"Locked", "0"}});
        return true;
    case GetVfo:
        answer(rigerr::kOk, {{"VFO", m_vfoB ? "VFOB" : "VFOA"}});
        return true;
    case GetPtt:
        answer(rigerr::kOk, {{"PTT", m_backend.pttOn() ? "1" : "0"}});
        return true;
    case GetFreq:
    case GetMode:
    case GetSplitVfo:
    case GetSplitFreq:
        return read(r, nowMs, out);
    case SetFreq:
    case SetMode:
    case SetVfo:
    case SetSplitVfo:
    case SetSplitFreq:
    case SetSplitMode:
    case SetPtt:
    case SetVfoOpt:
        answer(set(r, nowMs));
        return true;
    }
    return true;
}

bool RigctlSession::read(const Request &r, qint64 nowMs, QByteArray &out)
{
    const Cmd cmd = rigctl::command(r.command).cmd;
    const RigState s = m_backend.rigState();

    // A set of this connection holds reads until the radio shows it, or for settleMs.
    m_expected.dropRunOut(nowMs);
    m_expected.dropShown(s);
    if (!m_expected.empty())
        return false;

    const QByteArray echo = echoOf(rigctl::command(r.command).name, r.args);
    auto respond = [&](int code, Values values = {}) {
        reply(out, r.extended, r.separator, echo, code, values);
        return true;
    };

    // What the answer is made of: the IF answer, the FB answer, VFO B's mode, the S-meter.
    bool needIf = false, needFb = false;
    unsigned also = 0;
    Vfo vfo = m_vfoB ? Vfo::B : Vfo::A;
    switch (cmd) {
    case GetFreq:
        (m_vfoB ? needFb : needIf) = true;
        break;
    case GetSplitFreq:
        needFb = true;
        break;
    case GetSplitMode:
        also = kModeB;
        break;
    case GetLevel:
        also = kMeter;
        break;
    case GetVfoInfo:
        if (vfoByName(r.args[0]) != Vfo::Current)
            vfo = vfoByName(r.args[0]);
        needIf = true; // the split
        needFb = vfo == Vfo::B;
        also = vfo == Vfo::B ? kModeB : 0;
        break;
    case GetRigInfo:
        needIf = needFb = true;
        also = kModeB;
        break;
    default:
        needIf = true;
        break;
    }
    const bool known = (!needIf || s.ifKnown) && (!needFb || s.fbKnown) &&
                       (!(also & kModeB) || s.modeBKnown) && (!(also & kMeter) || s.meterKnown);
    if (!known) {
        if (m_asked.due(also, nowMs)) {
            m_asked.asked(RequestThrottle::kIfFb | also, nowMs);
            m_askedAlso = also;
            if (!m_backend.requestState(also))
                return respond(rigerr::kIo);
        }
        if (nowMs - m_heldSince >= m_limits.answerWaitMs)
            return respond(rigerr::kTimeout);
        return false;
    }

    const Mode *modeA = modeByDigit(s.modeDigit);
    const Mode *modeB = modeByDigit(s.modeBDigit);
    switch (cmd) {
    case GetFreq:
        return respond(rigerr::kOk, {{"Frequency", QByteArray::number(m_vfoB ? s.vfoB : s.vfoA)}});
    case GetSplitFreq:
        return respond(rigerr::kOk, {{"TX Frequency", QByteArray::number(s.vfoB)}});
    case GetMode: {
        const Mode *m = modeByDigit(s.modeDigit);
        if (!m)
            return respond(rigerr::kProtocol);
        return respond(rigerr::kOk, {{"Mode", m->name}, {"Passband", QByteArray::number(m->normal)}});
    }
    case GetSplitVfo:
        return respond(rigerr::kOk, {{"Split", s.split ? "1" : "0"}, {"TX VFO", s.split ? "VFOB" : "VFOA"}});
    case GetSplitMode:
        if (!modeB)
            return respond(rigerr::kProtocol);
        return respond(rigerr::kOk,
                       {{"TX Mode", modeB->name}, {"TX Passband", QByteArray::number(modeB->normal)}});
    case GetLevel:
        return respond(rigerr::kOk, {{"", QByteArray::number(rigctl::strengthDb(s.meter))}});
    case GetVfoInfo: {
        const Mode *m = vfo == Vfo::B ? modeB : modeA;
        if (!m)
            return respond(rigerr::kProtocol);
        return respond(rigerr::kOk, {{"Freq", QByteArray::number(vfo == Vfo::B ? s.vfoB : s.vfoA)},
                                     {"Mode", m->name},
                                     {"Width", QByteArray::number(m->normal)},
                                     {"Split", s.split ? "1" : "0"},
                                     {"SatMode", "0"}});
    }
    case GetRigInfo: {
        if (!modeA || !modeB)
            return respond(rigerr::kProtocol);
        // Hamlib's lines, its CRC-32 of them, and the empty line rigctld prints after.
        auto vfoLine = [&](const char *which, qint64 hz, const Mode *m, bool rx, bool tx) {
            return QByteArray("VFO=") + which + " Freq=" + QByteArray::number(hz) + " Mode=" + m->name +
                   " Width=" + QByteArray::number(m->normal) + " RX=" + (rx ? "1" : "0") +
                   " TX=" + (tx ? "1" : "0") + '\n';
        };
        QByteArray info = vfoLine("Main", s.vfoA, modeA, true, !s.split) +
                          vfoLine("Sub", s.vfoB, modeB, false, s.split) + "Split=" + (s.split ? "1" : "0") +
                          " SatMode=0\nRig=K3\nApp=Hamlib\nVersion=20210506 1.0.0\n";
        info += "CRC=0x" + QByteArray::number(rigctl::crc32(info), 16).rightJustified(8, '0') + "\n\n";
        if (r.extended)
            out += echo + r.separator;
        out += info;
        if (r.extended)
            out += "RPRT 0\n";
        return true;
    }
    default:
        return true;
    }
}

int RigctlSession::set(const Request &r, qint64 nowMs)
{
    const QList<QByteArray> &a = r.args;
    // Until the radio shows a set, or for settleMs, this connection's reads of it wait.
    auto send = [&](const QByteArray &k3) {
        if (!m_backend.sendCat(k3))
            return rigerr::kIo;
        const std::optional<ExpectedAnswers::Expected> e = ExpectedAnswers::of(k3, nowMs + m_limits.settleMs);
        if (e)
            m_expected.expect(*e);
        m_backend.requestState(e ? ExpectedAnswers::readingFor(e->field) : 0);
        return rigerr::kOk;
    };

    switch (rigctl::command(r.command).cmd) {
    case SetFreq:
    case SetSplitFreq: {
        const qint64 hz = hzOf(a[0]);
        if (hz < 0)
            return rigerr::kInvalid;
        const bool b = rigctl::command(r.command).cmd == SetSplitFreq || m_vfoB;
        return send((b ? "FB" : "FA") + hz11(hz) + ';');
    }
    case SetMode: {
        const Mode *m = modeByName(a[0]);
        bool ok = false;
        a[1].toLongLong(&ok); // the pass-band: any number, the radio keeps its filter
        if (!m || !ok)
            return rigerr::kInvalid;
        return send("MD" + QByteArray::number(m->digit) + ';');
    }
    case SetSplitMode: {
        // VFO B's mode, which the K3 transmits on in split; the pass-band as for set_mode.
        const Mode *m = modeByName(a[0]);
        bool ok = false;
        a[1].toLongLong(&ok);
        if (!m || !ok)
            return rigerr::kInvalid;
        return send("MD$" + QByteArray::number(m->digit) + ';');
    }
    case SetVfo: {
        const Vfo v = vfoByName(a[0]);
        if (v == Vfo::None)
            return rigerr::kInvalid;
        if (v != Vfo::Current)
            m_vfoB = v == Vfo::B;
        return rigerr::kOk;
    }
    case SetSplitVfo: {
        Vfo tx = vfoByName(a[1]);
        if (tx == Vfo::Current)
            tx = m_vfoB ? Vfo::B : Vfo::A;
        if (tx == Vfo::None || (a[0] != "0" && a[0] != "1"))
            return rigerr::kInvalid;
        if (a[0] == "1") {
            // The K3 splits one way only: receive on A, transmit on B.
            if (tx != Vfo::B)
                return rigerr::kInvalid;
            return send("FT1;");
        }
        return send("FR0;");
    }
    case SetPtt: {
        bool ok = false;
        const int ptt = a[0].toInt(&ok);
        if (!ok || ptt < 0 || ptt > 3)
            return rigerr::kInvalid; // 0 off; 1 on, 2 on (mic), 3 on (data)
        if (!m_backend.setPtt(ptt != 0))
            return rigerr::kIo;
        m_keyed = ptt != 0;
        return rigerr::kOk;
    }
    case SetVfoOpt:
        if (a[0] == "0")
            return rigerr::kOk;
        return a[0] == "1" ? rigerr::kNotImplemented : rigerr::kInvalid;
    default:
        return rigerr::kNotImplemented;
    }
}

} // namespace cat
