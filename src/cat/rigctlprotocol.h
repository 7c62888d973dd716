#pragma once

#include "cat/expectedanswers.h"
#include "cat/requestthrottle.h"
#include "cat/rigstate.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <deque>
#include <vector>

namespace cat {

namespace rigctl {
struct Command;
}

// Hamlib's error numbers (rig.h, 4.5) as the protocol carries them: "RPRT -n".
namespace rigerr {
constexpr int kOk = 0;
constexpr int kInvalid = -1;        // RIG_EINVAL: bad or missing argument
constexpr int kNotImplemented = -4; // RIG_ENIMPL: a command this server does not serve
constexpr int kTimeout = -5;        // RIG_ETIMEOUT: the station did not answer in time
constexpr int kIo = -6;             // RIG_EIO: the link is down, nothing was sent
constexpr int kProtocol = -8;       // RIG_EPROTO: the radio's answer has no meaning here
constexpr int kRejected = -9;       // RIG_ERJCTED: the radio refused a command ("?;")
constexpr int kNotAvailable = -11;  // RIG_ENAVAIL: a feature this station does not have
} // namespace rigerr

// The rest of the program as one client connection sees it. Outlives every session.
class RigctlBackend {
public:
    virtual ~RigctlBackend() = default;

    virtual RigState rigState() const = 0;
    // K3 commands for the station's radio, e.g. "FA00014074000;"; false when nothing could be
    // sent (link down).
    virtual bool sendCat(const QByteArray &commands) = 0;
    // Asks the station for fresh IF and FB answers, and the Reading bits in `also`; false when
    // it cannot (link down). When they arrive, the server calls poll() on its sessions.
    virtual bool requestState(unsigned also = 0) = 0;
    // Keys or releases the station as the footswitch does; false when nothing was done.
    virtual bool setPtt(bool on) = 0;
    // The PTT state the operator knows.
    virtual bool pttOn() const = 0;
    // The station's radio power as the station last said: 1 on, 0 off, -1 not known.
    virtual int powerState() const { return -1; }
    // Asks the station to switch its radio on or off: a Hamlib error number, 0 when asked.
    virtual int setPower(bool on)
    {
        (void)on;
        return rigerr::kNotAvailable;
    }
};

// One client connection of the rigctld protocol as Hamlib 4.5's NET rigctl (rig model 2)
// speaks it: bytes in, answer text out. No socket and no clock of its own: the caller passes
// the time, and calls poll() when the backend's state changed or deadline() has come.
class RigctlSession {
public:
    struct Limits {
        // A read the held state cannot answer waits this long for the station, then answers
        // RPRT -5. Hamlib's client gives up after 10 s.
        int answerWaitMs = 3000;
        // After a set, reads wait up to this long for the radio to show it, then answer
        // whatever it shows (it may have refused the value).
        int settleMs = 1500;
    };

    // Longest line taken; a longer one is answered RPRT -1 and dropped up to its end.
    static constexpr int kMaxLine = 4096;
    // Input held while a read waits; beyond it the held input is dropped (one RPRT -1).
    static constexpr int kMaxQueued = 16 * 1024;
    // Answers made per feed() or poll(): the lines after wait in the input (see backlog()).
    static constexpr int kMaxOutput = 16 * 1024;
    // Commands written together on one line ("fmv"); a line of more is refused with RPRT -1.
    static constexpr size_t kMaxCommandsPerLine = 32;

    explicit RigctlSession(RigctlBackend &backend) : RigctlSession(backend, Limits{}) {}
    RigctlSession(RigctlBackend &backend, Limits limits);
    // Releases a PTT this connection keyed and did not release: the client went away.
    ~RigctlSession();

    RigctlSession(const RigctlSession &) = delete;
    RigctlSession &operator=(const RigctlSession &) = delete;

    // Takes bytes as they come from the client; returns the answers that are ready now.
    QByteArray feed(const QByteArray &bytes, qint64 nowMs);
    // Answers a waiting read if it can be answered (or has timed out), then the lines queued
    // behind it.
    QByteArray poll(qint64 nowMs);
    // The radio answered "?;": a read waiting on it answers RPRT -9 at once, as does the next
    // read after a set of this connection the radio has yet to show. Then the lines behind it.
    QByteArray refused(qint64 nowMs);

    // A read is waiting; deadline() is when poll() must be called at the latest (-1: none).
    bool waiting() const { return m_held.has; }
    // The Reading bits the waiting read asked the station for.
    unsigned waitingFor() const { return m_held.has ? m_askedAlso : 0; }
    qint64 deadline() const;
    // The client sent "q": write the last answer, then close the connection.
    bool finished() const { return m_finished; }
    // The client sent a line that opens an HTTP request: nothing of it acted; close at once.
    bool refusedHttp() const { return m_refusedHttp; }
    // Lines read and not yet answered because kMaxOutput was reached: poll() once the client
    // has read what it was sent.
    bool backlog() const;
    // Bytes held from the client, answered or not: bounded by kMaxLine and kMaxQueued.
    int bufferedBytes() const { return static_cast<int>(m_in.size()); }
    bool keyedPtt() const { return m_keyed; }

    // The answer to "\dump_state".
    static QByteArray dumpState();
    // The answer to "\dump_caps", without its "RPRT 0".
    static QByteArray dumpCaps();

private:
    struct Request {
        bool has = false;
        const rigctl::Command *command = nullptr; // nullptr: unknown
        QByteArray token;                         // the command as sent, for the echo of an unknown one
        QList<QByteArray> args;
        bool extended = false;
        char separator = '\n';
    };

    void run(qint64 nowMs, QByteArray &out);
    // The requests of one line: one, or several short ones written together ("fmv").
    std::vector<Request> parse(const QByteArray &line) const;
    // Checks a request's arguments, holds a read until it can be answered, and runs the
    // command's handler. False when the request must wait; otherwise its answer is in out.
    bool execute(const Request &r, qint64 nowMs, QByteArray &out);

    RigctlBackend &m_backend;
    Limits m_limits;
    QByteArray m_in;
    bool m_discarding = false; // dropping the rest of an overlong line
    bool m_overflowed = false; // queued input was dropped while a read waited
    bool m_finished = false;
    bool m_refusedHttp = false;
    bool m_keyed = false;
    bool m_vfoB = false;           // "V VFOB": f and F address VFO B for this connection
    std::deque<Request> m_pending; // the rest of a line of several commands
    Request m_held;
    qint64 m_heldSince = 0;
    RequestThrottle m_asked{RequestThrottle::kOnce}; // what the held read asked the station for
    unsigned m_askedAlso = 0;
    ExpectedAnswers m_expected; // this connection's sets the radio has yet to show
    bool m_refused = false;     // the radio refused while this connection waited on it
};

} // namespace cat
