/*
 * Tests what app::Program::load does at start-up. It checks the questions it asks, the values it
 * reads or writes back, the ports and socket it opens, the timers it sets and the window state.
 * StartupTest keeps one rig, so settings survive between calls to start(). Each start() builds a
 * new Program on that rig, which lets a test run start-up twice and compare. Several tests instead
 * build a fresh Rig per case so cases do not share settings. Bad hand-edited values are written
 * straight into the file, and the test checks the fallback used, the log and dialog text, and that
 * the file line is kept.
 */
#include "app/program.h"
#include "crypto/cipher.h"
#include "fakes/fakes.h"
#include "fakes/loglines.h"
#include "form/audiowindows.h"

#include <QFile>

#include <gtest/gtest.h>

#include <deque>

#include <set>

using form::Lamp;
namespace colour = form::colour;

namespace {

// A rig with its settings, a program on it, and the start-up run.
class StartupTest : public ::testing::Test {
protected:
    // Writes into section "settings" through the store, before start() reads it.
    void set(const char *key, const char *value)
    {
        rig.settings.SaveSetting(QStringLiteral("settings"), QString::fromLatin1(key),
                                 QString::fromLatin1(value));
    }
    QString stored(const char *key) const
    {
        // "<absent>" is the default, so a missing key can be told apart from one stored empty.
        return rig.settings.GetSetting(QStringLiteral("settings"), QString::fromLatin1(key),
                                       QStringLiteral("<absent>"));
    }
    app::Program &start()
    {
        // The new Program is built before the old one is destroyed by the assignment, and both act
        // on the same rig while that happens.
        program = std::make_unique<app::Program>(rig.environment());
        program->load();
        return *program;
    }
    form::frmQuenlar &form() { return program->form(); }
    // A link key of the user's own, so that no default-key warning stands on the status line.
    static void ownKey(fakes::Rig &r)
    {
        // The user's own link key is sealed with the rig's store key, as the program stores it.
        r.settings.SaveSetting(QStringLiteral("settings"), QStringLiteral("Password"),
                               crypto::SealText(QStringLiteral("73 de shack"), r.storeKey));
    }

    // The keys the stored file holds in section "settings".
    std::set<QString> storedKeys() const
    {
        // Reads the file on disk rather than the store in memory, so only keys actually written
        // are seen. The section name is matched without regard to case.
        QFile f(rig.settings.filePath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        std::set<QString> keys;
        for (const auto &section : platform::ini::parse(QString::fromUtf8(f.readAll())))
            if (section.name.compare(QLatin1String("settings"), Qt::CaseInsensitive) == 0)
                for (const auto &e : section.entries)
                    keys.insert(e.key);
        return keys;
    }

    fakes::Rig rig;
    std::unique_ptr<app::Program> program;
};

} // namespace

TEST_F(StartupTest, FirstStartAsksForSetupAndWritesBackEveryDefault)
{
    // With an empty store nothing is chosen, so two setup messages appear, no socket call is made
    // and no serial port is opened.
    start();
    EXPECT_EQ(rig.dialogs.texts(),
              (QStringList{"Please select an operator mode first, Remote Operator or Remote Station.",
                           "Please select a network mode first, Network Client or Network Server."}));
    EXPECT_EQ(rig.dialogs.messages.at(0).title, QStringLiteral("Setup Needed"));
    EXPECT_EQ(form().window.Caption(), QStringLiteral("Quenlar "));
    EXPECT_EQ(form().status(), QStringLiteral("RISK: the link key is the built-in default"));
    EXPECT_EQ(form().lblIP.text(), QStringLiteral("This PC local IP: 192.0.2.10"));
    EXPECT_EQ(form().lblHost.text(), QStringLiteral("This PC host name: shack-pc"));
    EXPECT_TRUE(rig.socket.calls.isEmpty());
    EXPECT_EQ(rig.fs.opens + rig.vfo.opens, 0);
    EXPECT_TRUE(form().window.iconFile().endsWith(QLatin1String("/Ostrel1.ico")));

    // "netport" is written by the "TCP Port 1" action that start-up performs.
    const std::set<QString> expected{
        "hbmsg",           "hbtxint",       "hbrxint",      "hbmaximum",  "Password",     "timeout",
        "polltime",        "debouncetime",  "poll",         "VFOEnabled", "FSEnabled",    "DTRPTT",
        "WindowState",     "autoconnect",   "TCP Port",     "TCP Port 2", "netport",      "rttyoffset",
        "rttyoffsetvalue", "audiosource",   "pttkeepalive", "pttdeadman", "pttdatagram",  "rigctl",
        "rigctlport",      "rigctladdress", "securelink",   "reconnect",  "reconnectmax", "powerline",
        "powerpulse",      "poweractive",   "txlogsize",    "txlogkeep"};
    // The exact set of keys start-up writes back. Adding or dropping a default changes this set.
    EXPECT_EQ(storedKeys(), expected);
    EXPECT_EQ(stored("hbmaximum"), QStringLiteral("5"));
    EXPECT_EQ(stored("rttyoffsetvalue"), QStringLiteral("-2.1"));
    EXPECT_EQ(stored("rigctl"), QStringLiteral("1"));
    EXPECT_EQ(stored("rigctlport"), QStringLiteral("4532"));
    EXPECT_EQ(stored("rigctladdress"), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(form().mnuRigctl.Checked());
    EXPECT_FALSE(rig.rigctlServer.isListening()) << "no mode chosen: not the Remote Operator";
    EXPECT_EQ(form().Password, QStringLiteral("SwapThis"));
    // The password is stored sealed with the store key and opens to the built-in default.
    EXPECT_EQ(crypto::OpenSealedText(stored("Password"), rig.storeKey), QStringLiteral("SwapThis"));
    EXPECT_EQ(rig.socket.LocalPort(), 9877);
    EXPECT_TRUE(form().mnuTCPPort1.Checked());
    // The heartbeat's timers take these when a connection starts them.
    EXPECT_EQ(form().hbrxint.count(), 6000);
    EXPECT_EQ(form().hbtxint.count(), 5000);
    // The heartbeat check timer stays off until a connection starts it.
    EXPECT_FALSE(program->heartbeat().checkTimer().enabled());
    EXPECT_EQ(form().debouncetime.count(), 10);
    EXPECT_EQ(program->footswitch().dekeyDebounce().interval(), 10);
    EXPECT_EQ(program->polling().timer().interval(), 1000);
    EXPECT_FALSE(program->shuttleKeys().timer().enabled());
    EXPECT_TRUE(form().mnuMumbleAudio.Checked());
    EXPECT_EQ(form().audioWindows().mumble().txtPassword.text(), QString()) << "a built-in Mumble password";
    EXPECT_EQ(form().audioWindows().mumble().txtLocation.text(), QStringLiteral("/usr/bin/mumble"));
}

TEST_F(StartupTest, AFirstStartWithAWindowAsksForTheRolesAndActsAsTheMenusDo)
{
    struct Case {
        // Indices answered in turn to the two choice offers: first which end, then the network
        // role.
        std::deque<int> choices;
        const char *host; // answered to the host prompt of a client
        const char *mode, *netmode, *caption;
    } cases[] = {
        {{1, 1}, nullptr, "1", "1", "Ostrel - Station"},
        {{0, 0}, "shack.example.org", "0", "0", "Ostrel - Operator"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption);
        fakes::Rig fresh;
        fresh.dialogs.choices = c.choices;
        if (c.host)
            fresh.dialogs.answers = {QString::fromLatin1(c.host)};
        app::Program p(fresh.environment());
        p.load();
        // Two offers are made: which end, then the network role.
        ASSERT_EQ(fresh.dialogs.offers.size(), 2u);
        EXPECT_EQ(fresh.dialogs.offers[0].prompt, QStringLiteral("Which end of the link is this computer?"));
        // The second offer preselects the network role that goes with the chosen end: index 1 for
        // the station, index 0 for the operator.
        EXPECT_EQ(fresh.dialogs.offers[1].current, c.choices[0]) << "the usual network role is offered first";
        EXPECT_TRUE(fresh.dialogs.texts().filter(QStringLiteral("Please select")).isEmpty())
            << fresh.dialogs.texts().join('|').toStdString();
        EXPECT_EQ(p.form().window.Caption(), QLatin1String(c.caption));
        const auto stored = [&](const char *key) {
            return fresh.settings.GetSetting(QStringLiteral("settings"), QLatin1String(key));
        };
        EXPECT_EQ(stored("mode"), QLatin1String(c.mode));
        EXPECT_EQ(stored("netmode"), QLatin1String(c.netmode));
        // Only the client is asked for a host, so the station stores it empty.
        EXPECT_EQ(stored("host"), c.host ? QLatin1String(c.host) : QLatin1String(""));
    }
    // Cancelled, or no window to ask in: the boxes say what to choose, as before.
    start();
    EXPECT_EQ(rig.dialogs.texts().filter(QStringLiteral("Please select")).size(), 2);
}

TEST_F(StartupTest, EachStartReSealsTheLinkKeyWithAFreshSalt)
{
    start();
    const QString first = stored("Password");
    start();
    const QString second = stored("Password");
    // Re-sealing uses a fresh salt each start, so the stored text differs while opening to the
    // same password.
    EXPECT_NE(first, second);
    EXPECT_EQ(crypto::OpenSealedText(second, rig.storeKey), QStringLiteral("SwapThis"));
}

TEST_F(StartupTest, WhatTheStoreFoundWrongIsShownOnceInOneMessage)
{
    start();
    for (const auto &m : rig.dialogs.messages)
        EXPECT_NE(m.title, QStringLiteral("Settings file")) << m.text.toStdString();

    // Two damaged lines: both in one message, with what was kept before the start wrote the file.
    const QString file = rig.settings.filePath();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[settings]\nmode=1\n[oops\nnetmode=1\nwords alone\n");
    f.close();
    // A new store is built on the file so the damaged text is what start-up reads.
    rig.settings = platform::SettingsStore(file);
    rig.dialogs.messages.clear();
    start();
    std::vector<fakes::FakeDialogs::Shown> shown;
    for (const auto &m : rig.dialogs.messages)
        if (m.title == QStringLiteral("Settings file"))
            shown.push_back(m);
    ASSERT_EQ(shown.size(), 1u);
    // Both findings arrive in a single message, each prefixed by the file path and line number,
    // along with the path of the ".bak" copy.
    EXPECT_TRUE(shown[0].text.contains(file + QStringLiteral(":3: section header without")) &&
                shown[0].text.contains(file + QStringLiteral(":5: not a section header")) &&
                shown[0].text.contains(file + QStringLiteral(".bak")))
        << shown[0].text.toStdString();
    EXPECT_EQ(stored("netmode"), QStringLiteral("1"));
}

TEST_F(StartupTest, RemoteStationForcesPollingOffAndNeverRaisesThePttLineOnOpen)
{
    set("mode", "1");
    set("netmode", "1");
    set("poll", "1");
    set("FSEnabled", "1");
    set("com port", "3");
    start();
    EXPECT_EQ(form().window.Caption(), QStringLiteral("Ostrel - Station"));
    EXPECT_FALSE(program->shuttleKeys().timer().enabled());
    // Polling stored as on is switched off for the station and written back as "0".
    EXPECT_EQ(stored("poll"), QStringLiteral("0"));
    EXPECT_FALSE(form().mnuPoll.Checked());
    EXPECT_FALSE(program->polling().timer().enabled());
    // The footswitch port opens and DTR and RTS are then set low, in that order.
    EXPECT_EQ(rig.fs.events, (QStringList{"open 3", "DTR 0", "RTS 0"}));
    EXPECT_EQ(rig.fs.Settings(), QStringLiteral("9600,N,8,1"));
    EXPECT_TRUE(form().shpFSEnabled.lit());
    EXPECT_TRUE(form().shpDTR.lit());
    EXPECT_FALSE(form().shpDSR.lit());
    // mnuPortsCom is indexed from zero, so index 2 is COM3.
    EXPECT_TRUE(form().mnuPortsCom[2]->Checked());
}

TEST_F(StartupTest, RemoteOperatorRaisesDtrForTheFootswitchAndShowsDsr)
{
    set("mode", "0");
    set("netmode", "0");
    set("FSEnabled", "1");
    set("com port", "2");
    rig.fs.dsr = true;
    start();
    EXPECT_EQ(form().window.Caption(), QStringLiteral("Ostrel - Operator"));
    // The operator runs the shuttle-key timer every 5 ms.
    EXPECT_TRUE(program->shuttleKeys().timer().enabled());
    EXPECT_EQ(program->shuttleKeys().timer().interval(), 5);
    EXPECT_EQ(rig.fs.events, (QStringList{"open 2", "DTR 1", "RTS 0"}));
    // rig.fs.dsr was set true before start, so the DSR lamp is lit in red.
    EXPECT_EQ(form().shpDSR.FillColor(), colour::kRed);
    EXPECT_TRUE(form().shpDSR.lit());
}

TEST_F(StartupTest, FootswitchEnabledWithoutAPortSkipsTheDisplayStepsButStillConnects)
{
    set("mode", "0");
    set("netmode", "1");
    set("FSEnabled", "1");
    set("VFOEnabled", "1");
    set("vfoport", "2");
    set("autoconnect", "1");
    ownKey(rig);
    start();
    // The footswitch is enabled with no port, so the first message is the FS port error. Only its
    // first 31 characters are compared.
    EXPECT_EQ(rig.dialogs.texts().value(0).left(31), QStringLiteral("Please select a FS Com port fir"));
    EXPECT_EQ(rig.dialogs.messages.at(0).title, QStringLiteral("FS Com Port error"));
    // The VFO port is not opened and rttyoffset is not written, although VFOEnabled is on.
    EXPECT_EQ(rig.vfo.opens, 0);
    EXPECT_EQ(stored("rttyoffset"), QStringLiteral("<absent>"));
    EXPECT_FALSE(form().mnuMumbleAudio.Checked());
    EXPECT_NE(form().status().left(9), QStringLiteral("winsock c"));
    EXPECT_EQ(form().window.Caption(), QStringLiteral("Ostrel - Operator"));
    // netmode 1 makes this operator listen, and the link still comes up after the skipped steps.
    EXPECT_EQ(rig.socket.calls, (QStringList{"Close", "Listen 9877"}));
    EXPECT_EQ(form().status(), QStringLiteral("listening on port 9877"));
}

TEST_F(StartupTest, SecondNetworkPortIsUsedForListening)
{
    set("mode", "1");
    set("netmode", "1");
    set("netport", "2");
    set("TCP Port 2", "9999");
    set("autoconnect", "1");
    start();
    // netport 2 selects "TCP Port 2", and its menu caption shows the port number.
    EXPECT_EQ(form().port, QStringLiteral("9999"));
    EXPECT_EQ(form().mnuTCPPort2.caption(), QStringLiteral("TCP Port 9999"));
    EXPECT_TRUE(form().mnuTCPPort2.Checked());
    EXPECT_FALSE(form().mnuTCPPort1.Checked());
    EXPECT_EQ(rig.socket.calls, (QStringList{"Close", "Listen 9999"}));
    EXPECT_EQ(form().shpPort1.FillColor(), colour::kYellow);
}

TEST_F(StartupTest, AutomaticClientConnectionUsesAPortInRangeOrTheDefault)
{
    // A port outside the range is read as the default once, at start, and the client connects.
    struct Case {
        const char *port, *used;
    } cases[] = {{"1024", "9877"}, {"65536", "9877"}, {"1025", "1025"}, {"65535", "65535"}};
    for (const auto &c : cases) {
        fakes::Rig fresh;
        fresh.settings.SaveSetting("settings", "mode", "0");
        fresh.settings.SaveSetting("settings", "netmode", "0");
        fresh.settings.SaveSetting("settings", "autoconnect", "1");
        fresh.settings.SaveSetting("settings", "TCP Port", c.port);
        fresh.settings.SaveSetting("settings", "host", "station.example");
        ownKey(fresh);
        app::Program p(fresh.environment());
        p.load();
        EXPECT_EQ(fresh.socket.calls,
                  (QStringList{"Close", QStringLiteral("Connect station.example %1").arg(c.used)}))
            << c.port;
        EXPECT_EQ(p.form().status(), QStringLiteral("Connecting on port ") + c.used);
        EXPECT_TRUE(p.form().shpPort1.lit());
        EXPECT_EQ(fresh.socket.LocalPort(), 0);
        // The fallback is used only in memory. The stored value is left as the user wrote it.
        EXPECT_EQ(fresh.settings.GetSetting("settings", "TCP Port"), QString::fromLatin1(c.port));
    }
}

TEST_F(StartupTest, EmptyHostAnswerEndsStartUpBeforeTheIcon)
{
    set("mode", "0");
    set("netmode", "0");
    set("autoconnect", "1");
    start();
    // No answer is queued for the host prompt. Start-up then stops: nothing is stored as host, no
    // socket call is made and no icon is set.
    EXPECT_EQ(rig.dialogs.prompts, (QStringList{"Enter the IP address or host name to connect to:"}));
    EXPECT_EQ(stored("host"), QString());
    EXPECT_TRUE(rig.socket.calls.isEmpty());
    EXPECT_TRUE(form().window.iconFile().isEmpty());
}

TEST_F(StartupTest, AHandEditedBadValueStartsWithTheFallbackNamesTheLineAndKeepsIt)
{
    using form::frmQuenlar;
    struct Case {
        const char *key, *value, *used;
        // Reads the value the program actually uses from the form, as a long, for comparison with
        // used.
        long (*read)(frmQuenlar &);
    } cases[] = {
        {"timeout", "abc", "30000", [](frmQuenlar &f) { return long(f.timeout.count()); }},
        {"timeout", "", "30000", [](frmQuenlar &f) { return long(f.timeout.count()); }},
        {"timeout", "-5", "30000", [](frmQuenlar &f) { return long(f.timeout.count()); }},
        {"timeout", "99999999999", "30000", [](frmQuenlar &f) { return long(f.timeout.count()); }},
        {"hbtxint", "99999", "5000", [](frmQuenlar &f) { return long(f.hbtxint.count()); }},
        {"hbrxint", "abc", "6000", [](frmQuenlar &f) { return long(f.hbrxint.count()); }},
        {"hbmaximum", "-1", "5", [](frmQuenlar &f) { return long(f.hbmaximum); }},
        {"debouncetime", "1e3", "10", [](frmQuenlar &f) { return long(f.debouncetime.count()); }},
        {"polltime", "", "1000", [](frmQuenlar &f) { return long(f.polltime.count()); }},
        {"pttkeepalive", "5.5", "250", [](frmQuenlar &f) { return long(f.pttkeepalive.count()); }},
        {"pttdeadman", "999999", "1000", [](frmQuenlar &f) { return long(f.pttdeadman.count()); }},
        {"TCP Port", "80", "9877", [](frmQuenlar &f) { return f.port.toLong(); }},
        {"TCP Port 2", "x", "9878",
         [](frmQuenlar &f) { return f.mnuTCPPort2.caption().section(QLatin1Char(' '), 2).toLong(); }},
        {"reconnectmax", "100", "5000", [](frmQuenlar &f) { return long(f.reconnectmax.count()); }},
        {"FormTop", "high", "0", [](frmQuenlar &f) { return long(f.window.Top()); }},
        // Switches and choices: the stored "0" or "1" of the key's fallback.
        {"FSEnabled", "yes", "0", [](frmQuenlar &f) { return long(f.FSEnabled); }},
        {"rigctl", "", "1", [](frmQuenlar &f) { return long(f.rigctl); }},
        {"securelink", "on", "0", [](frmQuenlar &f) { return long(f.securelink); }},
        {"WindowState", "2", "0", [](frmQuenlar &f) { return long(f.window.WindowState()); }},
        {"DTRPTT", "RTS", "0", [](frmQuenlar &f) { return long(f.DTRPTT == form::PttLine::Rts); }},
        {"audiosource", "-1", "0", [](frmQuenlar &f) { return long(f.sonobusAudio()); }},
        {"netport", "3", "1", [](frmQuenlar &f) { return long(f.netport); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        fakes::Rig fresh;
        const QString line = QStringLiteral("%1=%2").arg(QLatin1String(c.key), QLatin1String(c.value));
        {
            QFile file(fresh.settings.filePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral("[settings]\nmode=1\nnetmode=1\n%1\n").arg(line).toUtf8());
        }
        fresh.settings = platform::SettingsStore(fresh.settings.filePath());
        ownKey(fresh);
        // Gathers log lines of the "ostrel.settings" category while the program loads.
        fakes::LogLines log({QStringLiteral("ostrel.settings")});
        app::Program p(fresh.environment());
        p.load();
        EXPECT_NE(p.form().status(), QStringLiteral("form load error"));
        EXPECT_TRUE(fresh.dialogs.texts().filter(QStringLiteral("VB6 runtime error")).isEmpty());
        EXPECT_EQ(c.read(p.form()), QString::fromLatin1(c.used).toLong());
        const QString expected =
            QStringLiteral("%1:4: %2 \"%3\" is not ")
                .arg(fresh.settings.filePath(), QLatin1String(c.key), QLatin1String(c.value));
        // The bad value is reported exactly once as "path:4: key \"value\" is not ...", and the
        // fallback once as ": <used> is used".
        EXPECT_EQ(log.lines().filter(expected).size(), 1)
            << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(log.lines().filter(QStringLiteral(": %1 is used").arg(QLatin1String(c.used))).size(), 1);
        // A window shows it with the file's other findings.
        EXPECT_EQ(fresh.dialogs.texts().filter(expected).size(), 1);
        // Nothing lost: the line stays as the user wrote it until the setting is changed.
        QFile file(fresh.settings.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The original line is still in the file after start-up, since only a changed setting
        // rewrites it.
        EXPECT_TRUE(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).contains(line));
    }
}

TEST_F(StartupTest, AModeNeitherChoiceAsksForTheModeInsteadOfFailingTheStart)
{
    set("mode", "x");
    ownKey(rig);
    fakes::LogLines log({QStringLiteral("ostrel.settings")});
    start();
    EXPECT_NE(form().status(), QStringLiteral("form load error"));
    // A mode that is neither choice leaves the role as None with no mode menu checked, and
    // start-up asks for the mode.
    EXPECT_EQ(form().mode, form::Role::None);
    EXPECT_FALSE(form().mnuClient.Checked() || form().mnuServer.Checked());
    EXPECT_EQ(log.lines()
                  .filter(QStringLiteral(": mode \"x\" is not 0 (Remote Operator) or 1 (Remote Station): the "
                                         "start asks for one"))
                  .size(),
              1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(rig.dialogs.texts().contains(
        QStringLiteral("Please select an operator mode first, Remote Operator or Remote Station.")));
}

TEST_F(StartupTest, NoIconFileIsNeededAndAFailedPortDoesNotStopStartUp)
{
    // Nothing but the program itself: the icons are compiled into it.
    for (const char *name : {"/Ostrel.ico", "/Ostrel1.ico"})
        QFile::remove(rig.programFolder + QLatin1String(name));
    set("mode", "0");
    set("netmode", "0");
    set("FSEnabled", "1");
    set("com port", "3");
    // Port 3 reports busy, so opening it shows a runtime error message.
    rig.fs.busy = {3};
    start();
    EXPECT_EQ(rig.dialogs.texts(), QStringList{"VB6 runtime error (com3): 8005 - Port already open"});
    // With the icon files removed, the icon comes from the compiled-in resource path.
    EXPECT_EQ(form().window.iconFile(), QStringLiteral(":/icons/Ostrel1.ico"));
    EXPECT_EQ(stored("com port"), QStringLiteral("3"));
    // The stored port stays 3, but its menu item is not checked and the port is not open.
    EXPECT_FALSE(form().mnuPortsCom[2]->Checked());
    EXPECT_FALSE(rig.fs.PortOpen());
    // The host label is still filled in, so start-up ran past the failed port.
    EXPECT_EQ(form().lblHost.text(), QStringLiteral("This PC host name: shack-pc"));
}

TEST_F(StartupTest, ClosingSavesThePositionAndTheNextStartRestoresIt)
{
    start();
    // Fractional positions are kept: 2250.5 is stored as "2250.5" and restored as the same float.
    form().window.movedByUser(1500, 2250.5f);
    program->windowClosing();
    EXPECT_EQ(stored("FormLeft"), QStringLiteral("1500"));
    EXPECT_EQ(stored("FormTop"), QStringLiteral("2250.5"));
    EXPECT_TRUE(rig.socket.calls.contains(QStringLiteral("Close")));

    start();
    EXPECT_EQ(form().window.Left(), 1500.0f);
    EXPECT_EQ(form().window.Top(), 2250.5f);
}

TEST_F(StartupTest, ExitSavesThePositionAndEndsWithoutTheUnloadSequence)
{
    start();
    form().window.movedByUser(300, 600);
    form().audioWindows().mumble().txtUser.setText(QStringLiteral("DL1ABC"));
    program->buttonClicked(form().cmdExit);
    // Exit calls the end hook once and still saves the window position and the Mumble user typed
    // before it.
    EXPECT_EQ(rig.endCalls, 1);
    EXPECT_EQ(stored("FormTop"), QStringLiteral("600"));
    EXPECT_EQ(rig.settings.GetSetting("Mumble", "User"), QStringLiteral("DL1ABC"));
}

TEST_F(StartupTest, ActivationFocusesThePttButton)
{
    start();
    program->windowActivated();
    // Activating the window puts focus on the PTT button.
    EXPECT_EQ(form().window.focusedControl(), QStringLiteral("cmdPTT"));
}

TEST_F(StartupTest, KeepAliveSettingsAreWholeMillisecondsOrZeroAndAnythingElseReadsAsTheDefault)
{
    struct Case {
        const char *keepAlive, *deadMan;
        int keepAliveMs, deadManMs;
    } cases[] = {
        {nullptr, nullptr, 250, 1000},
        {"0", "0", 0, 0},
        {"100", " 400 ", 100, 400},
        {"50", "100", 50, 100},
        {"10000", "60000", 10000, 60000},
        // Below the floor would flood the link, above the ceiling is no dead-man at all.
        {"49", "99", 250, 1000},
        {"10001", "60001", 250, 1000},
        {"-250", "1e3", 250, 1000},
        {"abc", "", 250, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.keepAlive ? c.keepAlive : "(none)") + " / " +
                     (c.deadMan ? c.deadMan : "(none)"));
        fakes::Rig fresh;
        if (c.keepAlive)
            fresh.settings.SaveSetting("settings", "pttkeepalive", c.keepAlive);
        if (c.deadMan)
            fresh.settings.SaveSetting("settings", "pttdeadman", c.deadMan);
        app::Program p(fresh.environment());
        p.load();
        EXPECT_EQ(p.form().pttkeepalive.count(), c.keepAliveMs);
        EXPECT_EQ(p.form().pttdeadman.count(), c.deadManMs);
        // A missing key is written with its default; a stored one stays as the user wrote it.
        EXPECT_EQ(fresh.settings.GetSetting("settings", "pttkeepalive"),
                  c.keepAlive ? QString::fromLatin1(c.keepAlive) : QStringLiteral("250"));
        EXPECT_EQ(fresh.settings.GetSetting("settings", "pttdeadman"),
                  c.deadMan ? QString::fromLatin1(c.deadMan) : QStringLiteral("1000"));
        EXPECT_NE(p.form().status(), QStringLiteral("form load error"));
    }
}
