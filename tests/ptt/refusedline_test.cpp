// A PTT line change that the FS port's device refuses: never shown as done, told at the station
// and to the operator, and a refused release tried again until it takes.
#include "cat/k3answers.h"
#include "fakes/programrig.h"
#include "link/messages.h"

#include <gtest/gtest.h>

#include <functional>

using fakes::ProgramRig;
namespace colour = form::colour;

namespace {

// The cause the device gives while refuseLines is set. The station's status quotes it as is, while
// the report to the operator carries it in lower case, as the expected texts show.
const QString kCause = QStringLiteral("Input/output error");

// A station keying its radio on the chosen line, with an operator connected.
struct Station : ProgramRig {
    // The defaults key on DTR with a 30000 ms transmit timeout. pttdeadman 1000 matches the 1000
    // ms that the dead-man case advances after its keep-alive.
    explicit Station(const char *dtrptt = "0", const char *timeout = "30000")
        : ProgramRig({{"mode", "1"},
                      {"netmode", "1"},
                      {"FSEnabled", "1"},
                      {"com port", "1"},
                      {"DTRPTT", dtrptt},
                      {"timeout", timeout},
                      {"pttkeepalive", "250"},
                      {"pttdeadman", "1000"}})
    {
        // A peer connects at once, so PTTON and PTTOFF can arrive and the reports have a link to
        // go out on.
        socket.peerConnects(1);
    }
    static QString icon(const char *file) { return QStringLiteral(":/icons/") + QLatin1String(file); }
    // Keeps only the sent texts that begin with "PTTLINE ", which are the station's line reports,
    // in the order they were sent.
    QStringList reports() const
    {
        QStringList found;
        for (const QString &text : sentOpened())
            if (text.startsWith(QLatin1String("PTTLINE ")))
                found << text;
        return found;
    }
};

} // namespace

TEST(RefusedPttLine, ARefusedKeyIsToldAtTheStationAndToTheOperatorAndNothingShowsTheRadioKeyed)
{
    struct Case {
        const char *dtrptt;
        const char *event, *status, *report;
    } cases[] = {
        {"0", "DTR 1 refused", "PTT - DTR on failed: Input/output error",
         "PTTLINE key-refused PTT - DTR on failed: input/output error"},
        {"1", "RTS 1 refused", "PTT - RTS on failed: Input/output error",
         "PTTLINE key-refused PTT - RTS on failed: input/output error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("DTRPTT ") + c.dtrptt);
        Station st(c.dtrptt);
        const QString idleIcon = st.form().window.iconFile();
        // From here on, every line change the device is asked for is refused with kCause.
        st.fs.refuseLines = kCause;

        st.peerSendsSealed({"PTTON"});
        // The refused raise is recorded with " refused" after the line's word and value.
        EXPECT_EQ(st.fs.events.last(), QLatin1String(c.event));
        EXPECT_EQ(st.form().status(), QLatin1String(c.status));
        // The DTR lamp stays green and the icon stays idle: nothing may show a key that did not
        // take.
        EXPECT_EQ(st.form().shpDTR.FillColor(), colour::kGreen);
        EXPECT_EQ(st.form().window.iconFile(), idleIcon);
        // Exactly one report goes out. Its state word, key-refused, is what lets an operator drop
        // its hold, as a later test expects.
        EXPECT_EQ(st.reports(), QStringList{QLatin1String(c.report)});
        // A refused key raises no dialog at the station; a refused release does, as the next test
        // expects.
        EXPECT_TRUE(st.dialogs.messages.empty());
        // The line's state is not known for sure: the transmit timeout still watches it.
        EXPECT_TRUE(st.program().transmitTimeout().timer().enabled());

        // The device takes changes again: the release is as always.
        st.fs.refuseLines.clear();
        st.peerSendsSealed({"PTTOFF"});
        // The expected event is the first word of the refused event followed by " 0"; for example,
        // "DTR 1 refused" gives "DTR 0".
        EXPECT_EQ(st.fs.events.last(), QString::fromLatin1(c.event).section(QLatin1Char(' '), 0, 0) + " 0");
        EXPECT_TRUE(st.form().status().endsWith(QLatin1String(" off")));
        // A release that takes at the first try adds no report, unlike a release that is taken
        // after a refusal.
        EXPECT_EQ(st.reports().size(), 1);
    }
}

TEST(RefusedPttLine, ARefusedReleaseIsToldLoudlyOnceAndTriedAgainUntilItTakes)
{
    struct Case {
        const char *name;
        std::function<void(Station &)> release;
        bool operatorTold; // the link is still up to tell it
    } cases[] = {
        {"PTTOFF", [](Station &s) { s.peerSendsSealed({"PTTOFF"}); }, true},
        {"transmit timeout", [](Station &s) { s.clock.advance(30000); }, true},
        {"dead-man",
         [](Station &s) {
             // One keep-alive and then 1000 ms without another lets the dead-man wait run out,
             // which asks for the release.
             s.peerSendsSealed({link::messages::kPttKeepAlive});
             s.clock.advance(1000);
         },
         true},
        {"end of the link", [](Station &s) { s.socket.peerCloses(); }, false},
    };
    const QString failed = QStringLiteral("PTT - DTR off failed: Input/output error");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Station st;
        st.peerSendsSealed({"PTTON"});
        // Keyed while the device still takes changes; refusals start only after this.
        ASSERT_EQ(st.fs.events.last(), QLatin1String("DTR 1"));
        // The keyed icon, which a refused release must leave in place.
        const QString keyedIcon = st.form().window.iconFile();
        st.fs.refuseLines = kCause;

        c.release(st);
        EXPECT_EQ(st.fs.events.last(), QLatin1String("DTR 0 refused"));
        EXPECT_EQ(st.form().status(), failed);
        // The lamp stays red and the icon keyed, since the radio may still be transmitting.
        EXPECT_EQ(st.form().shpDTR.FillColor(), colour::kRed);
        EXPECT_EQ(st.form().window.iconFile(), keyedIcon);
        // Exactly one Critical dialog, titled PTT Error, whose text begins with the failed status.
        ASSERT_EQ(st.dialogs.messages.size(), 1u);
        EXPECT_TRUE(st.dialogs.messages[0].text.startsWith(failed));
        EXPECT_EQ(st.dialogs.messages[0].title, QLatin1String("PTT Error"));
        EXPECT_EQ(st.dialogs.messages[0].icon, platform::Dialogs::Icon::Critical);
        // The release-refused report can reach the operator only while the link is up. After the
        // peer closes, the list is expected to be empty.
        const QStringList told =
            c.operatorTold ? QStringList{QStringLiteral(
                                 "PTTLINE release-refused PTT - DTR off failed: input/output error")}
                           : QStringList{};
        EXPECT_EQ(st.reports(), told);
        EXPECT_FALSE(st.sentOpened().contains(link::messages::kDeadManRelease))
            << "the operator is told of a release that did not take";

        // Tried again and again, told once.
        const int tries = st.fs.events.count(QStringLiteral("DTR 0 refused"));
        // Over 2000 ms, four more refused tries are expected, one per 500 ms. That is the same
        // step the test later waits for the try that takes. The status, the single dialog and the
        // reports do not grow.
        st.clock.advance(2000);
        EXPECT_EQ(st.fs.events.count(QStringLiteral("DTR 0 refused")), tries + 4);
        EXPECT_EQ(st.form().status(), failed);
        EXPECT_EQ(st.dialogs.messages.size(), 1u);
        EXPECT_EQ(st.reports(), told);

        // The device takes it at last: shown and told, and nothing more is tried.
        st.fs.refuseLines.clear();
        // One more 500 ms step brings the next try, which the device now takes.
        st.clock.advance(500);
        EXPECT_EQ(st.fs.events.last(), QLatin1String("DTR 0"));
        EXPECT_EQ(st.form().status(), QLatin1String("PTT - DTR off"));
        EXPECT_EQ(st.form().shpDTR.FillColor(), colour::kGreen);
        EXPECT_EQ(st.form().window.iconFile(), st.icon("Ostrel1.ico"));
        // The released report follows only where the link is still up to carry it.
        if (c.operatorTold) {
            EXPECT_EQ(st.reports().last(), QLatin1String("PTTLINE released PTT - DTR off"));
        }
        // 5000 ms more adds no event, so the tries stop once the release takes.
        const qsizetype events = st.fs.events.size();
        st.clock.advance(5000);
        EXPECT_EQ(st.fs.events.size(), events);
    }
}

TEST(RefusedPttLine, AKeyWhileARefusedReleaseIsTriedAgainEndsTheRetries)
{
    Station st;
    st.peerSendsSealed({"PTTON"});
    // The release is refused and left to retry. The device then takes changes again, and a new
    // PTTON arrives before any retry has run.
    st.fs.refuseLines = kCause;
    st.peerSendsSealed({"PTTOFF"});
    st.fs.refuseLines.clear();
    st.peerSendsSealed({"PTTON"});
    EXPECT_EQ(st.fs.events.last(), QLatin1String("DTR 1"));
    EXPECT_EQ(st.form().status(), QLatin1String("PTT - DTR on"));
    // After 2000 ms, enough for several retries, the last event is still the raise. The new key
    // ended the retrying, so no pending release drops the line.
    st.clock.advance(2000);
    EXPECT_EQ(st.fs.events.last(), QLatin1String("DTR 1")) << "a retry released the radio keyed again";
    EXPECT_TRUE(st.fs.DTREnable());
}

TEST(RefusedPttLine, TheOperatorShowsTheStationsWordAndAnOperatorThatDoesNotKnowItShowsNothing)
{
    // The operator first gets radio answers, so the VFO texts have values that must survive the
    // PTTLINE reports below.
    ProgramRig op{{"mode", "0"}, {"netmode", "0"}, {"FSEnabled", "1"}, {"com port", "2"}};
    op.socket.connected();
    op.peerSendsSealed({cat::ifAnswer("00014074000", {{29, '1'}}), cat::fbAnswer("00007074000")});
    const QString vfoA = op.form().txtVFOA.text(), vfoB = op.form().txtVFOB.text();
    // The VFO texts must be set, or the unchanged checks at the end would prove nothing.
    ASSERT_FALSE(vfoA.isEmpty());

    // A report with no state word is shown after "station: " and raises no dialog.
    op.peerSendsSealed({QStringLiteral("PTTLINE PTT - DTR on failed: input/output error")});
    EXPECT_EQ(op.form().status(), QLatin1String("station: PTT - DTR on failed: input/output error"));
    EXPECT_TRUE(op.dialogs.messages.empty());

    // A report with no state word whose text tells of a failed release is expected to raise a PTT
    // Error dialog as well as show the status.
    op.peerSendsSealed({QStringLiteral("PTTLINE PTT - RTS off failed: input/output error")});
    EXPECT_EQ(op.form().status(), QLatin1String("station: PTT - RTS off failed: input/output error"));
    ASSERT_EQ(op.dialogs.messages.size(), 1u);
    EXPECT_EQ(op.dialogs.messages[0].title, QLatin1String("PTT Error"));
    EXPECT_TRUE(
        op.dialogs.messages[0].text.contains(QLatin1String("PTT - RTS off failed: input/output error")));

    // A release that took only updates the status. Both VFO texts are still as they were after all
    // three reports.
    op.peerSendsSealed({QStringLiteral("PTTLINE PTT - RTS off")});
    EXPECT_EQ(op.form().status(), QLatin1String("station: PTT - RTS off"));
    EXPECT_EQ(op.form().txtVFOA.text(), vfoA);
    EXPECT_EQ(op.form().txtVFOB.text(), vfoB);
}

TEST(RefusedPttLine, AKeyTheStationRefusedIsNotReportedAsTransmittingUntilTheNextPress)
{
    ProgramRig op{
        {"mode", "0"}, {"netmode", "0"}, {"FSEnabled", "1"}, {"com port", "2"}, {"debouncetime", "0"}};
    op.socket.connected();
    // A reference, so each later keyed() call reads the current hold.
    const ptt::OperatorPtt &ptt = op.program().operatorPtt();
    op.fs.setDsr(true);
    op.clock.advance(10);
    ASSERT_TRUE(ptt.keyed());

    // The station's key-refused report drops the hold at the operator, without any release from
    // the footswitch.
    op.peerSendsSealed({QStringLiteral("PTTLINE PTT - DTR on failed: input/output error")});
    EXPECT_FALSE(ptt.keyed()) << "the radio was never keyed";
    op.fs.setDsr(false);
    op.clock.advance(10);
    // The filter keeps sent texts that contain PTT. The footswitch's own release still sends
    // PTTOFF, although the hold had already been dropped.
    EXPECT_EQ(op.sentOpened().filter(QStringLiteral("PTT")), (QStringList{"PTTON", "PTTOFF"}))
        << "the release still goes out";

    // A fresh press is a fresh try; a refused release says nothing of the key.
    op.fs.setDsr(true);
    op.clock.advance(10);
    EXPECT_TRUE(ptt.keyed());
    op.peerSendsSealed({QStringLiteral("PTTLINE PTT - DTR off failed: input/output error")});
    // The refused-release report leaves the fresh hold in place.
    EXPECT_TRUE(ptt.keyed());
}

// The report quotes the system's words, which may be anything: whatever they are, the report
// holds nothing a station or an operator acts on, and an operator that does not know it shows
// it as nothing.
TEST(RefusedPttLine, TheReportHoldsNothingAnEndActsOnWhateverTheSystemSays)
{
    // One cause is built from words the ends act on, so the test shows the report keeps them out
    // whatever the device says.
    const QString causes[] = {kCause, QStringLiteral("IF;FB;PTTON PTTOFF MCONNECT SBCONNECT"),
                              QStringLiteral("Inappropriate ioctl for device")};
    for (const QString &cause : causes) {
        SCOPED_TRACE(cause.toStdString());
        Station st;
        st.fs.refuseLines = cause;
        st.peerSendsSealed({"PTTON"});
        // The release between the two keys takes at once and adds no report, so the four reports
        // come from the two refused keys and the refused release that later takes.
        st.fs.refuseLines.clear();
        st.peerSendsSealed({"PTTOFF"});
        st.fs.refuseLines = cause;
        st.peerSendsSealed({"PTTON"});
        st.peerSendsSealed({"PTTOFF"});
        st.fs.refuseLines.clear();
        // One 500 ms step lets the refused release take.
        st.clock.advance(500);
        const QStringList reports = st.reports();
        // Key refused, key refused, release refused, release taken at last.
        ASSERT_EQ(reports.size(), 4) << reports.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(st.form().status(), QLatin1String("PTT - DTR off"));

        // A separate operator, never linked, that receives the reports as text for its radio
        // display.
        ProgramRig op{{"mode", "0"}, {"netmode", "0"}, {"FSEnabled", "1"}, {"com port", "2"}};
        op.peerSendsSealed({cat::ifAnswer("00014074000", {{29, '1'}}), cat::fbAnswer("00007074000")});
        const QString vfoA = op.form().txtVFOA.text(), vfoB = op.form().txtVFOB.text();
        for (const QString &text : reports) {
            // Each report is checked against every word or sign an end acts on, then fed to the
            // display update. That must leave both VFO texts unchanged and start nothing.
            for (const char *acted :
                 {"PTTON", "PTTOFF", ";", "MCONNECT", "SBCONNECT", "MDISCONNECT", "SBDISCONNECT", "IF", "FB"})
                EXPECT_FALSE(text.contains(QLatin1String(acted))) << text.toStdString() << " holds " << acted;
            op.program().catDisplay().update(text);
        }
        EXPECT_EQ(op.form().txtVFOA.text(), vfoA);
        EXPECT_EQ(op.form().txtVFOB.text(), vfoB);
        // An empty started list on launcher means no report made the operator start anything.
        EXPECT_TRUE(op.launcher.started.empty());
    }
}

// The operator decides by the state the report carries, never by the words in its text, and the
// text reaches the status line and the box as one line whatever it holds.
TEST(RefusedPttLine, TheOperatorDecidesByTheReportsStateAndShowsItsTextOnOneLine)
{
    struct Case {
        const char *message;
        // keyRefused says whether the report should drop the operator's hold; box says whether a
        // dialog is expected.
        bool keyRefused, box;
        const char *status;
    } cases[] = {
        {"PTTLINE key-refused device said no", true, false, "station: device said no"},
        {"PTTLINE released PTT - DTR on failed: off failed: ", false, false,
         "station: PTT - DTR on failed: off failed: "},
        {"PTTLINE release-refused PTT - DTR off failed: a\nforged: line\r", false, true,
         "station: PTT - DTR off failed: a forged: line "},
        {"PTTLINE later-word PTT - DTR on failed: x", false, false, "station: PTT - DTR on failed: x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        ProgramRig op{
            {"mode", "0"}, {"netmode", "0"}, {"FSEnabled", "1"}, {"com port", "2"}, {"debouncetime", "0"}};
        op.socket.connected();
        op.fs.setDsr(true);
        op.clock.advance(10);
        ASSERT_TRUE(op.program().operatorPtt().keyed());
        op.peerSendsSealed({QString::fromLatin1(c.message)});
        // The status shows the report's text after "station: ", with line ends shown as spaces.
        // For example, the release-refused case's "a\nforged: line\r" shows as "a forged: line ".
        EXPECT_EQ(op.form().status(), QString::fromLatin1(c.status));
        // Only the key-refused state drops the hold. The released case keeps it, even though its
        // text says failed.
        EXPECT_EQ(op.program().operatorPtt().keyed(), !c.keyRefused);
        ASSERT_EQ(op.dialogs.messages.size(), c.box ? 1u : 0u);
        if (c.box) {
            // The dialog text holds neither kind of line end, so it stays on one line.
            EXPECT_FALSE(op.dialogs.messages[0].text.contains(QLatin1Char('\n')));
            EXPECT_FALSE(op.dialogs.messages[0].text.contains(QLatin1Char('\r')));
        }
    }
}
