/*
 * Exercises the link's buttons and socket events through ProgramRig, whose fakes record socket
 * calls, dialogs, settings and lamp states. Netmode 0 is the client, which asks for a host and
 * connects out. Netmode 1 is the server, which listens, accepts a peer on its own socket and
 * listens again when that peer leaves. Each case checks the status line, the port and heartbeat
 * lamps, the timers and the socket call log afterwards. The last test runs every way a link can
 * end and checks that a keyed station radio is released while an operator's DTR line is left as it
 * was.
 */
#include "fakes/programrig.h"

#include <gtest/gtest.h>

using fakes::ProgramRig;
using form::Lamp;
using platform::Socket;
namespace colour = form::colour;

TEST(LinkControl, ButtonsOfTheOtherNetworkModeOnlySayModeErrorAndFocusPtt)
{
    struct Case {
        const char *netmode;
        // A pointer to the button handler, called on the rig's LinkControl, so one loop covers the
        // buttons of both modes.
        void (link::LinkControl::*click)();
        const char *text;
    } cases[] = {
        {"0", &link::LinkControl::cmdListen_Click, "Must be in server mode to use this button."},
        {"0", &link::LinkControl::cmdShutdown_Click, "Must be in server mode to use this button."},
        {"1", &link::LinkControl::cmdConnect_Click, "Must be in client mode to use this button."},
        {"1", &link::LinkControl::cmdDisconnect_Click, "Must be in client mode to use this button."},
    };
    for (const auto &c : cases) {
        ProgramRig rig{{"mode", "0"}, {"netmode", c.netmode}};
        (rig.program().linkControl().*c.click)();
        EXPECT_EQ(rig.dialogs.texts(), QStringList{c.text});
        EXPECT_EQ(rig.dialogs.messages[0].title, QStringLiteral("Mode Error"));
        // A click in the wrong mode only shows the dialog and moves focus to the PTT button; no
        // Close or Connect reaches the socket.
        EXPECT_TRUE(rig.socket.calls.isEmpty());
        EXPECT_EQ(rig.form().window.focusedControl(), QStringLiteral("cmdPTT"));
    }
}

TEST(LinkControl, ConnectChecksThePortAsksForTheHostAndConnects)
{
    // A stored port outside the range was read as the default at start.
    struct Case {
        const char *port, *used;
    } cases[] = {{"1024", "9877"}, {"65536", "9877"}, {"1025", "1025"}, {"65535", "65535"}};
    // Only ports from 1025 through 65535 are kept. 1024 and 65536 fall back to the default 9877
    // when the settings are read at start.
    for (const auto &c : cases) {
        ProgramRig rig{{"mode", "0"}, {"netmode", "0"}, {"TCP Port", c.port}, {"host", "old.example"}};
        // The queued answer is the host typed into the prompt, and it replaces the stored host.
        rig.dialogs.answers.push_back(QStringLiteral("station.example"));
        rig.program().linkControl().cmdConnect_Click();
        // Connect closes any earlier socket first, then connects to the answered host on the
        // checked port.
        EXPECT_EQ(rig.socket.calls,
                  (QStringList{"Close", QStringLiteral("Connect station.example %1").arg(c.used)}));
        EXPECT_EQ(rig.form().status(), QStringLiteral("Connecting on port ") + c.used);
        EXPECT_EQ(rig.form().shpPort1.FillColor(), colour::kYellow);
        EXPECT_TRUE(rig.form().shpPort1.lit());
        EXPECT_EQ(rig.settings.GetSetting("settings", "host"), QStringLiteral("station.example"));
        EXPECT_EQ(rig.form().window.focusedControl(), QStringLiteral("cmdPTT"));
    }
    // One set out of range since, where no check stood between it and the connect.
    ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
    // Setting the port after start gets past the check made when the settings were read, so the
    // click itself rejects it with an error dialog and touches no socket.
    rig.form().port = QStringLiteral("1024");
    rig.program().linkControl().cmdConnect_Click();
    EXPECT_EQ(rig.dialogs.messages.at(0).title, QStringLiteral("TCP Port Error"));
    EXPECT_TRUE(rig.socket.calls.isEmpty());
}

TEST(LinkControl, AnEmptyHostAnswerIsStoredAndChangesNothingElse)
{
    ProgramRig rig{{"mode", "0"}, {"netmode", "0"}, {"host", "old.example"}};
    // With no answer queued, the prompt's answer is empty. It is still written to the settings,
    // since the absent default is not returned, but no socket call follows and focus does not
    // move.
    rig.program().linkControl().cmdConnect_Click();
    EXPECT_EQ(rig.settings.GetSetting("settings", "host", "<absent>"), QString());
    EXPECT_TRUE(rig.socket.calls.isEmpty());
    EXPECT_EQ(rig.form().status(), QStringLiteral("winsock closed"));
    EXPECT_TRUE(rig.form().window.focusedControl().isEmpty());
}

TEST(LinkControl, ClientConnectionStartsBothHeartbeatTimersAndPolling)
{
    ProgramRig rig{{"mode", "0"}, {"netmode", "0"}, {"poll", "1"}};
    // Connecting resets this count to zero, so a stale count from before cannot carry into the new
    // connection.
    rig.form().hbcount = 99;
    rig.socket.connected();
    EXPECT_EQ(rig.form().status(), QStringLiteral("Network connected"));
    EXPECT_EQ(rig.form().shpPort1.FillColor(), colour::kGreen);
    EXPECT_TRUE(rig.form().shpPort1.lit());
    EXPECT_TRUE(rig.program().heartbeat().sendTimer().enabled());
    EXPECT_TRUE(rig.program().heartbeat().checkTimer().enabled());
    EXPECT_TRUE(rig.program().polling().timer().enabled());
    EXPECT_EQ(rig.form().hbcount, 0);
}

TEST(LinkControl, ServerAcceptsOnePeerOnItsOwnSocketAndListensAgainWhenItGoes)
{
    ProgramRig rig{{"mode", "1"}, {"netmode", "1"}, {"autoconnect", "1"}};
    // autoconnect makes the server listen at start, without a click.
    EXPECT_EQ(rig.socket.state, Socket::Listening);
    // The accepted peer's connection gets the client's dead-route bound: the heartbeat's.
    EXPECT_EQ(rig.socket.deadRouteMs, rig.program().linkControl().deadRouteMs());
    // Positive, so the accepted connection really has a dead-route limit set.
    EXPECT_GT(rig.socket.deadRouteMs, 0);
    rig.socket.peerConnects(5);
    // The listening socket is closed and reused to accept the peer, so the server holds one peer
    // at a time.
    EXPECT_EQ(rig.socket.calls, (QStringList{"Close", "Accept 5"}));
    EXPECT_EQ(rig.form().status(), QStringLiteral("client 5 connected"));
    EXPECT_EQ(rig.form().shpPort1.FillColor(), colour::kGreen);
    EXPECT_TRUE(rig.program().heartbeat().checkTimer().enabled());
    // A server checks heartbeats but only echoes them, so its send timer stays off.
    EXPECT_FALSE(rig.program().heartbeat().sendTimer().enabled());

    // Filled in so that its clearing can be seen when the peer leaves.
    rig.form().txtVFOA.setText(QStringLiteral("14.074.00"));
    rig.socket.peerCloses();
    EXPECT_EQ(rig.socket.state, Socket::Listening);
    EXPECT_EQ(rig.socket.calls.mid(2), (QStringList{"Close", "Listen 9877"}));
    EXPECT_EQ(rig.form().status(), QStringLiteral("listening on port 9877"));
    EXPECT_EQ(rig.form().shpPort1.FillColor(), colour::kYellow);
    EXPECT_TRUE(rig.form().txtVFOA.text().isEmpty());
    // Heartbeat checking stops and its lamp goes back to the plain button colour until the next
    // peer.
    EXPECT_FALSE(rig.program().heartbeat().checkTimer().enabled());
    EXPECT_EQ(rig.form().shpHB.FillColor(), colour::kButtonFace);
}

TEST(LinkControl, ClientClosedByTheServerStaysClosed)
{
    ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
    rig.socket.connected();
    rig.socket.peerCloses();
    EXPECT_EQ(rig.form().status(), QStringLiteral("connection closed by server"));
    EXPECT_FALSE(rig.form().shpPort1.lit());
    // A client whose server closed the link neither reconnects nor listens on its own.
    EXPECT_FALSE(rig.socket.calls.contains(QStringLiteral("Listen 9877")));
    EXPECT_FALSE(rig.program().heartbeat().sendTimer().enabled());
}

TEST(LinkControl, AnErrorShowsOnlyWhenTheSocketIsInErrorState)
{
    ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
    rig.socket.connected();
    rig.socket.state = Socket::Connected;
    // The error event arrives while the socket still reports Connected, so the status line keeps
    // saying connected. The error text appears only once fail() puts the socket into its error
    // state.
    rig.program().linkControl().wskServer1_Error(10053, QStringLiteral("Connection is aborted"));
    EXPECT_EQ(rig.form().status(), QStringLiteral("Network connected"));
    EXPECT_FALSE(rig.program().heartbeat().sendTimer().enabled());

    rig.socket.fail();
    EXPECT_TRUE(rig.form().status().startsWith(QLatin1String("network error")));
    EXPECT_EQ(rig.form().shpPort1.FillColor(), colour::kRed);
    // Errors go to the status line and the red lamp, never to a dialog.
    EXPECT_TRUE(rig.dialogs.messages.empty());
}

TEST(LinkControl, ANetworkErrorNamesItsCauseAndTheOtherEnd)
{
    struct Case {
        const char *host;
        int32_t number;
        const char *description;
        const char *status;
    } cases[] = {
        {"station.example", 10061, "Connection is forcefully rejected",
         "network error: connection refused by station.example:9877"},
        {"station.example", 11001, "Authoritative answer: Host not found",
         "network error: host not found: station.example:9877"},
        {"station.example", 10060, "Connection timed out",
         "network error: no answer from station.example:9877 (timed out)"},
        {"station.example", 10065, "No route to host", "network error: station.example:9877 is unreachable"},
        {"192.0.2.7", 10051, "Network is unreachable", "network error: 192.0.2.7:9877 is unreachable"},
        {"2001:db8::7", 10061, "Connection is forcefully rejected",
         "network error: connection refused by [2001:db8::7]:9877"},
        {"station.example", 10053, "Connection is aborted due to timeout or other failure",
         "network error: connection is aborted due to timeout or other failure (station.example:9877)"},
    };
    // Each known number has its own wording naming the host and port that were dialled. An IPv6
    // host is put in square brackets before the port. A number without its own wording uses the
    // socket's description with its first letter lowered and the address in parentheses.
    for (const auto &c : cases) {
        // A client that stays down says it as it is; one that tries again names the same cause.
        ProgramRig rig{{"mode", "0"}, {"netmode", "0"}, {"reconnect", "0"}};
        rig.dialogs.answers.push_back(QString::fromLatin1(c.host));
        rig.program().linkControl().cmdConnect_Click();
        rig.socket.fail(c.number, QString::fromLatin1(c.description));
        EXPECT_EQ(rig.form().status(), QString::fromLatin1(c.status)) << c.number;
    }
}

TEST(LinkControl, EveryEndOfTheLinkReleasesAKeyedStationRadioButNotTheOperatorsFootswitchLine)
{
    struct Case {
        const char *name;
        const char *netmode;
        std::function<void(ProgramRig &)> end;
    } cases[] = {
        {"peer closes the server", "1", [](ProgramRig &r) { r.socket.peerCloses(); }},
        {"peer closes the client", "0", [](ProgramRig &r) { r.socket.peerCloses(); }},
        {"socket error", "0", [](ProgramRig &r) { r.socket.fail(); }},
        {"server shutdown", "1", [](ProgramRig &r) { r.program().linkControl().cmdShutdown_Click(); }},
        {"client disconnect", "0", [](ProgramRig &r) { r.program().linkControl().cmdDisconnect_Click(); }},
        {"heartbeat lost", "0", [](ProgramRig &r) { r.clock.advance(7 * 6000); }},
    };
    // Losing the heartbeat means seven silent 6000 ms checks, the default maximum plus two.
    for (const auto &c : cases) {
        // A station (mode 1) keyed by a sealed PTTON must drop DTR, stop the transmit timeout and
        // show a green DTR lamp, whatever ends the link.
        ProgramRig station{{"mode", "1"}, {"netmode", c.netmode}, {"FSEnabled", "1"}, {"com port", "1"}};
        // Netmode 1 waits for a peer and netmode 0 connects out, so each end is brought up the way
        // its network mode needs.
        if (QLatin1String(c.netmode) == QLatin1String("1"))
            station.socket.peerConnects(1);
        else
            station.socket.connected();
        station.peerSendsSealed({QStringLiteral("PTTON")});
        ASSERT_TRUE(station.fs.DTREnable()) << c.name;
        c.end(station);
        EXPECT_FALSE(station.fs.DTREnable()) << c.name;
        EXPECT_FALSE(station.program().transmitTimeout().timer().enabled()) << c.name;
        EXPECT_EQ(station.form().shpDTR.FillColor(), colour::kGreen) << c.name;

        // An operator (mode 0) with the same port settings is never keyed by the peer, so ending
        // the link must leave its DTR line enabled.
        ProgramRig op{{"mode", "0"}, {"netmode", c.netmode}, {"FSEnabled", "1"}, {"com port", "1"}};
        if (QLatin1String(c.netmode) == QLatin1String("1"))
            op.socket.peerConnects(1);
        else
            op.socket.connected();
        c.end(op);
        EXPECT_TRUE(op.fs.DTREnable()) << c.name; // still feeds the footswitch
    }
}
