#include "crypto/cipher.h"
#include "fakes/programrig.h"
#include "link/readable.h"
#include "link/wireformat.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using fakes::ProgramRig;
using platform::Socket;

namespace {

ProgramRig::Settings kStation{{"mode", "1"},     {"netmode", "1"},    {"FSEnabled", "1"},
                              {"com port", "1"}, {"VFOEnabled", "1"}, {"vfoport", "2"}};

// A station with its radio on DTR, connected to an operator.
struct Station : ProgramRig {
    Station() : ProgramRig(kStation) { socket.peerConnects(1); }
    bool keyed() const { return fs.DTREnable(); }
};

} // namespace

TEST(Dispatcher, MessagesOfOneArrivalAreActedOnInTheOrderTheyCame)
{
    struct Case {
        QStringList messages;
        bool keyedAfter;
    } cases[] = {
        {{"PTTOFF", "PTTON"}, true},
        {{"PTTON", "PTTOFF"}, false},
        {{"PTTON", "PTTOFF", "PTTON"}, true},
    };
    for (const auto &c : cases) {
        Station s;
        s.peerSendsSealed(c.messages);
        EXPECT_EQ(s.keyed(), c.keyedAfter) << c.messages.join(',').toStdString();
    }
}

TEST(Dispatcher, OnlyCatTextReachesTheRadioEachMessageWhole)
{
    Station s;
    s.peerSendsSealed({"PTTON", "IF;FB;", "FA00014074000;"});
    EXPECT_TRUE(s.keyed());
    EXPECT_EQ(s.vfo.written, QStringLiteral("IF;FB;FA00014074000;"));
    EXPECT_EQ(s.form().status(), QStringLiteral("PTT - DTR on"));
}

TEST(Dispatcher, AHeartbeatInCompanyIsCountedAndTheReleaseBesideItIsNotLost)
{
    Station s;
    s.peerSendsSealed({"PTTON"});
    s.form().hbcount = 3;
    s.socket.peerSends(QStringLiteral("<:HB:>") + s.sealed("PTTOFF") + QStringLiteral("<:HB:>"));
    EXPECT_FALSE(s.keyed());
    EXPECT_EQ(s.form().hbcount, 0);
    EXPECT_EQ(s.socket.sent, QStringList{"<:HB:>"}); // one echo for the arrival
}

TEST(Dispatcher, ATextCutAnywhereIsJoinedWithTheNextArrival)
{
    Station s;
    const QString on = s.sealed("PTTON");
    const QString off = s.sealed("PTTOFF");
    const QString stream = QStringLiteral("<:HB:>") + on + QStringLiteral("<:HB:>") + off;
    for (int cut = 1; cut < stream.size(); ++cut) {
        s.fs.events.clear();
        s.socket.peerSends(stream.left(cut));
        s.socket.peerSends(stream.mid(cut));
        EXPECT_EQ(s.fs.events, (QStringList{"DTR 1", "DTR 0"})) << "cut at " << cut;
    }
}

TEST(Dispatcher, TheReaderSplitsNoiseTextsHeartbeatsAndCuts)
{
    const QString a = crypto::SealText(QStringLiteral("IF;"), QStringLiteral("k")); // 28 chars, padded
    struct Case {
        QString data;
        int texts;
        bool heartbeat;
        QString rest;
    } cases[] = {
        {QStringLiteral("noise") + a + QStringLiteral("!!") + a, 2, false, QString()},
        {a + QStringLiteral("<:H"), 1, false, QStringLiteral("<:H")},
        {a + QStringLiteral("U2Fsd"), 1, false, QStringLiteral("U2Fsd")},
        {a.left(a.size() - 1), 0, false, a.left(a.size() - 1)},
        {QStringLiteral("<:HB:>xx<:HB:>"), 0, true, QString()},
        {QStringLiteral("U2FsdGVkX1"), 0, false, QStringLiteral("U2FsdGVkX1")},
    };
    for (const auto &c : cases) {
        const auto arrival = securelink::readArrival(c.data, QStringLiteral("<:HB:>"));
        EXPECT_EQ(arrival.sealed.size(), c.texts) << c.data.toStdString();
        EXPECT_EQ(arrival.heartbeat, c.heartbeat) << c.data.toStdString();
        EXPECT_EQ(arrival.rest, c.rest) << c.data.toStdString();
    }
}

TEST(Dispatcher, AtTheOperatorAudioCommandsAndCatAnswersInOneArrivalBothAct)
{
    ProgramRig op{{"mode", "0"}, {"netmode", "0"}};
    QStringList cat;
    int mumbleStarts = 0;
    securelink::Dispatcher::Operations ops;
    ops.catDisplayUpdate = [&](const QString &t) { cat << t; };
    ops.mumbleConnect = [&] {
        ++mumbleStarts;
        return false;
    };
    op.program().dispatcher().setOperations(ops);
    op.socket.connected();
    op.peerSendsSealed({"MCONNECT", "IF00014074000     -000000 0002000001 ;"});
    EXPECT_EQ(mumbleStarts, 1);
    EXPECT_EQ(cat, QStringList{"IF00014074000     -000000 0002000001 ;"});
    EXPECT_EQ(op.form().status(), QStringLiteral("Mumble connect received"));
    EXPECT_EQ(op.dialogs.texts(), QStringList{"Mumble did not launch successfully."});
}

TEST(Dispatcher, AFailingMessageLosesOnlyItselfNotTheReleaseBehindIt)
{
    Station s;
    s.peerSendsSealed({"PTTON"});
    s.vfo.setPortOpen(false); // writing CAT text now fails
    s.peerSendsSealed({"IF;", "PTTOFF"});
    EXPECT_FALSE(s.keyed());
    EXPECT_EQ(s.form().status(), QStringLiteral("PTT - DTR off"));
}

TEST(Dispatcher, BadInputKeysNothingAndKeepsNoMoreThanItMay)
{
    Station s;
    QRandomGenerator rng(7);
    QString junk;
    for (int i = 0; i < 200000; ++i)
        junk += QChar(static_cast<char16_t>(rng.bounded(256)));
    const QString wrongKey = crypto::SealText(QStringLiteral("PTTON"), QStringLiteral("not the key"));
    struct Case {
        QString data;
        bool mayReachRadio; // text opened under another key is random and may hold a ";"
    } cases[] = {{junk, false},
                 {QStringLiteral("PTTON PTTOFF IF;"), false},
                 {wrongKey, true},
                 {QStringLiteral("U2FsdGVkX1") + QString(100000, QLatin1Char('A')), false}};
    for (const auto &c : cases) {
        s.vfo.written.clear();
        s.socket.peerSends(c.data);
        s.clock.advance(100);
        EXPECT_FALSE(s.keyed());
        if (!c.mayReachRadio) {
            EXPECT_TRUE(s.vfo.written.isEmpty());
        }
    }
    // Still listening to the real peer afterwards.
    s.socket.peerSends(QStringLiteral("U2Fs")); // a cut beginning, then a new arrival
    s.socket.peerSends(s.sealed("PTTON").mid(4));
    EXPECT_TRUE(s.keyed());
}

TEST(Dispatcher, AFloodIsWorkedOffInSlicesBetweenOtherEvents)
{
    Station s;
    QStringList many;
    for (int i = 0; i < 40; ++i)
        many << QStringLiteral("UP1;");
    many << QStringLiteral("PTTON");
    s.peerSendsSealed(many);
    EXPECT_EQ(s.vfo.written.count(QStringLiteral("UP1;")), securelink::Dispatcher::kOpenPerSlice);
    EXPECT_FALSE(s.keyed());
    s.clock.advance(10);
    EXPECT_EQ(s.vfo.written.count(QStringLiteral("UP1;")), 40);
    EXPECT_TRUE(s.keyed());
}

TEST(Dispatcher, WithoutAModeTheDataWaitsInTheSocket)
{
    ProgramRig rig{{"netmode", "1"}};
    rig.socket.peerConnects(1);
    rig.socket.peerSends(rig.sealed("PTTON"));
    EXPECT_FALSE(rig.socket.GetData().isEmpty());
}

TEST(Dispatcher, ANewConnectionDropsWhatTheLastOneLeftUnfinished)
{
    Station s;
    s.socket.peerSends(s.sealed("PTTON").left(10));
    s.socket.peerCloses();
    s.socket.peerConnects(2);
    s.socket.peerSends(s.sealed("PTTON"));
    EXPECT_TRUE(s.keyed());
    EXPECT_EQ(s.fs.events.count(QStringLiteral("DTR 1")), 1);
}

namespace {

// Text sealed under another key that opens at the station to bytes that are no text (a few in a
// hundred happen to read as text: those are passed over).
QString unreadable(Station &s, const QString &text)
{
    for (;;) {
        const QString sealed = crypto::SealText(text, QStringLiteral("other key"));
        if (!securelink::isReadable(crypto::OpenSealedText(sealed, s.form().Password)))
            return sealed;
    }
}

} // namespace

TEST(Dispatcher, TextsSealedUnderAnotherKeyAreToldOncePerConnectionAndNeverReachTheRadio)
{
    Station s;
    // The operator's polls and presses under another key open here to random bytes. Rarely
    // such bytes happen to read as text; the test keeps to those that do not, and to some with a
    // ";" in them, which would otherwise go to the radio as CAT text.
    QString data;
    int withSemicolon = 0;
    for (int i = 0; i < 1000 && withSemicolon < 2; ++i) {
        const QString sealed = crypto::SealText(i % 2 ? QStringLiteral("IF;FB;") : QStringLiteral("PTTON"),
                                                QStringLiteral("other key"));
        const QString opened = crypto::OpenSealedText(sealed, s.form().Password);
        if (securelink::isReadable(opened))
            continue;
        if (opened.contains(QLatin1Char(';')))
            ++withSemicolon;
        if (data.size() < 1000 || opened.contains(QLatin1Char(';')))
            data += sealed;
    }
    ASSERT_GT(withSemicolon, 0);
    s.socket.peerSends(data);
    for (int slice = 0; slice < 20; ++slice)
        s.clock.advance(1);
    EXPECT_FALSE(s.keyed());
    EXPECT_EQ(s.vfo.written, QString());
    EXPECT_EQ(s.form().status(), QStringLiteral("link key mismatch: messages cannot be read"));

    // Once per connection: later ones say nothing more, readable ones are acted on as ever.
    s.form().setStatus(QStringLiteral("seen"));
    s.socket.peerSends(unreadable(s, QStringLiteral("PTTON")));
    EXPECT_EQ(s.form().status(), QStringLiteral("seen"));
    s.peerSendsSealed({"FA00014074000;", "PTTON"});
    EXPECT_TRUE(s.keyed());
    EXPECT_EQ(s.vfo.written, QStringLiteral("FA00014074000;"));

    // The next connection is told again.
    s.socket.peerCloses();
    s.socket.peerConnects(2);
    s.socket.peerSends(unreadable(s, QStringLiteral("PTTOFF")));
    EXPECT_EQ(s.form().status(), QStringLiteral("link key mismatch: messages cannot be read"));
}

TEST(Dispatcher, EveryTextThisProgramSendsReadsAsReadable)
{
    // What an operator and a station send: messages, CAT text with the radio's odd bytes and
    // line ends, and a text whose last character an arrival cut in two.
    const QString texts[] = {
        QStringLiteral("PTTON"),
        QStringLiteral("MDISCONNECT"),
        QStringLiteral("IF00014074000     -000000 0002000001 ;FB00014074000;"),
        QStringLiteral("FA00014074000;\r\n"),
        QString::fromLatin1("FA00014074000;\xB0\xFF"),
        QString(),
        QStringLiteral("FA0001407400") + QChar(QChar::ReplacementCharacter),
    };
    for (const QString &text : texts)
        EXPECT_TRUE(securelink::isReadable(text)) << text.toStdString();
    for (const QString &text :
         {QStringLiteral("PT\x01ON"), QStringLiteral("FA") + QChar(QChar::ReplacementCharacter) + "0;",
          QString(QChar(0x9B)) + QStringLiteral("IF;")})
        EXPECT_FALSE(securelink::isReadable(text)) << text.toStdString();
}

TEST(Dispatcher, ABacklogWaitsInTheSocketLosesNothingAndItsReleaseAtTheEndIsActedOn)
{
    // The peer writes far more than the dispatcher may hold; the socket hands out at most its
    // read-ahead, as the real one does, and keeps the rest.
    struct Case {
        const char *what;
        bool secure;
        int messages;
    } cases[] = {{"sealed texts", false, 700}, {"frames", true, 20000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRig s{{"mode", "1"},        {"netmode", "1"},
                     {"autoconnect", "1"}, {"FSEnabled", "1"},
                     {"com port", "1"},    {"VFOEnabled", "1"},
                     {"vfoport", "2"},     {"securelink", c.secure ? "1" : "0"}};
        s.socket.peerConnects(1);
        ASSERT_EQ(s.socket.Secure(), c.secure);
        s.socket.readAhead = 4096;
        auto wire = [&](const QString &m) { return c.secure ? securelink::frame(m) : s.sealed(m); };
        s.socket.peerSends(wire(QStringLiteral("PTTON")));
        ASSERT_TRUE(s.fs.DTREnable());

        const QString one = wire(QStringLiteral("UP1;")); // the same text over and over: opening is the cost
        QString all;
        for (int i = 0; i < c.messages; ++i)
            all += one;
        all += wire(QStringLiteral("PTTOFF"));
        auto &dispatcher = s.program().dispatcher();
        qsizetype mostHeld = 0;
        bool socketHeldSome = false;
        for (qsizetype at = 0; at < all.size(); at += 8192) {
            s.socket.peerSends(all.mid(at, 8192));
            mostHeld = std::max(mostHeld, dispatcher.backlog());
            socketHeldSome = socketHeldSome || s.socket.held() > 0;
        }
        for (int tick = 0; tick < 100000 && s.fs.DTREnable(); ++tick) {
            s.clock.advance(1);
            mostHeld = std::max(mostHeld, dispatcher.backlog());
        }
        EXPECT_FALSE(s.fs.DTREnable()) << "the release behind the backlog";
        EXPECT_EQ(s.vfo.written.count(QStringLiteral("UP1;")), c.messages) << "nothing lost";
        EXPECT_TRUE(socketHeldSome);
        EXPECT_LE(mostHeld, securelink::Dispatcher::kHoldBack + 4096);
        EXPECT_EQ(s.socket.held(), 0);
        EXPECT_EQ(dispatcher.backlog(), 0);
    }
}

TEST(Dispatcher, AMessageCutLongAfterTheHoldBackIsReadOnAndTheReleaseBehindItActedOn)
{
    // Held back, the unfinished message could never end: the socket must be read on, whatever
    // the backlog, while the backlog holds nothing that can be acted on without more.
    for (const bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "frame" : "sealed text");
        ProgramRig s{
            {"mode", "1"},     {"netmode", "1"},    {"autoconnect", "1"}, {"FSEnabled", "1"},
            {"com port", "1"}, {"VFOEnabled", "1"}, {"vfoport", "2"},     {"securelink", secure ? "1" : "0"}};
        s.socket.peerConnects(1);
        ASSERT_EQ(s.socket.Secure(), secure);
        auto wire = [&](const QString &m) { return secure ? securelink::frame(m) : s.sealed(m); };
        s.socket.peerSends(wire(QStringLiteral("PTTON")));
        ASSERT_TRUE(s.fs.DTREnable());

        const QString cat = QStringLiteral("FA") + QString(20000, QLatin1Char('0')) + QLatin1Char(';');
        const QString longMessage = wire(cat);
        // Past the hold-back, and not at a whole Base64 group, so that the text reads as unfinished.
        const qsizetype cut = securelink::Dispatcher::kHoldBack + 1001;
        s.socket.peerSends(longMessage.left(cut));
        s.clock.advance(10);
        s.socket.peerSends(longMessage.mid(cut) + wire(QStringLiteral("PTTOFF")));
        s.clock.advance(100);
        EXPECT_FALSE(s.fs.DTREnable()) << "the release behind the long message";
        EXPECT_EQ(s.vfo.written.count(cat), 1);
        EXPECT_EQ(s.socket.held(), 0);
        EXPECT_EQ(s.program().dispatcher().backlog(), 0);
    }
}
