#pragma once

#include "cat/expectedanswers.h"
#include "cat/rigctlprotocol.h"
#include "cat/rigctltables.h"
#include "cat/rigstate.h"

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <initializer_list>

// The rigctld protocol's commands as a session serves them: one row each, with its handler, the
// kinds of its arguments and the labels of its values, as Hamlib's own command table has them.
namespace cat::rigctl {

enum class Vfo { None, A, B, Current };

// What an argument must read as; a request with one that does not is answered RPRT -1 before
// its handler runs.
enum class Arg {
    None,
    Hz,          // a frequency the K3 takes: 1 to 99999999999, rounded to the Hz
    ModeName,    // a mode of the mode table
    Passband,    // Hz, 1 to 99999; 0 and -1 keep the filter
    Vfo,         // VFOA/Main, VFOB/Sub, currVFO (the one selected)
    Bit,         // "0" or "1"
    Ptt,         // 0 off; 1 on, 2 on (mic), 3 on (data)
    PowerStatus, // Hamlib's 0 off, 1 on, 2 standby, 4 operate
    Level,       // a level of the level table
    Func,        // a function of the function table
    Real,        // any finite number
    Integer,     // any whole number
    Offset,      // an RIT or XIT offset, Hz: -9999 to 9999
};

// An argument as read by its kind.
struct Value {
    qint64 number = 0;
    double real = 0;
    const Mode *mode = nullptr;
    const Level *level = nullptr;
    const Func *func = nullptr;
    unsigned reading = 0; // a level's or function's Reading bit
    Vfo vfo = Vfo::None;
};

// Reads `text` as `kind` into value; false when it is not one. "currVFO" reads as `selected`.
bool readArgument(Arg kind, const QByteArray &text, Vfo selected, Value &value);

// The answers a read is made of, beside the Reading bits (kModeB, kMeter).
enum Answers : unsigned {
    kIf = 1u << 20, // the IF answer: VFO A's frequency and mode, the split, the RIT and XIT
    kFb = 1u << 21, // the FB answer: VFO B's frequency
};

struct Call;

struct Command {
    char letter;      // 0: reached by its long name only
    const char *name; // after "\", and the echo of the extended form
    void (*run)(Call &);
    std::array<Arg, 2> args;            // Arg::None past the last
    std::array<const char *, 5> labels; // the values' in the extended form; "" for none
    // A read's answers (Answers and Reading bits) as it addresses VFO A or VFO B; 0 for a
    // command that answers without the held state.
    unsigned readsOnA = 0, readsOnB = 0;
    // rigctld ends a plain answer with "RPRT 0" after the values too (commands it declares
    // without output arguments, e.g. get_lock_mode and dump_caps).
    bool rprtAfterValues = false;
    // A read of the level or function its first argument names, and of that one's reading.
    bool readsNamed = false;

    int arity() const { return args[0] == Arg::None ? 0 : args[1] == Arg::None ? 1 : 2; }
};

// The command a token names ("f", "\get_freq"); nullptr when none.
const Command *commandNamed(const QByteArray &token);

// Plain form: a get's values one a line (then "RPRT 0" for the few commands rigctld ends so),
// or "RPRT n" for a set or a failure. Extended form: the command echoed, "Label: value" lines
// (a value alone where rigctld gives no label), always "RPRT n"; the separator between lines.
// Without a command the values have no labels.
void reply(QByteArray &out, bool extended, char separator, const QByteArray &echo, int code,
           const Command *command = nullptr, std::initializer_list<QByteArray> values = {});

// One request on its way through its handler: its arguments, the held state a read answers
// from, where the answer goes, and the parts of its session a handler may change.
struct Call {
    const Command &command;
    bool extended;
    char separator;
    const QByteArray &echo;
    QByteArray &out;

    RigctlBackend &backend;
    ExpectedAnswers &expected; // the sets of this session the radio has yet to show
    bool &refused;             // the radio refused while this session waited on it
    bool &vfoB;                // "V VFOB": f and F address VFO B for this connection
    bool &keyed;
    bool &finished;
    qint64 nowMs;
    int settleMs;

    std::array<Value, 2> args{};
    Vfo vfo = Vfo::None; // the VFO it addresses: its VFO argument, or the one selected
    RigState state{};    // a read's: known as far as the read needs

    void answer(int code, std::initializer_list<QByteArray> values = {}) const
    {
        reply(out, extended, separator, echo, code, &command, values);
    }
    void answer(std::initializer_list<QByteArray> values) const { answer(rigerr::kOk, values); }
    // Sends K3 sets ("MD2;BW0240;"); until the radio shows them (or for settleMs) this
    // session's reads wait.
    int send(const QByteArray &k3Sets) const;
};

// The handlers of levels, functions, RIT and XIT (rigctllevels.cpp).
void getLevel(Call &c);
void setLevel(Call &c);
void getFunc(Call &c);
void setFunc(Call &c);
void getRit(Call &c);
void setRit(Call &c);
void getXit(Call &c);
void setXit(Call &c);

} // namespace cat::rigctl
