#include "cat/rigctlprotocol.h"

#include "cat/rigctlcommands.h"
#include "cat/rigctltables.h"

#include <algorithm>
#include <cstring>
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

// A line ends at "\n" or "\r", as rigctld reads it; "\r\n" leaves an empty line, which asks nothing.
qsizetype lineEnd(const QByteArray &bytes, qsizetype from)
{
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    const char *at = std::find_if(begin + from, end, [](char c) { return c == '\n' || c == '\r'; });
    return at == end ? -1 : at - begin;
}

// A browser's request: a web page must not reach the radio by posting to this port.
bool opensHttp(const QByteArray &line)
{
    static const char *const kOpenings[] = {"GET ", "POST ", "PUT ", "HEAD ", "OPTIONS "};
    for (const char *opening : kOpenings)
        if (line.startsWith(opening))
            return true;
    return line.trimmed().toLower().startsWith("host:");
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
            !commandNamed(QByteArray(1, c)))
            return false;
    return true;
}

} // namespace

void rigctl::reply(QByteArray &out, bool extended, char separator, const QByteArray &echo, int code,
                   const Command *command, std::initializer_list<QByteArray> values)
{
    const bool rprtAfterValues = command && command->rprtAfterValues;
    if (!extended) {
        if (code == rigerr::kOk)
            for (const QByteArray &v : values)
                out += v + '\n';
        if (code != rigerr::kOk || values.size() == 0 || rprtAfterValues)
            out += "RPRT " + QByteArray::number(code) + '\n';
        return;
    }
    out += echo + separator;
    if (code == rigerr::kOk) {
        size_t i = 0;
        for (const QByteArray &v : values) {
            const char *label = command && i < command->labels.size() ? command->labels[i++] : nullptr;
            out += (label && *label ? QByteArray(label) + ": " : QByteArray()) + v + separator;
        }
    }
    out += "RPRT " + QByteArray::number(code) + '\n';
}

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

bool RigctlSession::backlog() const
{
    return !m_finished && !m_held.has && (!m_pending.empty() || lineEnd(m_in, 0) >= 0);
}

QByteArray RigctlSession::poll(qint64 nowMs)
{
    QByteArray out;
    if (!m_finished)
        run(nowMs, out);
    return out;
}

QByteArray RigctlSession::refused(qint64 nowMs)
{
    QByteArray out;
    if (m_finished || (!m_held.has && m_expected.empty()))
        return out; // nothing of this connection was on its way to the radio
    m_expected.clear();
    m_refused = true;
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
        // A client that asks for more than it reads gets the rest once it has read this.
        if (out.size() >= kMaxOutput)
            break;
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
        if (opensHttp(line)) {
            // Nothing on this connection acts, the lines already read included.
            m_finished = true;
            m_refusedHttp = true;
            break;
        }
        std::vector<Request> requests = parse(line);
        if (requests.size() > kMaxCommandsPerLine) {
            out += "RPRT -1\n";
            continue;
        }
        for (Request &r : requests)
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
        r.command = commandNamed(r.token);
        return {r};
    }
    // As rigctld reads them: each letter a command taking its arguments in turn from the
    // words that follow, the last one any left over; the extended form is the first one's.
    std::vector<Request> all;
    qsizetype word = 1;
    for (qsizetype i = 0; i < first.size(); ++i) {
        Request one = i == 0 ? r : Request{};
        one.has = true;
        one.token = first.mid(i, 1);
        one.command = commandNamed(one.token);
        const bool last = i == first.size() - 1;
        const qsizetype take =
            last ? words.size() - word : std::min<qsizetype>(one.command->arity(), words.size() - word);
        one.args = words.mid(word, take);
        word += take;
        all.push_back(one);
    }
    return all;
}

bool RigctlSession::execute(const Request &r, qint64 nowMs, QByteArray &out)
{
    const Command *c = r.command;
    const QByteArray name = c ? QByteArray(c->name) : (r.token.startsWith('\\') ? r.token.mid(1) : r.token);
    const QByteArray echo = echoOf(name, r.args);
    if (!c) {
        if (r.token.isEmpty())
            out += "RPRT " + QByteArray::number(rigerr::kNotImplemented) + '\n'; // nothing to echo
        else
            reply(out, r.extended, r.separator, echo, rigerr::kNotImplemented);
        return true;
    }

    Call call{*c,        r.extended, r.separator, echo,       out,   m_backend,        m_expected,
              m_refused, m_vfoB,     m_keyed,     m_finished, nowMs, m_limits.settleMs};
    call.vfo = m_vfoB ? Vfo::B : Vfo::A;
    bool valid = r.args.size() == c->arity();
    for (int i = 0; valid && i < c->arity(); ++i)
        valid = readArgument(c->args[i], r.args[i], call.vfo, call.args[i]);
    if (!valid) {
        call.answer(rigerr::kInvalid);
        return true;
    }
    for (int i = 0; i < c->arity(); ++i)
        if (c->args[i] == Arg::Vfo) {
            call.vfo = call.args[i].vfo;
            break;
        }

    // A read answers from the held state once it knows what the read is made of.
    unsigned reads = call.vfo == Vfo::B ? c->readsOnB : c->readsOnA;
    if (c->readsNamed)
        reads |= call.args[0].reading;
    if (reads) {
        if (m_refused) {
            m_refused = false;
            call.answer(rigerr::kRejected);
            return true;
        }
        const RigState s = m_backend.rigState();
        // A set of this connection holds reads until the radio shows it, or for settleMs.
        m_expected.dropRunOut(nowMs);
        m_expected.dropShown(s);
        if (!m_expected.empty())
            return false;
        const unsigned also = reads & kAllReadings;
        const bool known = (!(reads & kIf) || s.ifKnown) && (!(reads & kFb) || s.fbKnown) && s.knows(also);
        if (!known) {
            if (m_asked.due(also, nowMs)) {
                m_asked.asked(RequestThrottle::kIfFb | also, nowMs);
                m_askedAlso = also;
                if (!m_backend.requestState(also)) {
                    call.answer(rigerr::kIo);
                    return true;
                }
            }
            if (nowMs - m_heldSince >= m_limits.answerWaitMs) {
                call.answer(rigerr::kTimeout);
                return true;
            }
            return false;
        }
        call.state = s;
    }
    c->run(call);
    return true;
}

} // namespace cat
