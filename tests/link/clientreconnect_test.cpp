/*
 * These tests cover how a network client reconnects after a link ends without being asked to. Each
 * test builds a fresh Client fixture and ends the link: the peer closes, the socket fails, or the
 * manual clock runs past the heartbeat. It then advances the clock and checks the statuses
 * collected from the form, the number of connect calls, the bytes sent and that no dialog
 * appeared. Connect calls, sent bytes and statuses are cleared once the first link is up, so every
 * count covers reconnect tries only.
 */
#include "fakes/programrig.h"
#include "link/messages.h"
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <functional>
#include <vector>

using fakes::ProgramRig;

namespace {

// A Network Client at the operator that connected as the Connect button does and heard the
// station's first heartbeat; the statuses from then on are kept.
struct Client {
    // The reconnect setting is the only parameter. The tests pass "0" to check that reconnection
    // is off; the other settings stay fixed for every test.
    explicit Client(const char *reconnect = "1")
        : rig{{"mode", "0"},       {"netmode", "0"},   {"TCP Port", "9877"},    {"hbtxint", "200"},
              {"hbrxint", "1000"}, {"hbmaximum", "3"}, {"reconnect", reconnect}}
    {
        // Every change to the status label appends the form's current status. Each test then
        // checks the full history, not just the last value.
        m_statusWatch = rig.form().lblStatus.subscribe([this] { statuses << rig.form().status(); });
        rig.program().linkControl().connectTo(QStringLiteral("station.example"), 9877);
        // The station's heartbeat is delivered before the clearing below, so the link counts as
        // fully up. Any later end is then a loss that the client did not ask for.
        backOnline();
        // Clearing here means connects() and said() see only what happens after the first link is
        // established.
        rig.socket.calls.clear();
        rig.socket.sent.clear();
        statuses.clear();
    }

    // The try's connection comes up and the station is heard on it.
    void backOnline()
    {
        rig.socket.connected();
        rig.socket.peerSends(rig.form().hbmsg);
    }
    int connects() const
    {
        // This matches the exact call text for the same host and port. A try aimed anywhere else
        // is not counted.
        return static_cast<int>(rig.socket.calls.count(QStringLiteral("Connect station.example 9877")));
    }
    QStringList said(const QString &start) const
    {
        // The start text goes into the pattern unescaped and anchored to the beginning. Callers
        // pass plain prefixes; a prefix containing regex characters would match differently.
        return statuses.filter(QRegularExpression(QStringLiteral("^") + start));
    }

    // Members are built in declaration order, so rig exists before the constructor body subscribes
    // to its label.
    ProgramRig rig;
    QStringList statuses;

private:
    // Members are destroyed in reverse order, so this subscription ends before rig and statuses.
    form::Subscription m_statusWatch;
};

} // namespace

// Four different link endings must each give exactly one "link lost" status naming its cause, and
// then a single try within one second.
TEST(ClientReconnect, EveryEndItDidNotAskForIsToldAndAnsweredByATryWithinASecond)
{
    struct Case {
        const char *end;
        std::function<void(Client &)> happen;
        const char *cause;
    } cases[] = {
        {"the station closes", [](Client &c) { c.rig.socket.peerCloses(); }, "connection closed by server"},
        {"a reset",
         [](Client &c) {
             c.rig.socket.fail(10053,
                               QStringLiteral("Connection is aborted due to timeout or other failure"));
         },
         "connection is aborted due to timeout or other failure (station.example:9877)"},
        {"a failed handshake",
         [](Client &c) {
             c.rig.socket.fail(platform::linkcause::kKeyDiffers, QStringLiteral("link key mismatch"));
         },
         "link key mismatch: the other end's link key differs"},
        {"heartbeat silence", [](Client &c) { c.rig.clock.advance(5000); },
         "no heartbeat from the other end"},
    };
    for (const Case &c : cases) {
        // Each case gets its own Client, so the connects and statuses of one case cannot leak into
        // the next.
        Client client;
        c.happen(client);
        EXPECT_EQ(client.said(QStringLiteral("link lost")),
                  QStringList{QStringLiteral("link lost: %1; connecting again in 1 s (try 1)").arg(c.cause)})
            << c.end;
        // A count of zero before the clock moves shows that the first try is delayed, never
        // immediate.
        EXPECT_EQ(client.connects(), 0) << c.end;
        client.rig.clock.advance(1000);
        EXPECT_EQ(client.connects(), 1) << c.end;
        EXPECT_TRUE(client.rig.dialogs.messages.empty()) << c.end;
    }
}

// The first try comes by 1000 ms; then six refusals each wait out the 5000 ms cap.
TEST(ClientReconnect, FailedTriesBackOffToTheCapAreToldOncePerCauseAndTheReturnIsTold)
{
    Client c;
    c.rig.socket.peerCloses();
    c.rig.clock.advance(1000);
    for (int i = 0; i < 6; ++i) {
        c.rig.socket.fail(10061, QStringLiteral("Connection is forcefully rejected"));
        c.rig.clock.advance(5000); // the cap: every wait is at most this
    }
    // Seven is the first try plus one try after each of the six refusals.
    EXPECT_EQ(c.connects(), 7);
    const QStringList lost = c.said(QStringLiteral("link lost"));
    // Two losses are told: one for the close and one for the first refusal. The five refusals
    // after that share that cause and stay silent.
    ASSERT_EQ(lost.size(), 2) << lost.join('\n').toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^link lost: connection refused by station.example:9877; "
                                                  "connecting again in [12] s \\(try 2\\)$"))
                    .match(lost[1])
                    .hasMatch())
        << lost[1].toStdString();
    // Nothing between tries: neither the try's own "Connecting on port" nor the error's status.
    EXPECT_TRUE(c.said(QStringLiteral("Connecting")).isEmpty());
    EXPECT_TRUE(c.said(QStringLiteral("network error")).isEmpty());
    EXPECT_TRUE(c.rig.dialogs.messages.empty());

    // Connected is not yet back: the station must be heard on the new connection first.
    c.rig.socket.sent.clear();
    c.rig.socket.connected();
    EXPECT_TRUE(c.said(QStringLiteral("link restored")).isEmpty());
    c.rig.socket.peerSends(c.rig.form().hbmsg);
    const QStringList restored = c.said(QStringLiteral("link restored"));
    ASSERT_EQ(restored.size(), 1);
    // 31 s is the 1000 ms before the first try plus six waits of 5000 ms.
    EXPECT_EQ(restored[0], QStringLiteral("link restored after 31 s"));
    // The displays catch up at once.
    EXPECT_TRUE(c.rig.sentOpened().contains(link::messages::kPoll));
}

// The try connects but never comes up. It is abandoned only after a further 5000 ms, not at 4499.
TEST(ClientReconnect, ATryThatNeverConnectsIsGivenUpAtTheHeartbeatsBound)
{
    Client c;
    c.rig.socket.peerCloses();
    c.rig.clock.advance(1000); // the first try went between 500 and 1000 ms
    ASSERT_EQ(c.connects(), 1);
    c.rig.clock.advance(4499);
    EXPECT_TRUE(c.said(QStringLiteral("link lost: no answer")).isEmpty());
    c.rig.clock.advance(501);
    const QStringList lost = c.said(QStringLiteral("link lost: no answer"));
    ASSERT_EQ(lost.size(), 1);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^link lost: no answer from station.example:9877 \\(timed out\\); "
                                          "connecting again in [12] s \\(try 2\\)$"))
            .match(lost[0])
            .hasMatch())
        << lost[0].toStdString();
    // The message promises 1 or 2 s, so 2000 ms is enough for the second try.
    c.rig.clock.advance(2000);
    EXPECT_EQ(c.connects(), 2);
}

// Each way of stopping is applied before the first try has fired. None may leave a try pending,
// even across a full minute.
TEST(ClientReconnect, DisconnectAModeChangeAndExitStopTheTriesAtOnce)
{
    struct Case {
        const char *stop;
        std::function<void(Client &)> happen;
    } cases[] = {
        {"Client Disconnect", [](Client &c) { c.rig.program().linkControl().cmdDisconnect_Click(); }},
        {"Network Server", [](Client &c) { c.rig.program().menuItemClicked(c.rig.form().mnuNetServer); }},
        {"Remote Station", [](Client &c) { c.rig.program().menuItemClicked(c.rig.form().mnuServer); }},
        {"Exit", [](Client &c) { c.rig.program().windowClosing(); }},
    };
    for (const Case &c : cases) {
        Client client;
        client.rig.socket.peerCloses();
        // While the first try waits: it comes after 500 ms at the soonest.
        client.rig.clock.advance(400);
        c.happen(client);
        client.rig.clock.advance(60000);
        EXPECT_EQ(client.connects(), 0) << c.stop;
    }
}

TEST(ClientReconnect, OffKeepsTheClientDownAsItAlwaysWas)
{
    // With reconnect off, the only status is the plain close message: no "link lost" and no try.
    Client c("0");
    c.rig.socket.peerCloses();
    c.rig.clock.advance(60000);
    EXPECT_EQ(c.connects(), 0);
    EXPECT_EQ(c.statuses, QStringList{QStringLiteral("connection closed by server")});
}

TEST(ClientReconnect, APttHeldAcrossTheEndIsReleasedSaidSoAndNotKeyedAgain)
{
    Client c;
    c.rig.program().operatorPtt().press(ptt::PttSource::Button);
    c.rig.socket.peerCloses();
    // The close alone releases PTT, before the clock moves or a new try is made.
    EXPECT_FALSE(c.rig.program().pttHold().held());
    EXPECT_EQ(c.said(QStringLiteral("PTT released")),
              QStringList{QStringLiteral("PTT released: the link ended")});
    c.rig.clock.advance(1000);
    c.rig.socket.sent.clear();
    c.backOnline();
    c.rig.clock.advance(10000);
    // Ten seconds after the return, no PTT-on and no keep-alive have gone out, so the press was
    // not carried over.
    EXPECT_FALSE(c.rig.sentOpened().contains(link::messages::kPttOn));
    EXPECT_FALSE(c.rig.sentOpened().contains(link::messages::kPttKeepAlive));
}

TEST(ClientReconnect, AStationThatTurnsEachTryAwayIsNoReturnAndEachTryWaitsLonger)
{
    Client c;
    c.rig.socket.peerCloses();
    // Each try connects and hears only the authenticated station's alert for a plain end.
    std::vector<int> waits;
    for (int i = 0; i < 4; ++i) {
        const int before = c.connects();
        int waited = 0;
        // The clock advances in 50 ms steps until the next connect appears. This measures each
        // wait to within 50 ms, and the 10 s limit keeps the loop finite if no try comes.
        while (c.connects() == before && waited < 10000) {
            c.rig.clock.advance(50);
            waited += 50;
        }
        waits.push_back(waited);
        c.rig.socket.connected();
        c.rig.socket.peerSends(QString::fromLatin1(QByteArray("\x15\x03\x03\x00\x02\x02\x46", 7)));
        // The try must end here, or the next pass of the loop would find no new connect.
        ASSERT_NE(c.rig.socket.State(), platform::Socket::Connected);
    }
    EXPECT_TRUE(c.said(QStringLiteral("link restored")).isEmpty()) << c.statuses.join('\n').toStdString();
    // The fourth wait being at least 2500 ms shows the tries back off, even though each one
    // connected.
    EXPECT_GE(waits[3], 2500) << "the tries back off as for any failed one";
    // The cause is told once, although all four tries were turned away.
    EXPECT_EQ(c.said(QStringLiteral("link lost: the other end uses the authenticated link")).size(), 1)
        << c.statuses.join('\n').toStdString();

    // A station heard on a try is the return.
    c.rig.clock.advance(6000);
    c.backOnline();
    // One heard heartbeat on a try is enough to count as the return.
    EXPECT_EQ(c.said(QStringLiteral("link restored")).size(), 1);
}

TEST(ClientReconnect, AStationBusyIsToldOnceAndEachTryWaitsLongerToTheCap)
{
    Client c;
    c.rig.socket.peerCloses();
    c.rig.clock.advance(1000);
    // The first try is already counted, so waits[0] is the wait before try 2.
    ASSERT_EQ(c.connects(), 1);
    // Every try is turned away as busy; the wait before the next one is measured.
    std::vector<int> waits;
    for (int i = 0; i < 5; ++i) {
        const int before = c.connects();
        c.rig.socket.fail(platform::linkcause::kStationBusy, QStringLiteral("station busy"));
        int waited = 0;
        while (c.connects() == before && waited < 10000) {
            c.rig.clock.advance(50);
            waited += 50;
        }
        waits.push_back(waited);
    }
    // Half to all of 2, 4, 5, 5 and 5 s: never shorter than half of each.
    const int least[] = {1000, 2000, 2500, 2500, 2500};
    for (size_t i = 0; i < waits.size(); ++i) {
        // i + 2 names the try that ended each wait, because waits start at the second try.
        EXPECT_GE(waits[i], least[i]) << "try " << i + 2;
        EXPECT_LE(waits[i], 5000) << "try " << i + 2;
    }
    const QStringList busy = c.said(QStringLiteral("link lost: station busy"));
    ASSERT_EQ(busy.size(), 1) << c.statuses.join('\n').toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^link lost: station busy; connecting again in [12] s "
                                                  "\\(try 2\\)$"))
                    .match(busy[0])
                    .hasMatch())
        << busy[0].toStdString();
    EXPECT_TRUE(c.rig.dialogs.messages.empty());
}
