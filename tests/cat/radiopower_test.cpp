// Switching the station's radio on and off: the power-on pulse on the line the settings name,
// never the PTT line and never left asserted; the state the radio's answers make; the station's
// refusals; and the operator's requests from the rig control server.
#include "fakes/programrig.h"
#include "link/messages.h"
#include "ptt/powerline.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

using fakes::ProgramRig;

namespace {

// A station (mode 1) with FS, VFO and power ports set. An operator is already connected through
// peerConnects(1) before any test step runs.
struct Station : ProgramRig {
    explicit Station(std::initializer_list<std::pair<const char *, const char *>> extra = {})
        : ProgramRig(settingsWith(extra))
    {
        socket.peerConnects(1);
    }

    // Defaults come first and the extras are appended after them; because the rig saves pairs in
    // order, an extra with the same key overrides the default. For example, {"powerport", "1"}
    // moves the power line onto com port 1, the FS port.
    static std::vector<std::pair<const char *, const char *>>
    settingsWith(std::initializer_list<std::pair<const char *, const char *>> extra)
    {
        // Later values win: the rig saves them in order.
        std::vector<std::pair<const char *, const char *>> all{
            {"mode", "1"},      {"netmode", "1"},     {"FSEnabled", "1"}, {"com port", "1"},
            {"DTRPTT", "0"},    {"VFOEnabled", "1"},  {"vfoport", "2"},   {"powerport", "3"},
            {"powerline", "1"}, {"powerpulse", "300"}};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }

    QStringList lines(const fakes::FakeSerialPort &port, const char *line)
    {
        // The pattern is anchored and ends with a space, so "RTS" matches only entries such as
        // "RTS 1" and not text that merely contains the name.
        return port.events.filter(QRegularExpression(QStringLiteral("^%1 ").arg(QLatin1String(line))));
    }
    // The radio, played by the test: it answers each "PS;" written since the last call.
    void radioAnswers(bool on)
    {
        // This is the total number of "PS;" writes so far. Comparing it with m_asked answers at
        // most once per call, however many queries arrived in between. When off, the radio stays
        // silent, so the station sees questions go unanswered.
        const int asked = vfo.written.count(QStringLiteral("PS;"));
        if (on && asked > m_asked)
            vfo.receive(QStringLiteral("PS1;"));
        m_asked = asked;
    }
    // The number of "PS;" writes already seen by radioAnswers.
    int m_asked = 0;

    // The station's last word on power to the operator.
    QString lastPowerWord()
    {
        // The opened messages to the operator that begin with "PWR". The last one is the current
        // word, or an empty QString when none has been sent.
        const QStringList said = sentOpened().filter(QRegularExpression(QStringLiteral("^PWR")));
        return said.isEmpty() ? QString() : said.last();
    }
};

} // namespace

// In each case, events[0] is the asserted level and events[1] the idle level. Active low reverses
// them: "DTR 0" is asserted and "DTR 1" is idle.
TEST(PowerLine, APulseGoesOnTheNamedLineAndBackToIdle)
{
    struct Case {
        const char *name;
        std::initializer_list<std::pair<const char *, const char *>> settings;
        bool ownPort;
        QStringList events; // of the line's port, after start-up
    } cases[] = {
        {"own port, RTS, active high", {}, true, {"RTS 1", "RTS 0"}},
        {"own port, DTR, active low", {{"powerline", "0"}, {"poweractive", "0"}}, true, {"DTR 0", "DTR 1"}},
        {"the FS port's other line", {{"powerport", "1"}}, false, {"RTS 1", "RTS 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Station st(c.settings);
        // When the power line is on the FS port, its events are read there, and the power port
        // must never be opened.
        fakes::FakeSerialPort &port = c.ownPort ? st.power : st.fs;
        // Clearing the events drops the start-up ones, so only the pulse's own changes are
        // compared.
        port.events.clear();
        st.program().powerStation().switchOn();
        const QRegularExpression lineEvent(QStringLiteral("^(DTR|RTS) "));
        QStringList during = port.events.filter(lineEvent);
        ASSERT_FALSE(during.isEmpty()) << st.form().status().toStdString();
        EXPECT_EQ(during.last(), c.events[0]) << "asserted for the pulse";
        // powerpulse is 300 ms: the line is still asserted at 299 ms and back to idle at 300 ms.
        st.clock.advance(299);
        EXPECT_EQ(port.events.filter(lineEvent).last(), c.events[0]) << "for the whole pulse";
        st.clock.advance(1);
        EXPECT_EQ(port.events.filter(lineEvent).last(), c.events[1]) << "idle after it";
        EXPECT_FALSE(st.fs.DTREnable()) << "the PTT line never moves";
        if (!c.ownPort)
            EXPECT_EQ(st.power.opens, 0) << "one device is opened once";
    }
}

// Each case is refused before any port is touched. The FS port shows no DTR or RTS event, the
// power port is never opened, and the status names the reason. The first case puts the power line
// on the FS port's DTR. The last case gives a port that does not parse as a number.
TEST(PowerLine, ThePttLineAndAMissingLineAreRefusedWithAReason)
{
    struct Case {
        std::initializer_list<std::pair<const char *, const char *>> settings;
        const char *why;
    } cases[] = {
        {{{"powerport", "1"}, {"powerline", "0"}}, "the power-on line is the PTT line"},
        {{{"powerport", ""}}, "no power-on line is set"},
        {{{"powerport", "x"}}, "is not a port number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Station st(c.settings);
        st.fs.events.clear();
        st.program().powerStation().switchOn();
        EXPECT_TRUE(st.form().status().contains(QLatin1String(c.why))) << st.form().status().toStdString();
        EXPECT_EQ(st.lines(st.fs, "DTR"), QStringList{});
        EXPECT_EQ(st.lines(st.fs, "RTS"), QStringList{});
        EXPECT_EQ(st.power.opens, 0);
    }
}

TEST(PowerLine, ARefusedLineAndAnEndMidPulseLeaveItIdle)
{
    Station st;
    // With this text set, the fake power port fails each line change, both the assert and the
    // return to idle.
    st.power.refuseLines = QStringLiteral("Input/output error");
    st.program().powerStation().switchOn();
    EXPECT_TRUE(st.form().status().contains(QLatin1String("failed: Input/output error")))
        << st.form().status().toStdString();
    // Refused both ways: the return to idle is tried again until it takes.
    st.power.refuseLines.clear();
    // Once the refusal is cleared, one kIdleRetryMs step is enough for the retried return to idle
    // to succeed.
    st.clock.advance(ptt::PowerLine::kIdleRetryMs);
    EXPECT_FALSE(st.power.RTSEnable());

    {
        // A PowerLine built directly on the form. pulse returns an empty QString on success and
        // leaves RTS asserted. Destroying it at the closing brace, mid-pulse, drops the line back
        // to idle.
        ptt::PowerLine line(st.form());
        ASSERT_EQ(line.pulse(), QString());
        EXPECT_TRUE(st.power.RTSEnable());
    }
    EXPECT_FALSE(st.power.RTSEnable()) << "gone mid-pulse, the line is idle";
}

TEST(RadioPower, TheRadiosAnswersMakeTheStateAndTheOperatorHearsItOnceItAsked)
{
    namespace m = link::messages;
    Station st;
    auto &power = st.program().powerStation();
    // kIdleCheckMs is how long the VFO link must stay quiet before the station queries the radio
    // itself. At 250 ms short of it, nothing has been written and the state is still Unknown.
    st.clock.advance(cat::PowerStation::kIdleCheckMs - 250);
    EXPECT_EQ(power.power(), cat::Power::Unknown);
    EXPECT_FALSE(st.vfo.written.contains(QLatin1String("PS;"))) << "asked only when nobody asks";
    st.clock.advance(250); // nobody asked the radio for a while: "PS;", and no answer
    EXPECT_TRUE(st.vfo.written.contains(QLatin1String("PS;")));
    // 1500 ms with no "PS1;" reply turns the state to Off. The operator is not told, because it
    // never asked.
    st.clock.advance(1500);
    EXPECT_EQ(power.power(), cat::Power::Off) << "a question without an answer";
    EXPECT_FALSE(st.sentOpened().join(QLatin1Char('|')).contains(QLatin1String("PWRSTATE")))
        << "an operator that never asked hears nothing new";

    // Once the operator asks, it is sent the current state.
    st.peerSendsSealed({QString(m::kPowerAsk)});
    EXPECT_EQ(st.lastPowerWord(), QStringLiteral("PWRSTATE off"));

    // The on request pulses RTS at once. The radio answers the next query 250 ms later, which sets
    // On and tells the operator because it asked earlier. By 550 ms the 300 ms pulse has ended.
    st.peerSendsSealed({QString(m::kPowerOn)});
    EXPECT_TRUE(st.power.RTSEnable()) << "pulsed";
    st.clock.advance(250);
    st.radioAnswers(true);
    EXPECT_EQ(power.power(), cat::Power::On);
    EXPECT_EQ(st.lastPowerWord(), QStringLiteral("PWRSTATE on"));
    st.clock.advance(300);
    EXPECT_FALSE(st.power.RTSEnable());

    // A second "on" pulses nothing: a radio whose key toggles would go off.
    st.power.events.clear();
    // With the state already On, the request sends no pulse.
    st.peerSendsSealed({QString(m::kPowerOn)});
    EXPECT_EQ(st.lines(st.power, "RTS"), QStringList{});

    // Off is a CAT command, "PS0;", sent on the VFO port rather than a pulse. Twelve 250 ms steps
    // (3 s) of unanswered queries bring the state to Off and send that word to the operator.
    st.peerSendsSealed({QString(m::kPowerOff)});
    EXPECT_TRUE(st.vfo.written.endsWith(QLatin1String("PS0;")));
    for (int i = 0; i < 12; ++i) {
        st.clock.advance(250);
        st.radioAnswers(false);
    }
    EXPECT_EQ(power.power(), cat::Power::Off);
    EXPECT_EQ(st.lastPowerWord(), QStringLiteral("PWRSTATE off"));
}

TEST(RadioPower, TheStationRefusesOffWhileTransmittingAndWithoutAVfoPort)
{
    namespace m = link::messages;
    {
        Station st;
        // "PTTON" keys the station, so the off request writes no "PS0;" and is answered with
        // PWRREFUSED and the reason. The PTT line on the FS port's DTR stays asserted.
        st.peerSendsSealed({"PTTON"});
        st.peerSendsSealed({QString(m::kPowerOff)});
        EXPECT_FALSE(st.vfo.written.contains(QLatin1String("PS0;")));
        EXPECT_TRUE(st.sentOpened().contains(
            QStringLiteral("PWRREFUSED radio off refused: the radio is transmitting")))
            << st.sentOpened().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(st.fs.DTREnable()) << "the transmission goes on";
    }
    {
        // With VFOEnabled 0 there is no port to ask the radio on. The state stays unknown and off
        // is refused for that reason.
        Station st({{"VFOEnabled", "0"}});
        st.peerSendsSealed({QString(m::kPowerAsk), QString(m::kPowerOff)});
        EXPECT_TRUE(st.sentOpened().contains(QStringLiteral("PWRSTATE unknown")));
        EXPECT_TRUE(st.sentOpened().contains(
            QStringLiteral("PWRREFUSED radio off refused: no vfo port to send the off command on")));
    }
}

TEST(RadioPower, TheOperatorsRigControlClientsReadAndSwitchThroughTheStation)
{
    ProgramRig op({{"mode", "0"}, {"netmode", "0"}, {"host", "127.0.0.1"}, {"rigctlport", "4532"}});
    op.program().linkControl().cmdConnect_Click();
    op.socket.connected();
    // Each call sends one line as this client and takes everything the server wrote back to it, so
    // a call sees only its own reply.
    const int32_t client = op.rigctlServer.clientConnects();
    auto say = [&](const QByteArray &line) {
        op.rigctlServer.clientSends(client, line);
        return op.rigctlServer.take(client);
    };
    EXPECT_TRUE(op.sentOpened().contains(QStringLiteral("PWRASK"))) << "asked at the connection";
    // Not answered yet (an older station never answers): nothing to read, nothing to switch.
    EXPECT_EQ(say("\\get_powerstat\n"), "RPRT -11\n");
    // Before any PWRSTATE arrives, the operator knows nothing, so both get and set answer RPRT -11
    // and nothing is sent.
    EXPECT_EQ(say("\\set_powerstat 1\n"), "RPRT -11\n");

    op.peerSendsSealed({"PWRSTATE off"});
    // After "PWRSTATE off", get returns 0 and set 1 sends PWRON to the station.
    EXPECT_EQ(say("\\get_powerstat\n"), "0\n");
    EXPECT_EQ(say("\\set_powerstat 1\n"), "RPRT 0\n");
    EXPECT_EQ(op.sentOpened().last(), QStringLiteral("PWRON"));
    op.peerSendsSealed({"PWRSTATE on"});
    // A leading "+" selects the long reply: the command name, a labelled value, then RPRT 0.
    EXPECT_EQ(say("+\\get_powerstat\n"), "get_powerstat:\nPower Status: 1\nRPRT 0\n");
    // Only 0 and 1 are accepted; 2 gets RPRT -11.
    EXPECT_EQ(say("\\set_powerstat 2\n"), "RPRT -11\n") << "no standby";

    op.program().pttMouseDown();
    // While this operator holds PTT with the mouse, off is refused with RPRT -9. After release,
    // the same command sends PWROFF.
    EXPECT_EQ(say("\\set_powerstat 0\n"), "RPRT -9\n") << "refused while this operator keys";
    op.program().pttMouseUp();
    EXPECT_EQ(say("\\set_powerstat 0\n"), "RPRT 0\n");
    EXPECT_EQ(op.sentOpened().last(), QStringLiteral("PWROFF"));

    // The station's refusal reaches a rig control client as the state only: no box.
    op.dialogs.messages.clear();
    // A refusal that follows a rigctl request shows only in the status line, prefixed with
    // "station: ", and opens no dialog.
    op.peerSendsSealed({"PWRREFUSED radio off refused: the radio is transmitting"});
    EXPECT_TRUE(op.dialogs.messages.empty());
    EXPECT_EQ(op.form().status(), QStringLiteral("station: radio off refused: the radio is transmitting"));

    op.socket.peerCloses();
    // Closing the link drops the held state, so reads go back to RPRT -11.
    EXPECT_EQ(say("\\get_powerstat\n"), "RPRT -11\n") << "nothing known without the link";
}

TEST(RadioPower, TheOperatorsMenuSwitchesOnAndAsksBeforeOff)
{
    ProgramRig op({{"mode", "0"}, {"netmode", "0"}, {"host", "127.0.0.1"}});
    auto click = [&](const form::MenuItem &item) { op.program().menuItemClicked(item); };
    // With no link, the menu shows one message containing "not connected" and sends nothing.
    click(op.form().mnuRadioOn);
    ASSERT_EQ(op.dialogs.messages.size(), 1u) << "no link: said, nothing sent";
    EXPECT_TRUE(op.dialogs.messages[0].text.contains(QLatin1String("not connected")));
    EXPECT_TRUE(op.socket.sent.isEmpty());

    op.program().linkControl().cmdConnect_Click();
    op.socket.connected();
    op.peerSendsSealed({"PWRSTATE off"});
    // The status bar's radio field follows each PWRSTATE the station sends.
    EXPECT_EQ(op.form().statusBar.radio.text(), QStringLiteral("Radio: off"));
    click(op.form().mnuRadioOn);
    EXPECT_EQ(op.sentOpened().last(), QStringLiteral("PWRON"));
    op.peerSendsSealed({"PWRSTATE on"});
    EXPECT_EQ(op.form().statusBar.radio.text(), QStringLiteral("Radio: on"));

    // The choices answer the off confirmation in turn. Choice 1 leaves the radio on, so the last
    // sent stays PWRON; choice 0 sends PWROFF. offers[0].current being 1 makes "leave it on" the
    // default button.
    op.dialogs.choices = {1, 0}; // "Leave it on", then "Switch it off"
    click(op.form().mnuRadioOff);
    EXPECT_EQ(op.sentOpened().last(), QStringLiteral("PWRON")) << "left on";
    ASSERT_EQ(op.dialogs.offers.size(), 1u);
    EXPECT_EQ(op.dialogs.offers[0].current, 1) << "leaving it on is what Enter does";
    click(op.form().mnuRadioOff);
    EXPECT_EQ(op.sentOpened().last(), QStringLiteral("PWROFF"));

    // The station's refusal of the window's request is shown in a box.
    op.dialogs.messages.clear();
    // A refusal that follows a menu request is shown in a dialog, unlike one that follows a rigctl
    // request.
    op.peerSendsSealed({"PWRREFUSED radio off refused: the radio is transmitting"});
    ASSERT_EQ(op.dialogs.messages.size(), 1u);
    EXPECT_TRUE(op.dialogs.messages[0].text.contains(QLatin1String("the radio is transmitting")));

    // While this operator keys the station, off is refused here before anything is asked.
    op.program().pttMouseDown();
    op.dialogs.offers.clear();
    // While keyed, the off item shows no confirmation and sends no PWROFF.
    click(op.form().mnuRadioOff);
    EXPECT_TRUE(op.dialogs.offers.empty());
    EXPECT_NE(op.sentOpened().last(), QStringLiteral("PWROFF"));
    op.program().pttMouseUp();
}

TEST(TransmissionLog, TheStationsMenuOpensTheLogsFolder)
{
    ProgramRig st({{"mode", "1"}, {"netmode", "1"}});
    st.program().menuItemClicked(st.form().mnuTxLogFolder);
    // The folder is the one holding the transmission log file. It exists by now and is passed to
    // xdg-open as the only argument.
    const QString folder = QFileInfo(st.program().transmissionLog().path()).absolutePath();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    ASSERT_FALSE(st.launcher.started.empty());
    EXPECT_EQ(st.launcher.started.back().program, QStringLiteral("xdg-open"));
    EXPECT_EQ(st.launcher.started.back().arguments, QStringList{folder});
}
