#include "app/keyrisk.h"
#include "crypto/cipher.h"
#include "fakes/programrig.h"
#include "link/framing.h"
#include "link/linkecho.h"
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using fakes::ProgramRig;

namespace {

const form::StatusField &linkField(ProgramRig &rig)
{
    return rig.form().statusBar.link;
}

QString frameText(const QString &message)
{
    return link::frame(message);
}

// An operator that connects out as a Network Client, on the link format given.
struct Operator {
    explicit Operator(const char *secure = "0")
        : rig{{"mode", "0"},       {"netmode", "0"},   {"TCP Port", "9877"}, {"hbtxint", "200"},
              {"hbrxint", "1000"}, {"hbmaximum", "3"}, {"reconnect", "1"},   {"securelink", secure}}
    {
    }
    void connect()
    {
        rig.program().linkControl().connectTo(QStringLiteral("station.example"), 9877);
        rig.socket.connected();
        const QString &hb = rig.form().hbmsg;
        rig.socket.peerSends(rig.socket.Secure() ? frameText(hb) : hb);
    }
    // Time passes on a link that stays up: the other end's heartbeat keeps coming.
    void wait(int ms)
    {
        for (; ms > 0; ms -= 500) {
            rig.clock.advance(std::min(ms, 500));
            rig.socket.peerSends(frameText(rig.form().hbmsg));
        }
    }
    ProgramRig rig;
};

} // namespace

TEST(StatusFields, TheLinkFieldFollowsAClientThroughConnectLossAndDisconnect)
{
    Operator op;
    const form::StatusField &link = linkField(op.rig);
    EXPECT_EQ(link.text(), QStringLiteral("Link: off"));
    EXPECT_FALSE(link.warning());

    op.rig.program().linkControl().connectTo(QStringLiteral("station.example"), 9877);
    op.rig.program().statusFields().refresh();
    EXPECT_EQ(link.text(), QStringLiteral("Link: connecting to station.example:9877"));

    op.rig.socket.connected();
    EXPECT_EQ(link.text(), QStringLiteral("Link: connected to station.example:9877, seed format"));
    EXPECT_FALSE(link.warning());
    EXPECT_TRUE(link.toolTip().contains(QStringLiteral("Authenticated Link")));

    // Lost: the countdown to the next try stays in view, however many events pass meanwhile.
    op.rig.socket.peerCloses();
    const QString again =
        QStringLiteral("Link: connecting again in 1 s (try 1): connection closed by server");
    EXPECT_EQ(link.text(), again);
    EXPECT_TRUE(link.warning());
    op.rig.form().setStatus(QStringLiteral("some later event"));
    op.rig.clock.advance(400);
    EXPECT_EQ(link.text(), again);

    // The try is made, and fails: the second wait is longer, and counts down.
    op.rig.clock.advance(1000);
    EXPECT_EQ(link.text(), QStringLiteral("Link: connecting to station.example:9877 (try 1)"));
    EXPECT_TRUE(link.toolTip().contains(QStringLiteral("lost: connection closed by server")))
        << link.toolTip().toStdString();
    // The cause of the failed try stays in view, though a cause told once is not told again.
    op.rig.socket.fail(10061, QStringLiteral("Connection refused"));
    EXPECT_TRUE(link.text().startsWith(QStringLiteral("Link: connecting again in ")))
        << link.text().toStdString();
    EXPECT_TRUE(
        link.text().endsWith(QStringLiteral(" s (try 2): connection refused by station.example:9877")))
        << link.text().toStdString();

    op.rig.program().buttonClicked(op.rig.form().cmdDisconnect);
    EXPECT_EQ(link.text(), QStringLiteral("Link: off"));
    EXPECT_FALSE(link.warning());
}

TEST(StatusFields, TheLinkFieldNamesTheFormatAndAKeyThatDiffersOnTheSeedFormat)
{
    struct Case {
        const char *name;
        const char *secure;
        std::function<void(Operator &)> after;
        const char *text;
        bool warning;
    } cases[] = {
        {"seed format", "0", [](Operator &) {}, "Link: connected to station.example:9877, seed format",
         false},
        {"authenticated", "1", [](Operator &) {}, "Link: connected to station.example:9877, authenticated",
         false},
        {"seed format, texts sealed under another key", "0",
         [](Operator &op) {
             op.rig.socket.peerSends(
                 crypto::SealText(QStringLiteral("IF00014074000;"), QStringLiteral("other")));
         },
         "Link: connected to station.example:9877, seed format: the link key differs", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Operator op(c.secure);
        op.connect();
        c.after(op);
        EXPECT_EQ(linkField(op.rig).text(), QString::fromLatin1(c.text));
        EXPECT_EQ(linkField(op.rig).warning(), c.warning);
    }
}

TEST(StatusFields, AServerShowsItsPortAndFormatWhileItListens)
{
    for (const char *secure : {"0", "1"}) {
        ProgramRig rig{{"mode", "1"}, {"netmode", "1"}, {"TCP Port", "9877"}, {"securelink", secure}};
        rig.program().buttonClicked(rig.form().cmdListen);
        EXPECT_EQ(linkField(rig).text(),
                  QStringLiteral("Link: listening on port 9877, %1")
                      .arg(QLatin1String(*secure == '1' ? "authenticated" : "seed format")));
        rig.socket.peerConnects(3, QStringLiteral("192.0.2.7"), 40000);
        EXPECT_TRUE(linkField(rig).text().startsWith(QStringLiteral("Link: connected to 192.0.2.7:40000")));
    }
}

TEST(StatusFields, TheRoundTripIsMeasuredByAnEchoInsideTheAuthenticatedLinkOnly)
{
    Operator op("1");
    op.connect();
    const form::StatusField &rtt = op.rig.form().statusBar.roundTrip;
    op.rig.socket.sent.clear();

    op.rig.clock.advance(link::LinkEcho::kFirstMs);
    ASSERT_TRUE(op.rig.socket.sent.contains(frameText(QStringLiteral("echo?1"))))
        << op.rig.socket.sent.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(rtt.text().isEmpty());

    // A stale answer measures nothing; the probe's own does.
    op.rig.clock.advance(30);
    op.rig.socket.peerSends(frameText(QStringLiteral("echo!0")));
    EXPECT_TRUE(rtt.text().isEmpty());
    op.rig.clock.advance(7);
    op.rig.socket.peerSends(frameText(QStringLiteral("echo!1")));
    EXPECT_EQ(rtt.text(), QStringLiteral("RTT 37 ms"));
    EXPECT_FALSE(rtt.warning());

    // The next probe, unanswered, tells a lower bound once it has waited longer than its interval.
    op.wait(link::LinkEcho::kIntervalMs);
    ASSERT_TRUE(op.rig.socket.sent.contains(frameText(QStringLiteral("echo?2"))));
    op.wait(link::LinkEcho::kIntervalMs + 1000);
    EXPECT_EQ(rtt.text(), QStringLiteral("RTT > %1 s").arg((link::LinkEcho::kIntervalMs + 1000) / 1000));
    EXPECT_TRUE(rtt.warning());
    EXPECT_EQ(op.rig.socket.sent.filter(QStringLiteral("echo?")).size(), 2) << "one probe at a time";

    // The other end's probe is answered at once with its own number.
    op.rig.socket.sent.clear();
    op.rig.socket.peerSends(frameText(QStringLiteral("echo?41")));
    EXPECT_EQ(op.rig.socket.sent, QStringList{frameText(QStringLiteral("echo!41"))});

    // A new connection starts with nothing measured.
    op.rig.socket.peerCloses();
    EXPECT_TRUE(rtt.text().isEmpty());
    op.rig.clock.advance(2000);
    op.rig.socket.connected();
    EXPECT_TRUE(rtt.text().isEmpty());

    // An answer within the probe's own millisecond is under one, not nothing.
    op.rig.socket.sent.clear();
    op.rig.clock.advance(link::LinkEcho::kFirstMs);
    const QStringList probes = op.rig.socket.sent.filter(QStringLiteral("echo?"));
    ASSERT_EQ(probes.size(), 1) << op.rig.socket.sent.join(QLatin1Char('|')).toStdString();
    op.rig.socket.peerSends(QString(probes.first()).replace(QLatin1Char('?'), QLatin1Char('!')));
    EXPECT_EQ(rtt.text(), QStringLiteral("RTT < 1 ms"));
}

TEST(StatusFields, APeerThatNeverAnswersTheEchoAndTheSeedFormatShowNoRoundTrip)
{
    {
        Operator op("1");
        op.connect();
        op.wait(10000);
        ASSERT_EQ(op.rig.form().wskServer1.State(), platform::Socket::Connected);
        EXPECT_TRUE(op.rig.form().statusBar.roundTrip.text().isEmpty());
    }
    {
        Operator op("0");
        op.connect();
        op.rig.socket.sent.clear();
        op.rig.clock.advance(10000);
        EXPECT_TRUE(op.rig.socket.sent.filter(QStringLiteral("echo")).isEmpty());
        EXPECT_TRUE(op.rig.form().statusBar.roundTrip.text().isEmpty());
    }
}

TEST(StatusFields, TheKeyRiskStaysWhileTheKeyIsTheDefault)
{
    ProgramRig rig{{"mode", "0"}, {"netmode", "0"}, {"Password", ""}};
    rig.form().Password = QString::fromLatin1(app::kDefaultLinkKey);
    rig.program().statusFields().refresh();
    const form::StatusField &risk = rig.form().statusBar.keyRisk;
    EXPECT_EQ(risk.text(), QStringLiteral("RISK: default link key"));
    EXPECT_TRUE(risk.warning());
    EXPECT_EQ(risk.toolTip(), app::defaultLinkKeyAdvice());
    // Another event on the status line leaves it.
    rig.form().setStatus(QStringLiteral("Hamlib rig control server listening on 127.0.0.1:4532"));
    rig.clock.advance(1000);
    EXPECT_EQ(risk.text(), QStringLiteral("RISK: default link key"));

    rig.form().Password = QStringLiteral("a key of the user's own making");
    rig.clock.advance(1000);
    EXPECT_TRUE(risk.text().isEmpty());
}

TEST(StatusFields, TheRigControlFieldShowsWhereItListensAndItsClientsAtTheOperatorOnly)
{
    ProgramRig rig{{"mode", "0"}, {"rigctl", "1"}, {"rigctlport", "4532"}, {"rigctladdress", "127.0.0.1"}};
    const form::StatusField &field = rig.form().statusBar.rigctl;
    EXPECT_EQ(field.text(), QStringLiteral("Rig control 127.0.0.1:4532: no client"));
    const int32_t first = rig.rigctlServer.clientConnects();
    rig.rigctlServer.clientConnects();
    rig.clock.advance(app::StatusFields::kRefreshMs);
    EXPECT_EQ(field.text(), QStringLiteral("Rig control 127.0.0.1:4532: 2 clients"));
    rig.rigctlServer.clientCloses(first);
    rig.clock.advance(app::StatusFields::kRefreshMs);
    EXPECT_EQ(field.text(), QStringLiteral("Rig control 127.0.0.1:4532: 1 client"));

    rig.program().menuItemClicked(rig.form().mnuServer);
    EXPECT_TRUE(field.text().isEmpty());

    ProgramRig refused{{"mode", "0"}, {"rigctl", "1"}, {"rigctlport", "4532"}};
    refused.rigctlServer.refuse = QStringLiteral("The bound address is already in use");
    refused.program().menuItemClicked(refused.form().mnuRigctl); // off
    refused.program().menuItemClicked(refused.form().mnuRigctl); // on again, and refused
    EXPECT_EQ(refused.form().statusBar.rigctl.text(), QStringLiteral("Rig control: not listening"));
    EXPECT_TRUE(refused.form().statusBar.rigctl.warning());
}

TEST(StatusFields, ALinkBarredForTheDefaultKeySaysWhyWhileItLasts)
{
    ProgramRig rig{{"mode", "1"}, {"netmode", "1"}, {"autoconnect", "1"}, {"securelink", "1"}};
    rig.form().Password = QString::fromLatin1(app::kDefaultLinkKey);
    rig.program().menuItemClicked(rig.form().mnuNetServer); // the setting is applied as a menu closes
    const form::StatusField &link = linkField(rig);
    EXPECT_EQ(link.text(),
              QStringLiteral("Link: off: authenticated link refused: the link key is the built-in default"));
    EXPECT_TRUE(link.warning());
    EXPECT_EQ(rig.form().statusBar.keyRisk.text(), QStringLiteral("RISK: default link key"));

    rig.dialogs.answers = {QStringLiteral("a phrase of several words"),
                           QStringLiteral("a phrase of several words")};
    rig.program().menuItemClicked(rig.form().mnuChangeKey);
    EXPECT_EQ(link.text(), QStringLiteral("Link: listening on port 9877, authenticated"));
    EXPECT_TRUE(rig.form().statusBar.keyRisk.text().isEmpty());
}
