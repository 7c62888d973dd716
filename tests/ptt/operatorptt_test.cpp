// The operator's one PTT: every source keys through one press and one release, and differs from
// the others only as the table of sources says.
#include "fakes/programrig.h"

#include <gtest/gtest.h>

#include <functional>

namespace colour = form::colour;

namespace {

// An operator linked to its station, with a rig control client connected; the footswitch acts
// on its edges at once.
struct Operator : fakes::ProgramRig {
    // The settings reach ProgramRig's constructor as they stand. The 25000 timeout is the interval
    // the first test expects on the transmit timer for the sources that start it.
    Operator()
        : ProgramRig({{"mode", "0"},
                      {"netmode", "0"},
                      {"FSEnabled", "1"},
                      {"com port", "2"},
                      {"debouncetime", "0"},
                      {"timeout", "25000"}})
    {
        // The link is marked connected before anything presses, because each source's press is
        // expected to send PTTON to the station. The rig control client then connects, so t() and
        // the T commands have a client id to use.
        socket.state = platform::Socket::Connected;
        client = rigctlServer.clientConnects();
        // Every change of the status label appends the form's current status text to statuses. A
        // test can then clear the list and compare the exact texts that one press or one release
        // produced, in order.
        watch = form().lblStatus.subscribe([this] { statuses << form().status(); });
    }
    // What the rig control client reads as the PTT.
    QByteArray t()
    {
        // Sends the get-PTT command and returns whatever the server has queued for this client.
        // The result is the reply text, "0\n" when idle and "1\n" while held.
        rigctlServer.clientSends(client, "t\n");
        return rigctlServer.take(client);
    }

    // Zero until the constructor stores the id the server gave the connecting client.
    int32_t client = 0;
    QStringList statuses;
    form::Subscription watch;
};

// Joins the resource prefix to a file name, so "x.ico" gives ":/icons/x.ico". This is the form the
// window's icon file is compared with.
QString icon(const Operator &, const char *file)
{
    return QStringLiteral(":/icons/") + QLatin1String(file);
}

} // namespace

// timeout and lamp say whether a source starts the transmit timer and turns the DSR lamp red.
// pressTexts and releaseTexts are the status texts expected, in order, for each step.
TEST(OperatorPtt, EachSourceKeysThroughTheOnePressAndDiffersOnlyAsItsRowSays)
{
    struct Case {
        const char *name;
        std::function<void(Operator &)> press, release;
        bool timeout, lamp;
        QStringList pressTexts, releaseTexts;
    } cases[] = {
        {"footswitch",
         [](Operator &op) { op.fs.setDsr(true); },
         [](Operator &op) {
             op.fs.setDsr(false);
             op.clock.advance(10); // the release's debounce
         },
         true,
         true,
         {"PTTON sent to station"},
         {"PTTOFF sent to station"}},
        {"button",
         [](Operator &op) { op.program().pttMouseDown(); },
         [](Operator &op) { op.program().pttMouseUp(); },
         false,
         false,
         {"screen PTT pressed", "PTTON sent to station"},
         {"screen PTT released", "PTTOFF sent to station"}},
        {"spacebar",
         [](Operator &op) { op.program().spaceKeyDown(); },
         [](Operator &op) { op.program().spaceKeyUp(); },
         false,
         false,
         {"spacebar PTT pressed", "PTTON sent to station"},
         {"spacebar PTT released", "PTTOFF sent to station"}},
        {"rig control client",
         [](Operator &op) {
             // The reply is taken here, and must be RPRT 0, so that the later t() reads only its
             // own answer and not this one.
             op.rigctlServer.clientSends(op.client, "T 1\n");
             EXPECT_EQ(op.rigctlServer.take(op.client), "RPRT 0\n");
         },
         [](Operator &op) {
             op.rigctlServer.clientSends(op.client, "T 0\n");
             EXPECT_EQ(op.rigctlServer.take(op.client), "RPRT 0\n");
         },
         true,
         true,
         {"PTTON sent to station"},
         {"PTTOFF sent to station"}},
    };
    // Each case runs the same press and release checks. The table only changes the statuses, the
    // timer and the lamp.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Operator per case, so the sent list, the statuses and the lamp start idle and
        // one case's hold cannot leak into the next.
        Operator op;
        // The lamp colour before any press. Sources that do not light the lamp must leave it at
        // exactly this value on press and on release.
        const uint32_t idleLamp = op.form().shpDSR.FillColor();
        EXPECT_EQ(op.t(), "0\n");

        // Drops any texts added before the press, so statuses holds only what the press itself
        // produced.
        op.statuses.clear();
        c.press(op);
        // Keep-alives are filtered out, so exactly one PTTON is expected whatever the source.
        EXPECT_EQ(op.sentWithoutKeepAlives(), QStringList{"PTTON"});
        EXPECT_EQ(op.statuses, c.pressTexts);
        EXPECT_EQ(op.form().window.iconFile(), icon(op, "Ostrel.ico"));
        EXPECT_EQ(op.program().transmitTimeout().timer().enabled(), c.timeout);
        // The interval is checked only where the timer is expected to run. 25000 is the timeout
        // setting given in the constructor.
        if (c.timeout) {
            EXPECT_EQ(op.program().transmitTimeout().timer().interval(), 25000);
        }
        EXPECT_EQ(op.form().shpDSR.FillColor(), c.lamp ? colour::kRed : idleLamp);
        EXPECT_EQ(op.t(), "1\n") << "the rig control client reads the one hold";

        op.statuses.clear();
        c.release(op);
        // The release adds PTTOFF after the one PTTON, so the list holds both.
        EXPECT_EQ(op.sentWithoutKeepAlives(), (QStringList{"PTTON", "PTTOFF"}));
        EXPECT_EQ(op.statuses, c.releaseTexts);
        EXPECT_EQ(op.form().window.iconFile(), icon(op, "Ostrel1.ico"));
        EXPECT_FALSE(op.program().transmitTimeout().timer().enabled());
        EXPECT_EQ(op.form().shpDSR.FillColor(), c.lamp ? colour::kGreen : idleLamp);
        EXPECT_EQ(op.t(), "0\n");
        // No source may raise a dialog when the link is connected.
        EXPECT_TRUE(op.dialogs.messages.empty());
    }
}

// Each case holds through two sources at once and then runs one ending. That ending alone must
// drop the PTT the client reads and clear keyed().
TEST(OperatorPtt, TheHoldEndsWithTheLinkTheTimeoutAndTheStationsReleaseWhateverKeyedIt)
{
    struct Case {
        const char *name;
        std::function<void(Operator &)> end;
    } cases[] = {
        {"link closed", [](Operator &op) { op.socket.state = platform::Socket::Closed; }},
        {"transmit timeout", [](Operator &op) { op.clock.advance(25000); }},
        {"dead-man release", [](Operator &op) { op.peerSendsSealed({QStringLiteral("PTTDEADMAN")}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Operator op;
        // The footswitch keys first; the spacebar then presses while the hold is already on.
        op.fs.setDsr(true);
        op.program().spaceKeyDown(); // the timeout counts from the footswitch's press
        ASSERT_EQ(op.t(), "1\n");
        // The spacebar is never released, yet the one ending is expected to end the whole hold.
        c.end(op);
        EXPECT_EQ(op.t(), "0\n");
        EXPECT_FALSE(op.program().operatorPtt().keyed());
    }
}
