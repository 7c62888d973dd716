/*
 * Drives the program through ProgramRig's fake socket and clock with the authenticated link on,
 * and checks its frame stream: frames act in order however they are split, the heartbeat is a
 * frame, a broken stream ends the connection and releases the radio, each cause has its own status
 * and advice, refusals are logged at most once a second, and a newcomer replaces the connected
 * peer. LinkLog captures the ostrel.link lines; SecureStation and SecureOperator start already
 * connected, and a plain end meeting the authenticated link is told so.
 */
#include "fakes/programrig.h"
#include "link/framing.h"
#include "link/linkecho.h"
#include "link/linktexts.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using fakes::ProgramRig;
using link::frame;
using platform::Socket;
namespace cause = platform::linkcause;

namespace {

// The link's log lines (category ostrel.link) while it lives.
class LinkLog {
public:
    // The lines are static, so each new LinkLog clears what an earlier one recorded; the
    // destructor puts the previous handler back.
    LinkLog()
    {
        s_lines.clear();
        s_previous = qInstallMessageHandler(&handler);
    }
    ~LinkLog() { qInstallMessageHandler(s_previous); }
    const QStringList &lines() const { return s_lines; }
    QString all() const { return s_lines.join(QLatin1Char('\n')); }

private:
    // Keeps only messages of category ostrel.link, a null category counting as no match; the
    // previous handler is not called, so every message is swallowed while a LinkLog lives.
    static void handler(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        if (QLatin1String(context.category ? context.category : "") == QLatin1String("ostrel.link"))
            s_lines << text;
    }
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

const char kOperatorAddress[] = "192.0.2.7";
const int kOperatorPort = 51234;

// A station with its radio on DTR, listening in the authenticated link and connected to an
// operator that finished the handshake.
struct SecureStation : ProgramRig {
    // A listening station with the footswitch on COM1 and the VFO on port 2; peer 1 connects in
    // the constructor, so every test starts with a connected operator.
    SecureStation()
        : ProgramRig({{"mode", "1"},
                      {"netmode", "1"},
                      {"autoconnect", "1"},
                      {"securelink", "1"},
                      {"FSEnabled", "1"},
                      {"com port", "1"},
                      {"VFOEnabled", "1"},
                      {"vfoport", "2"}})
    {
        socket.peerConnects(1, QString::fromLatin1(kOperatorAddress), kOperatorPort);
    }
    bool keyed() const { return fs.DTREnable(); }
    // All frames go out in one peerSends call, so several arrive in a single chunk.
    void peerSendsFrames(const QStringList &messages)
    {
        QString data;
        for (const QString &m : messages)
            data += frame(m);
        socket.peerSends(data);
    }
};

// An operator connected to its station in the authenticated link.
struct SecureOperator : ProgramRig {
    // It stays down after an end, so that what it says of the end is all there is.
    SecureOperator() : ProgramRig({{"mode", "0"}, {"netmode", "0"}, {"securelink", "1"}, {"reconnect", "0"}})
    {
        // connectTo followed by connected() stands for a finished connection, after which the
        // operator sends its own frames on its timers.
        program().linkControl().connectTo(QStringLiteral("station.example"), 9877);
        socket.connected();
    }
};

} // namespace

TEST(AuthenticatedLink, AStationActsOnFramesInOrderHoweverTheyArrive)
{
    SecureStation s;
    ASSERT_TRUE(s.socket.Secure());
    s.peerSendsFrames({"PTTON"});
    EXPECT_TRUE(s.keyed());
    s.peerSendsFrames({"FA00014074000;", "PTTOFF"});
    EXPECT_FALSE(s.keyed());
    EXPECT_EQ(s.vfo.written, QStringLiteral("FA00014074000;"));

    // For each cut from 1 to size minus 1 the two frames arrive in two pieces, for example a
    // header alone and then the rest; the station must buffer the part and still report DTR 1 then
    // DTR 0.
    const QString stream = frame(QStringLiteral("PTTON")) + frame(QStringLiteral("PTTOFF"));
    for (int cut = 1; cut < stream.size(); ++cut) {
        s.fs.events.clear();
        s.socket.peerSends(stream.left(cut));
        s.socket.peerSends(stream.mid(cut));
        EXPECT_EQ(s.fs.events, (QStringList{"DTR 1", "DTR 0"})) << "cut at " << cut;
    }
}

TEST(AuthenticatedLink, TheHeartbeatIsAFrameAndSealedTextInsideFramesIsNeverOpened)
{
    SecureStation s;
    // Set to 3 so that the reset to 0 shows the framed heartbeat was counted, and its reply must
    // itself be a frame.
    s.form().hbcount = 3;
    s.socket.peerSends(frame(QStringLiteral("<:HB:>")));
    EXPECT_EQ(s.form().hbcount, 0);
    EXPECT_EQ(s.socket.sent, QStringList{frame(QStringLiteral("<:HB:>"))}) << "the echo is a frame";

    // A sealed text recorded off a plain link and replayed inside the authenticated one is a
    // message of its own, no "PTTON".
    s.socket.peerSends(frame(s.sealed(QStringLiteral("PTTON"))));
    // Neither the radio nor the VFO sees the sealed text: inside a frame it is just an unknown
    // message.
    EXPECT_FALSE(s.keyed());
    EXPECT_TRUE(s.vfo.written.isEmpty());
}

TEST(AuthenticatedLink, AnOperatorSendsFramesNotSealedTexts)
{
    SecureOperator op;
    op.program().sender().send(QStringLiteral("PTTON"));
    // Advancing by hbtxint fires the send timer once, adding one heartbeat frame after the queued
    // messages.
    op.clock.advance(op.form().hbtxint.count());
    QStringList sent = op.socket.sent;
    // The link echo's probe goes on a clock of its own.
    sent.removeIf(
        [](const QString &f) { return f.mid(link::kFrameHeader).startsWith(link::LinkEcho::kAsk); });
    // The connection's question on the radio's power first.
    EXPECT_EQ(sent.mid(0, 3), (QStringList{frame(QStringLiteral("PWRASK")), frame(QStringLiteral("PTTON")),
                                           frame(QStringLiteral("<:HB:>"))}));
    op.socket.sent.clear();
    // An empty message must produce no frame at all.
    op.program().sender().send(QString());
    EXPECT_TRUE(op.socket.sent.isEmpty()) << "an empty frame would break the other end's stream";
}

TEST(AuthenticatedLink, ABrokenFrameStreamEndsTheConnectionAndReleasesTheRadio)
{
    struct Case {
        const char *what;
        QString data;
    } cases[] = {
        {"zero length", QString(4, QChar(0))},
        {"too long", QString::fromLatin1("\x00\x01\x00\x01", 4)},
        {"plain seed text", QStringLiteral("<:HB:>")},
    };
    // Each case gets a fresh LinkLog and station, so the single expected log line belongs to that
    // case alone; the broken data must release DTR, close and listen again on 9877, and stop the
    // heartbeat check.
    for (const auto &c : cases) {
        LinkLog log;
        SecureStation s;
        s.peerSendsFrames({"PTTON"});
        ASSERT_TRUE(s.keyed());
        s.socket.calls.clear();
        s.socket.peerSends(c.data);
        EXPECT_FALSE(s.keyed()) << c.what;
        EXPECT_EQ(s.socket.calls, (QStringList{"Close", "Listen 9877"})) << c.what;
        EXPECT_EQ(s.form().status(),
                  QStringLiteral("authenticated link: the other end broke the link's protocol"));
        EXPECT_FALSE(s.program().heartbeat().checkTimer().enabled());
        EXPECT_EQ(log.lines().size(), 1) << log.all().toStdString();
    }
}

TEST(AuthenticatedLink, EachCauseHasItsTextAtTheClientAndInTheServersRefusal)
{
    const QString turnOn = QStringLiteral("turn on Options > Authenticated Link at both ends");
    struct Case {
        int32_t number;
        const char *status;
        QString advice;
    } cases[] = {
        {cause::kKeyDiffers, "link key mismatch: the other end's link key differs",
         QStringLiteral("set the same key at both ends (Options > Change Encryption Key, or ostrel config "
                        "set-key)")},
        {cause::kPeerNotSecure, "the other end does not use the authenticated link", turnOn},
        {cause::kHandshakeTimeout, "authenticated link: handshake timed out", QString()},
        {cause::kRecordFailed, "authenticated link: a damaged or forged record ended the connection",
         QString()},
        {cause::kStationBusy, "station busy", QString()},
    };
    // Each cause is tried at both ends: fail() at a connected operator, refuse() at a listening
    // station.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        {
            LinkLog log;
            SecureOperator op;
            // At the operator the cause sets the status, turns the port shape red, stops
            // heartbeats and logs one line that starts with the status and carries the advice.
            op.socket.fail(c.number, QStringLiteral("TLS says no"));
            EXPECT_EQ(op.form().status(), QString::fromLatin1(c.status));
            EXPECT_EQ(op.form().shpPort1.FillColor(), form::colour::kRed);
            EXPECT_FALSE(op.program().heartbeat().sendTimer().enabled());
            ASSERT_EQ(log.lines().size(), 1);
            EXPECT_TRUE(log.lines()[0].startsWith(QString::fromLatin1(c.status)));
            EXPECT_TRUE(log.lines()[0].contains(c.advice));
        }
        {
            LinkLog log;
            ProgramRig station{{"mode", "1"}, {"netmode", "1"}, {"autoconnect", "1"}, {"securelink", "1"}};
            // At the station the same cause only becomes a log line naming the peer; its status
            // and Listening state stay as they were.
            station.socket.refuse(c.number, QStringLiteral("192.0.2.7:51234"));
            const QString line = QStringLiteral("a connection from 192.0.2.7:51234 was refused: ") + c.status;
            EXPECT_EQ(station.form().status(), QStringLiteral("listening on port 9877"))
                << "a refusal goes to the log only";
            ASSERT_EQ(log.lines().size(), 1);
            EXPECT_TRUE(log.lines()[0].startsWith(line));
            EXPECT_TRUE(log.lines()[0].contains(c.advice));
            EXPECT_EQ(station.socket.State(), Socket::Listening);
        }
    }
}

TEST(AuthenticatedLink, AFloodOfRefusalsIsLoggedOnceASecondWithTheCountAndLeavesThePeerInView)
{
    LinkLog log;
    SecureStation s;
    s.form().setStatus(QStringLiteral("client 1 connected"));
    // Fifty refusals at one instant: only the first, from port 40000, is logged now, the other 49
    // wait for the one-second summary.
    for (int i = 0; i < 50; ++i)
        s.socket.refuse(cause::kKeyDiffers, QStringLiteral("203.0.113.5:%1").arg(40000 + i));
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("a connection from 203.0.113.5:40000 was refused")));
    // After a second the summary says 49 more and quotes the last, from port 40049.
    s.clock.advance(1000);
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines()[1].startsWith(QStringLiteral(
        "49 more refused, the last: a connection from 203.0.113.5:40049 was refused: link key")))
        << log.lines()[1].toStdString();
    // The summary was the second's line; after a quiet second the next is logged at once.
    s.clock.advance(1000);
    EXPECT_EQ(log.lines().size(), 2);
    // The second after the summary passed with no refusal, so this one is logged at once, making
    // three lines.
    s.socket.refuse(cause::kHandshakeTimeout, QStringLiteral("203.0.113.5:41000"));
    EXPECT_EQ(log.lines().size(), 3) << "after a quiet second the next is logged at once";

    // A steady flood: one line a second, each with its count.
    for (int ms = 0; ms < 10000; ms += 10) {
        // One refusal every 10 ms for 10000 ms, 1000 in all, should give about one line a second:
        // 10 to 12 lines after the first three.
        s.socket.refuse(cause::kProtocol, QStringLiteral("203.0.113.6:%1").arg(42000 + ms));
        s.clock.advance(10);
    }
    s.clock.advance(1000); // the last summary
    EXPECT_GE(log.lines().size(), 3 + 10);
    EXPECT_LE(log.lines().size(), 3 + 12) << log.all().toStdString();
    // Every refusal is counted once.
    int counted = 0;
    // A summary line adds its count and a plain line adds 1; the total must be exactly 1000, so no
    // refusal is lost or counted twice.
    for (const QString &line : log.lines().mid(3)) {
        const QRegularExpression summary(QStringLiteral("^(\\d+) more refused, the last: "));
        const QRegularExpressionMatch m = summary.match(line);
        counted += m.hasMatch() ? m.captured(1).toInt() : 1;
    }
    EXPECT_EQ(counted, 1000);
    // Refusals touch neither the status text nor the connected peer.
    EXPECT_EQ(s.form().status(), QStringLiteral("client 1 connected"));
    EXPECT_TRUE(s.socket.Secure()) << "the connected peer is not disturbed";
}

TEST(AuthenticatedLink, ANewcomerWithTheKeyReplacesTheConnectedPeerAfterTheRadioIsReleased)
{
    LinkLog log;
    SecureStation s;
    s.peerSendsFrames({"PTTON"});
    ASSERT_TRUE(s.keyed());
    s.socket.calls.clear();
    // Peer 2 arrives while peer 1 keys the radio: DTR drops first, then Close and Accept 2, with
    // one log line naming both addresses.
    s.socket.peerConnects(2, QStringLiteral("198.51.100.9"), 40001);
    EXPECT_FALSE(s.keyed());
    // A secure server's Close keeps the newcomer's authenticated request for the Accept.
    EXPECT_EQ(s.socket.calls, (QStringList{"Close", "Accept 2"}));
    EXPECT_EQ(log.lines(), QStringList{"a new authenticated connection from 198.51.100.9:40001 replaces "
                                       "the one from 192.0.2.7:51234"});
    EXPECT_EQ(s.form().status(), QStringLiteral("client 2 connected"));
    // The new peer can key the radio straight away.
    s.peerSendsFrames({"PTTON"});
    EXPECT_TRUE(s.keyed());
}

TEST(AuthenticatedLink, APlainEndThatMeetsTheAuthenticatedLinkSaysSoAndEndsTheConnection)
{
    const QString clientHello = QString::fromLatin1("\x16\x03\x01\x00\xc8\x01\x00\x00\xc4\x03\x03", 11);
    const QString alert = QString::fromLatin1("\x15\x03\x03\x00\x02\x02\x46", 7);
    // Whole or split, the opening bytes at a plain station are answered with the alert and end the
    // connection; the alert itself gets no answer.
    struct Case {
        const char *what;
        QStringList arrivals;
        bool answersWithAlert;
    } cases[] = {
        {"a ClientHello", {clientHello}, true},
        {"a ClientHello a byte at a time", {clientHello.left(1), clientHello.mid(1)}, true},
        {"the secure server's alert", {alert}, false},
    };
    const QString status = QStringLiteral("the other end uses the authenticated link and this end does not");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LinkLog log;
        ProgramRig station{{"mode", "1"}, {"netmode", "1"}, {"autoconnect", "1"}};
        station.socket.peerConnects(1);
        station.socket.calls.clear();
        // Pieces arrive one by one, so recognition must work across arrivals.
        for (const QString &a : c.arrivals)
            station.socket.peerSends(a);
        EXPECT_EQ(station.socket.sent, c.answersWithAlert ? QStringList{alert} : QStringList{});
        EXPECT_EQ(station.form().status(), status);
        EXPECT_EQ(station.socket.calls, (QStringList{"Close", "Listen 9877"}));
        ASSERT_EQ(log.lines().size(), 1);
        // The single log line tells the user how to turn on the authenticated link at this end.
        EXPECT_TRUE(log.lines()[0].contains(QLatin1String("ostrel config set settings securelink 1")));
    }

    // At an operator that stays down after an end, the station's alert: the client stays closed.
    ProgramRig op{{"mode", "0"}, {"netmode", "0"}, {"reconnect", "0"}};
    // With reconnect 0 the operator stays Closed after the alert, so the status it shows is the
    // last word on the end.
    op.program().linkControl().connectTo(QStringLiteral("station.example"), 9877);
    op.socket.connected();
    op.socket.peerSends(alert);
    EXPECT_EQ(op.form().status(), status);
    EXPECT_EQ(op.socket.State(), Socket::Closed);
    EXPECT_FALSE(op.program().heartbeat().sendTimer().enabled());

    // The same bytes later in a plain connection are noise, as any other.
    ProgramRig station{{"mode", "1"}, {"netmode", "1"}, {"FSEnabled", "1"}, {"com port", "1"}};
    // A plain connection that already exchanged a sealed PTTON treats the same bytes as noise: it
    // stays connected and keyed.
    station.socket.peerConnects(1);
    station.peerSendsSealed({"PTTON"});
    station.socket.peerSends(clientHello);
    EXPECT_EQ(station.socket.State(), Socket::Connected);
    EXPECT_TRUE(station.fs.DTREnable());
}
