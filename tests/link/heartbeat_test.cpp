/*
 * Drives the heartbeat through ProgramRig's fake socket and clock. The client sends the heartbeat
 * text plain every 5000 ms and checks every 6000 ms that one came back, while the server only
 * echoes what arrives and checks the same way. The heartbeat lamp turns yellow at the first check
 * that finds none. After the maximum plus two checks the link is dropped: a client closes and a
 * server listens again. A received heartbeat or a new connection starts the count from zero.
 */
#include "fakes/programrig.h"

#include <gtest/gtest.h>

using fakes::ProgramRig;
using platform::Socket;
namespace colour = form::colour;

TEST(Heartbeat, TheClientSendsItPlainAndTheServerEchoesIt)
{
    ProgramRig client{{"mode", "0"}, {"netmode", "0"}};
    client.socket.connected();
    client.clock.advance(5000);
    client.clock.advance(5000);
    // Plain, after the connection's question on the radio's power.
    EXPECT_EQ(client.sentOpened(), (QStringList{"PWRASK", "<:HB:>", "<:HB:>"}));
    // The raw sent list matches from its second entry on, so the heartbeats go out as the bare
    // text, with nothing sealed around them.
    EXPECT_EQ(client.socket.sent.mid(1), (QStringList{"<:HB:>", "<:HB:>"}));

    ProgramRig server{{"mode", "1"}, {"netmode", "1"}};
    server.socket.peerConnects(1);
    server.socket.peerSends(QStringLiteral("<:HB:>"));
    EXPECT_EQ(server.socket.sent, QStringList{"<:HB:>"});
    EXPECT_EQ(server.form().shpHB.FillColor(), colour::kGreen);
    server.clock.advance(20000);
    EXPECT_EQ(server.socket.sent.size(), 1); // the server never sends on its own
}

TEST(Heartbeat, ASilentServerIsYellowAfterOneCheckAndDownAfterMaximumPlusTwo)
{
    ProgramRig client{{"mode", "0"}, {"netmode", "0"}};
    client.socket.connected();
    client.socket.peerSends(QStringLiteral("<:HB:>"));
    // 5999 ms after the heartbeat no check has yet found one missing; the check at 6000 turns the
    // lamp yellow.
    client.clock.advance(5999);
    EXPECT_EQ(client.form().shpHB.FillColor(), colour::kGreen);
    client.clock.advance(1);
    EXPECT_EQ(client.form().shpHB.FillColor(), colour::kYellow);

    // 42000 ms is seven 6000 ms checks, the maximum plus two, so the default maximum here is five.
    // One millisecond short of that, the link is still up.
    client.clock.advance(42000 - 6000 - 1);
    EXPECT_EQ(client.socket.state, Socket::Connected);
    client.clock.advance(1);
    EXPECT_EQ(client.form().status(), QStringLiteral("HB COUNT EXCEEDED"));
    EXPECT_EQ(client.socket.state, Socket::Closed);
    EXPECT_FALSE(client.form().shpPort1.lit());
    EXPECT_EQ(client.form().shpHB.FillColor(), colour::kRed);
    EXPECT_FALSE(client.program().heartbeat().sendTimer().enabled());
    EXPECT_FALSE(client.program().heartbeat().checkTimer().enabled());
    // A client that loses its link does not fall back to listening; only a server does.
    EXPECT_FALSE(client.socket.calls.contains(QStringLiteral("Listen 9877")));
}

TEST(Heartbeat, AHeartbeatBeforeTheEndStartsTheCountAgain)
{
    ProgramRig client{{"mode", "0"}, {"netmode", "0"}};
    client.socket.connected();
    client.clock.advance(40000);
    // This heartbeat comes 2000 ms before the link would end and resets the count. The close then
    // falls a full 42000 ms after it.
    client.socket.peerSends(QStringLiteral("<:HB:>"));
    EXPECT_EQ(client.form().shpHB.FillColor(), colour::kGreen);
    client.clock.advance(41999);
    EXPECT_EQ(client.socket.state, Socket::Connected);
    client.clock.advance(1);
    EXPECT_EQ(client.socket.state, Socket::Closed);
}

TEST(Heartbeat, AServerWhoseLinkGoesDownListensAgainAndMaximumZeroEndsAtTheSecondCheck)
{
    ProgramRig server{{"mode", "1"}, {"netmode", "1"}, {"hbmaximum", "0"}};
    server.socket.peerConnects(3);
    // With a maximum of zero, the link ends at the second check, 12000 ms after the peer was
    // accepted.
    server.clock.advance(11999);
    EXPECT_EQ(server.socket.state, Socket::Connected);
    server.clock.advance(1);
    EXPECT_EQ(server.socket.state, Socket::Listening);
    EXPECT_EQ(server.form().shpPort1.FillColor(), colour::kYellow);
    EXPECT_TRUE(server.form().shpPort1.lit());
    EXPECT_EQ(server.form().status(), QStringLiteral("HB COUNT EXCEEDED"));
}

TEST(Heartbeat, ANewConnectionIsNotJudgedByTheCountTheLastOneLeft)
{
    ProgramRig client{{"mode", "0"}, {"netmode", "0"}};
    client.socket.connected();
    client.clock.advance(42000);
    ASSERT_EQ(client.socket.state, Socket::Closed);
    client.socket.connected();
    // If the closed connection's count had carried over, this first check would close the link at
    // once. Instead it only turns the lamp yellow.
    client.clock.advance(6000);
    EXPECT_EQ(client.socket.state, Socket::Connected);
    EXPECT_EQ(client.form().shpHB.FillColor(), colour::kYellow);
}

TEST(Heartbeat, DifferentHeartbeatTextsAreNeverRecognised)
{
    // The peer's heartbeats are not the configured text, so every check counts them as missing and
    // the link ends after seven checks, as if the peer were silent.
    ProgramRig client{{"mode", "0"}, {"netmode", "0"}, {"hbmsg", "<:PING:>"}};
    client.socket.connected();
    for (int t = 0; t < 7; ++t) {
        client.socket.peerSends(QStringLiteral("<:HB:>"));
        client.clock.advance(6000);
    }
    EXPECT_EQ(client.socket.state, Socket::Closed);
}
