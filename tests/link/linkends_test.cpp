// Every way a connection ends takes one path: the station's radio released, the operator's
// hold let go, polling and the heartbeat stopped, at either role.
#include "fakes/programrig.h"
#include "link/linktexts.h"
#include "link/messages.h"

#include <gtest/gtest.h>

#include <functional>

using fakes::ProgramRig;

namespace {

// One way for a connection to end: a name for the failure trace and an action run on a rig whose
// link is up.
struct Cause {
    const char *name;
    std::function<void(ProgramRig &)> end;
};

// The causes both roles share; each end plays its own network role.
std::vector<Cause> causes(bool server)
{
    // Six causes shared by both roles: the peer closing, a socket error, 60 s of virtual time with
    // the fake peer sending nothing, the link's own end call, Exit, and the window closing.
    std::vector<Cause> all{
        {"the other end closed", [](ProgramRig &r) { r.socket.peerCloses(); }},
        {"a network error",
         [](ProgramRig &r) { r.socket.fail(10054, QStringLiteral("Connection reset by peer")); }},
        {"the heartbeat went silent", [](ProgramRig &r) { r.clock.advance(60000); }},
        {"the link's own cause",
         [](ProgramRig &r) { r.program().linkControl().endConnection(link::kThisEndNotSecure); }},
        {"Exit", [](ProgramRig &r) { r.program().buttonClicked(r.form().cmdExit); }},
        {"the window closed", [](ProgramRig &r) { r.program().windowClosing(); }},
    };
    // Each role adds its own button, so each role runs seven causes, each on a rig of its own.
    if (server)
        all.push_back(
            {"Server Shutdown", [](ProgramRig &r) { r.program().buttonClicked(r.form().cmdShutdown); }});
    else
        all.push_back(
            {"Client Disconnect", [](ProgramRig &r) { r.program().buttonClicked(r.form().cmdDisconnect); }});
    return all;
}

} // namespace

// A station that keyed its radio for the peer must unkey it however the link ends, and stop its
// heartbeat check and polling.
TEST(LinkEnds, EveryCauseReleasesTheStationsRadio)
{
    for (const bool server : {true, false}) {
        for (const Cause &c : causes(server)) {
            SCOPED_TRACE(std::string(server ? "server: " : "client: ") + c.name);
            // No transmit timeout: only the link's end may release the radio here.
            ProgramRig st{{"mode", "1"},      {"netmode", server ? "1" : "0"},
                          {"FSEnabled", "1"}, {"com port", "1"},
                          {"timeout", "0"},   {"host", "operator.example"}};
            // A server waits for the peer to connect; a client is told its own connect succeeded.
            if (server)
                st.socket.peerConnects(1);
            else
                st.socket.connected();
            // A sealed PTTON from the peer raises DTR on the station's port, which is checked
            // before the end so a later false means the end dropped it.
            st.peerSendsSealed({"PTTON"});
            ASSERT_TRUE(st.fs.DTREnable());
            c.end(st);
            EXPECT_FALSE(st.fs.DTREnable());
            // The DTR drop must be the last port event, so nothing raises the line again after the
            // end.
            EXPECT_EQ(st.fs.events.last(), QStringLiteral("DTR 0"));
            EXPECT_FALSE(st.program().heartbeat().checkTimer().enabled());
            EXPECT_FALSE(st.program().polling().timer().enabled());
        }
    }
}

// An operator holding PTT through DSR on its port must release the hold, stop polling, clear the
// VFO display and send no more keep-alives, whichever cause ends the link.
TEST(LinkEnds, EveryCauseLetsGoOfTheOperatorsHoldAndStopsItsPolling)
{
    for (const bool server : {false, true}) {
        for (const Cause &c : causes(server)) {
            SCOPED_TRACE(std::string(server ? "server: " : "client: ") + c.name);
            ProgramRig op{{"mode", "0"},     {"netmode", server ? "1" : "0"}, {"FSEnabled", "1"},
                          {"com port", "2"}, {"debouncetime", "0"},           {"poll", "1"},
                          {"timeout", "0"},  {"host", "station.example"}};
            if (server)
                op.socket.peerConnects(1);
            else
                op.socket.connected();
            // A frequency shown beforehand, so the check after the end sees the display cleared
            // rather than never filled.
            op.form().txtVFOA.setText(QStringLiteral("14.074.00"));
            // With no debounce time, DSR up for 10 ms of virtual time is enough for the hold to
            // take effect and polling to start.
            op.fs.setDsr(true);
            op.clock.advance(10);
            ASSERT_TRUE(op.program().pttHold().held());
            ASSERT_TRUE(op.program().polling().timer().enabled());
            c.end(op);
            EXPECT_FALSE(op.program().pttHold().held());
            EXPECT_FALSE(op.program().polling().timer().enabled());
            EXPECT_TRUE(op.form().txtVFOA.text().isEmpty());
            // Counts keep-alives among the sent messages once opened; a count that grows over the
            // next 2 s shows a keep-alive timer still running.
            const auto keepAlives = [&] {
                return op.sentOpened().count(QString(link::messages::kPttKeepAlive));
            };
            const qsizetype before = keepAlives();
            op.clock.advance(2000);
            EXPECT_EQ(keepAlives(), before) << "keep-alives went on after the link's end";
        }
    }
}
