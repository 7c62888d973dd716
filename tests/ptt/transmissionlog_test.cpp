// The station's transmission log: one whole line for every way a transmission ends, with who
// keyed it, from where, on which frequency, and how it ended.
#include "fakes/programrig.h"
#include "ptt/transmissionlog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using fakes::ProgramRig;

namespace {

// A station keying on DTR, with the VFO port enabled and a 30000 ms timeout, whose peer connects
// at construction from the address and port the log must record.
struct Station : ProgramRig {
    Station()
        : ProgramRig({{"mode", "1"},
                      {"netmode", "1"},
                      {"FSEnabled", "1"},
                      {"com port", "1"},
                      {"DTRPTT", "0"},
                      {"VFOEnabled", "1"},
                      {"vfoport", "2"},
                      {"timeout", "30000"},
                      {"pttkeepalive", "250"},
                      {"pttdeadman", "1000"}})
    {
        // The address and port given here are what the peer cell of each written line is expected
        // to read, joined by a colon.
        socket.peerConnects(1, QStringLiteral("192.0.2.7"), 40001);
    }

    // The path the program's log reports. Tests read that file, and one blocks its folder.
    QString logPath() { return program().transmissionLog().path(); }
    // The log's lines, the header first.
    QStringList lines()
    {
        // A file that cannot be opened gives an empty list. Splitting on line ends leaves one
        // empty last piece when the final line ends properly; that piece is removed and checked.
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList all = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        EXPECT_EQ(all.takeLast(), QString()) << "every line ends with its line end";
        return all;
    }
};

// A K3's IF answer: VFO A on 14.074 MHz, USB.
const QString kIfAnswer = QStringLiteral("IF00014074000     +000000 0002000001 ;");

} // namespace

TEST(TransmissionLog, EveryWayATransmissionEndsLeavesOneLineThatSaysSo)
{
    struct Case {
        const char *ending;
        const char *keyedBy;
        std::function<void(Station &)> key, end;
    };
    // A plain press from the link with no PTTBY, which the log records as operator.
    const auto linkPress = [](Station &st) { st.peerSendsSealed({"PTTON"}); };
    const Case cases[] = {
        {"release", "operator", linkPress, [](Station &st) { st.peerSendsSealed({"PTTOFF"}); }},
        {"release", "rig control client",
         [](Station &st) {
             // A PTTBY after PTTON names the source that the log's source cell must show.
             st.peerSendsSealed({"PTTON", "PTTBY rig control client"});
         },
         [](Station &st) { st.peerSendsSealed({"PTTOFF"}); }},
        {"transmit timeout", "footswitch",
         [](Station &st) {
             st.peerSendsSealed({"PTTON", "PTTBY footswitch"});
         },
         [](Station &st) { st.clock.advance(30000); }},
        {"dead-man", "operator",
         [](Station &st) {
             // With PTTHELD and no keep-alive after it, 1000 ms is expected to end the
             // transmission as dead-man.
             st.peerSendsSealed({"PTTHELD", "PTTON"});
         },
         [](Station &st) { st.clock.advance(1000); }},
        {"link end", "operator", linkPress, [](Station &st) { st.socket.peerCloses(); }},
        {"refused line", "operator", linkPress,
         [](Station &st) {
             st.fs.refuseLines = QStringLiteral("Input/output error");
             st.peerSendsSealed({"PTTOFF"});
             // The refused release leaves the line up, so no line is written yet.
             EXPECT_FALSE(QFile::exists(st.logPath())) << "still transmitting";
             st.fs.refuseLines.clear();
             st.clock.advance(500); // the release tried again, and taken
         }},
        {"port lost", "operator", linkPress, [](Station &st) { st.fs.unplug(); }},
        {"release", "station window", [](Station &st) { st.program().pttMouseDown(); },
         [](Station &st) { st.program().pttMouseUp(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ending) + " / " + c.keyedBy);
        Station st;
        // The radio's answer is read before the key, so the frequency and mode cells have values.
        st.vfo.receive(kIfAnswer);
        // Taken before the key, so the logged start can be no earlier than this.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        c.key(st);
        ASSERT_TRUE(st.fs.DTREnable()) << "keyed";
        // The whole line, from start to end, is written only once the transmission ends.
        EXPECT_FALSE(QFile::exists(st.logPath())) << "nothing is written while it transmits";
        c.end(st);
        EXPECT_FALSE(st.fs.DTREnable()) << "released";
        const QStringList lines = st.lines();
        // The header plus exactly one line, whichever way the transmission ended.
        ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(lines[0], QLatin1String(ptt::TransmissionLog::kColumns));
        const QStringList cells = lines[1].split(QLatin1Char('\t'));
        // Nine tab-separated cells. The checks below read start, end, duration, source, peer,
        // frequency, mode and ending by position.
        ASSERT_EQ(cells.size(), 9) << lines[1].toStdString();
        const QDateTime start = QDateTime::fromString(cells[0], Qt::ISODateWithMs);
        const QDateTime end = QDateTime::fromString(cells[1], Qt::ISODateWithMs);
        ASSERT_TRUE(start.isValid() && end.isValid()) << lines[1].toStdString();
        EXPECT_EQ(start.timeSpec(), Qt::UTC);
        EXPECT_GE(start.toMSecsSinceEpoch(), before);
        EXPECT_LE(start, end);
        // The duration cell, in seconds, must match the two times within half a millisecond; for
        // example, times 1500 ms apart give 1.5.
        EXPECT_NEAR(cells[2].toDouble(), start.msecsTo(end) / 1000.0, 0.0005);
        EXPECT_EQ(cells[3], QLatin1String(c.keyedBy));
        // A press at the station window still records the peer, since the link is up. The cell
        // after it is checked only for the link's sources.
        if (QLatin1String(c.keyedBy) == QLatin1String("station window")) {
            EXPECT_EQ(cells[4], QStringLiteral("192.0.2.7:40001")) << "the link is up all the same";
        } else {
            EXPECT_EQ(cells[4], QStringLiteral("192.0.2.7:40001"));
            EXPECT_EQ(cells[5], QStringLiteral("seed"));
        }
        // The frequency in hertz and the mode, taken from the radio's answer read above.
        EXPECT_EQ(cells[6], QStringLiteral("14074000"));
        EXPECT_EQ(cells[7], QStringLiteral("USB"));
        EXPECT_EQ(cells[8], QLatin1String(c.ending));
    }
}

TEST(TransmissionLog, ASecondPressWhileKeyedIsTheSameTransmissionAndAnUnreadRadioIsADash)
{
    Station st;
    st.peerSendsSealed({"PTTON"});
    // A second PTTON while keyed joins the same transmission. Its PTTBY is the first source word,
    // so it is the one kept.
    st.peerSendsSealed({"PTTON", "PTTBY button"});
    st.peerSendsSealed({"PTTBY spacebar"}); // the first word stands
    st.peerSendsSealed({"PTTOFF"});
    st.peerSendsSealed({"PTTOFF"}); // nothing open: nothing more
    const QStringList lines = st.lines();
    ASSERT_EQ(lines.size(), 2);
    const QStringList cells = lines[1].split(QLatin1Char('\t'));
    ASSERT_EQ(cells.size(), 9);
    EXPECT_EQ(cells[3], QStringLiteral("button")) << "the first source said stands";
    // No radio answer is read in this test, so the frequency and mode cells are dashes.
    EXPECT_EQ(cells[6], QStringLiteral("-"));
    EXPECT_EQ(cells[7], QStringLiteral("-"));
}

TEST(TransmissionLog, ASourceWithTabsOrLineEndsStaysInItsCell)
{
    Station st;
    // The source holds a tab and a line end; both become spaces, so the line still splits into the
    // same cells.
    st.peerSendsSealed({"PTTON", "PTTBY foot\tswitch\nnext"});
    st.peerSendsSealed({"PTTOFF"});
    const QStringList lines = st.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1].split(QLatin1Char('\t')).value(3), QStringLiteral("foot switch next"));
}

TEST(TransmissionLog, ALogThatCannotBeWrittenNeverKeepsTheRadioKeyed)
{
    Station st;
    // A file where the folder should be: nothing can be written below it.
    const QString folder = QFileInfo(st.logPath()).absolutePath();
    // Makes the folder's parent, then creates a plain file at the folder's own path.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    st.peerSendsSealed({"PTTON"});
    st.peerSendsSealed({"PTTOFF"});
    // The release still drops the line although the log cannot be written, and why() holds a
    // non-empty reason.
    EXPECT_FALSE(st.fs.DTREnable());
    EXPECT_FALSE(st.program().transmissionLog().why().isEmpty());
}
