#include "audio/mumbleaddress.h"
#include "audio/remotestarts.h"
#include "crypto/cipher.h"
#include "fakes/loglines.h"
#include "fakes/programrig.h"
#include "form/audiowindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

using fakes::ProgramRig;
using platform::Dialogs;

namespace {

const QString kSealedPrefix = QStringLiteral("U2FsdGVkX1");

QStringList programsStarted(const fakes::FakeLauncher &launcher)
{
    QStringList names;
    for (const auto &s : launcher.started)
        names << s.program;
    return names;
}

QString settingsFile(const ProgramRig &rig)
{
    QFile f(rig.programFolder + QStringLiteral("/Ostrel.conf"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(AudioRemoteMessages, EachEndStartsAndClosesItsOwnClientsAsItsModeSays)
{
    struct Case {
        const char *what;
        ProgramRig::Settings settings;
        QString text;                // one sealed text
        QStringList started, closed; // closed: "new" for a client started by the same arrival
        QString status;
    };
    const QString all = QStringLiteral("MCONNECT SBCONNECT MDISCONNECT SBDISCONNECT");
    const Case cases[] = {
        {"operator: the first match wins",
         {{"mode", "0"}, {"netmode", "0"}},
         all,
         {},
         {},
         "Mumble already running here: not started again"},
        {"operator: SBCONNECT before MDISCONNECT",
         {{"mode", "0"}, {"netmode", "0"}},
         "SBDISCONNECT MDISCONNECT SBCONNECT",
         {},
         {},
         "SonoBus already running here: not started again"},
        {"operator: MDISCONNECT before SBDISCONNECT",
         {{"mode", "0"}, {"netmode", "0"}},
         "SBDISCONNECT MDISCONNECT",
         {},
         {"mumble"},
         "Mumble close received"},
        {"station with FS: each by itself",
         {{"mode", "1"}, {"netmode", "1"}, {"FSEnabled", "1"}},
         all,
         {},
         {"mumble", "sonobus"},
         "Sonobus close received"},
        {"station without FS: each by itself",
         {{"mode", "1"}, {"netmode", "1"}, {"FSEnabled", "0"}},
         all,
         {},
         {"mumble", "sonobus"},
         "Sonobus close received"},
        {"station with an FSEnabled that does not read: as without FS",
         {{"mode", "1"}, {"netmode", "1"}, {"FSEnabled", "2"}},
         all,
         {},
         {"mumble", "sonobus"},
         "Sonobus close received"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRig rig(c.settings);
        // Both clients already started here, so that a close has something of this end's to close.
        auto &audio = rig.program().audio();
        const QHash<int64_t, QString> names{{audio.MumbleConnect(), "mumble"},
                                            {audio.SonobusConnect(), "sonobus"}};
        rig.launcher.started.clear();
        rig.form().setStatus(QString());
        rig.peerSendsSealed({c.text});
        EXPECT_EQ(programsStarted(rig.launcher), c.started);
        QStringList closed;
        for (const int64_t pid : rig.launcher.terminated)
            closed << names.value(pid, QStringLiteral("new"));
        EXPECT_EQ(closed, c.closed);
        EXPECT_EQ(rig.form().status(), c.status);
        EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.texts().join('|').toStdString();
    }
}

TEST(AudioRemoteStarts, ARequestFloodStartsOneClientAndTheDropsAreCounted)
{
    struct Client {
        const char *message, *program, *name;
    } clients[] = {{"MCONNECT", "/usr/bin/mumble", "Mumble"}, {"SBCONNECT", "/usr/bin/sonobus", "SonoBus"}};
    for (const auto &c : clients) {
        SCOPED_TRACE(c.message);
        ProgramRig rig{{"mode", "1"}, {"netmode", "1"}};
        fakes::LogLines log({QStringLiteral("ostrel.audio")});
        for (int i = 0; i < 80; ++i)
            rig.peerSendsSealed({c.message});
        EXPECT_EQ(programsStarted(rig.launcher), QStringList{c.program});
        EXPECT_EQ(rig.form().status(),
                  QStringLiteral("%1 already running here: not started again").arg(c.name));
        EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.texts().join('|').toStdString();

        // Closed by hand: a request moments later is still one too many; after the gap it starts.
        rig.launcher.running.clear();
        rig.peerSendsSealed({c.message});
        rig.peerSendsSealed({c.message});
        EXPECT_EQ(rig.launcher.started.size(), 1u);
        EXPECT_EQ(rig.form().status(), QStringLiteral("%1 start asked again too soon: dropped").arg(c.name));
        EXPECT_EQ(log.lines().filter(QStringLiteral("asked again by the far end within 3 s: dropped")).size(),
                  1);
        rig.clock.advance(audio::RemoteStarts::kGapMs);
        EXPECT_EQ(log.lines()
                      .filter(QStringLiteral("start requests from the far end dropped: 2 within 3 s"))
                      .size(),
                  1)
            << log.lines().join('\n').toStdString();
        rig.peerSendsSealed({c.message});
        EXPECT_EQ(rig.launcher.started.size(), 2u);
        EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.texts().join('|').toStdString();
    }
}

TEST(AudioStop, ClosesOnlyTheClientsThisEndStartedAndStillRunning)
{
    struct Client {
        const char *name;
        int64_t (audio::AudioControl::*connect)();
        int (audio::AudioControl::*disconnect)();
        void (audio::AudioControl::*stopClick)();
        QString closeError, closeTitle;
    } clients[] = {
        {"mumble", &audio::AudioControl::MumbleConnect, &audio::AudioControl::MumbleDisconnect,
         &audio::AudioControl::mumbleStop_Click, "Mumble did not close successfully.", "Mumble Close Error"},
        {"sonobus", &audio::AudioControl::SonobusConnect, &audio::AudioControl::SonobusDisconnect,
         &audio::AudioControl::sonobusStop_Click, "Sonobus did not close successfully.",
         "Sonobus Close Error"},
    };
    for (const auto &c : clients) {
        SCOPED_TRACE(c.name);
        ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
        auto &audio = rig.program().audio();
        // The same user's other client (the other end's on this computer, a personal one).
        const int64_t others = 777;
        rig.launcher.running.push_back(others);

        // None started here: the other one stays and Stop says nothing was closed.
        (audio.*c.stopClick)();
        ASSERT_EQ(rig.dialogs.messages.size(), 1u);
        EXPECT_EQ(rig.dialogs.messages[0].text, c.closeError);
        EXPECT_EQ(rig.dialogs.messages[0].title, c.closeTitle);
        rig.dialogs.messages.clear();

        // Started twice (nothing stops a second start): one Stop closes both.
        const int64_t first = (audio.*c.connect)();
        const int64_t second = (audio.*c.connect)();
        ASSERT_NE(first, 0);
        ASSERT_NE(second, 0);
        (audio.*c.stopClick)();
        EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.texts().join('|').toStdString();
        EXPECT_EQ(rig.launcher.terminated, (std::vector<int64_t>{first, second}));
        EXPECT_EQ(rig.launcher.running, std::vector<int64_t>{others});

        // Closed already: nothing more to close.
        EXPECT_EQ((audio.*c.disconnect)(), 0);

        // One that ended by itself (its window closed by hand) is not reported as closed.
        const int64_t third = (audio.*c.connect)();
        rig.launcher.running.erase(
            std::find(rig.launcher.running.begin(), rig.launcher.running.end(), third));
        EXPECT_EQ((audio.*c.disconnect)(), 0);
        EXPECT_EQ(rig.launcher.running, std::vector<int64_t>{others});
    }
}

TEST(AudioMumbleAddress, TheVersionIsTheNewestTheInstalledClientReads)
{
    struct Case {
        QString reported, version;
    } cases[] = {
        {"1.3.4-4", "1.2.0"}, // Debian 12
        {"1.3.0", "1.2.0"},     {"1.2.19-2", "1.2.0"},  {"1.4.0", "1.4.0"},
        {"1.4.230-1", "1.4.0"}, {"1.5.735-2", "1.4.0"}, {"1:1.6.870-1~bpo12+1", "1.4.0"},
        {"2.0.0", "1.4.0"},     {"1:1.3.4-4", "1.2.0"}, {"1.10.1", "1.4.0"}, // minor compared as a number
        {"", "1.2.0"}, // unknown: what every client since 1.2 reads
        {"unknown", "1.2.0"},   {"1", "1.2.0"},         {"1.1.8", "1.2.0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(audio::mumble::addressVersion(c.reported), c.version) << c.reported.toStdString();
}

TEST(AudioMumbleAddress, UserPasswordAndChannelKeepTheirPlaceInTheAddress)
{
    struct Case {
        QString user, password, channel, address;
    } cases[] = {
        {"DL1ABC", "", "Remote%20Audio", "mumble://DL1ABC:@h:64738/Remote%20Audio/?version=1.2.0"},
        {"K1ABC/P", "p@ss#w/rd", "Remote Audio",
         "mumble://K1ABC%2FP:p%40ss%23w%2Frd@h:64738/Remote%20Audio/?version=1.2.0"},
        {"us:er", "a:b?c d%20e", "Shack/Sub Two",
         "mumble://us%3Aer:a%3Ab%3Fc%20d%2520e@h:64738/Shack/Sub%20Two/?version=1.2.0"},
        // A stored %20 stays one space; a "%" that encodes nothing is encoded.
        {"x", "y", "100%25 Ham%2", "mumble://x:y@h:64738/100%25%20Ham%252/?version=1.2.0"},
        {"x", "y", "Q?#[]", "mumble://x:y@h:64738/Q%3F%23%5B%5D/?version=1.2.0"},
        {"Jürgen", "grün", "Fernbetrieb Süd",
         "mumble://J%C3%BCrgen:gr%C3%BCn@h:64738/Fernbetrieb%20S%C3%BCd/?version=1.2.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        const QString made = audio::mumble::address({c.user, c.password, "h", "64738", c.channel, "1.2.0"});
        EXPECT_EQ(made, c.address);
        // What a URL reader takes from it is what was typed.
        const QUrl url = QUrl::fromEncoded(made.toUtf8(), QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << url.errorString().toStdString();
        EXPECT_EQ(url.userName(), c.user);
        EXPECT_EQ(url.password(), c.password);
        EXPECT_EQ(url.host(), QStringLiteral("h"));
        EXPECT_EQ(url.query(), QStringLiteral("version=1.2.0"));
    }
}

TEST(AudioMumbleAddress, TheClientsVersionIsAskedAtTheStartAndOnceForEachLocation)
{
    ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
    EXPECT_EQ(rig.launcher.versionAsked, QStringList{"/usr/bin/mumble"}) << "not asked at the start";
    auto &audio = rig.program().audio();
    auto &m = rig.form().audioWindows().mumble();
    auto relocate = [&](const char *location) {
        m.txtLocation.setText(QString::fromLatin1(location));
        m.LostFocus(form::frmConfig_Audio::Location);
    };
    rig.launcher.version = QStringLiteral("1.5.735-2"); // too late for the one asked at the start
    audio.mumbleStart_Click();
    audio.mumbleStart_Click();
    relocate("/opt/mumble/bin/mumble");
    audio.mumbleStart_Click();
    relocate("/usr/bin/mumble");
    audio.mumbleStart_Click();
    EXPECT_EQ(rig.launcher.versionAsked, (QStringList{"/usr/bin/mumble", "/opt/mumble/bin/mumble"}));
    ASSERT_EQ(rig.launcher.started.size(), 4u);
    const QString front =
        "mumble://:" + audio::mumble::userInfo(m.mpassword) + "@" + m.mserver + ":64738/Remote%20Audio/";
    for (size_t i : {0, 1, 3}) {
        EXPECT_EQ(rig.launcher.started[i].arguments,
                  (QStringList{front + "?version=1.2.0", "--window-title-ext", "Ostrel"}));
    }
    EXPECT_EQ(rig.launcher.started[2].program, QStringLiteral("/opt/mumble/bin/mumble"));
    EXPECT_EQ(rig.launcher.started[2].arguments.value(0), front + "?version=1.4.0");
    EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.texts().join('|').toStdString();
}

TEST(AudioMumbleAddress, AStartThatFindsTheVersionUnknownWaitsForItThenStartsOrSaysItFailed)
{
    struct Case {
        const char *what;
        bool fromOtherEnd, launchFails;
        QStringList messages; // once the version is known
    };
    const Case cases[] = {
        {"the other end's start", true, false, {}},
        {"a click", false, false, {}},
        {"the other end's start, failing",
         true,
         true,
         {"VB6 runtime error (frmConfig_Audio_MumbleConnect): 53 - File not found",
          "Mumble did not launch successfully."}},
        {"a click, failing",
         false,
         true,
         {"VB6 runtime error (frmConfig_Audio_MumbleConnect): 53 - File not found",
          "Mumble did not launch successfully."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRig rig{{"mode", "1"}, {"netmode", "1"}, {"FSEnabled", "1"}};
        auto &m = rig.form().audioWindows().mumble();
        rig.launcher.holdVersions = true;
        m.txtLocation.setText(QStringLiteral("/opt/mumble/bin/mumble"));
        m.LostFocus(form::frmConfig_Audio::Location);
        m.txtUser.setText(QStringLiteral("DL1ABC"));
        m.LostFocus(form::frmConfig_Audio::User);
        rig.launcher.fail = c.launchFails;
        if (c.fromOtherEnd) {
            rig.peerSendsSealed({"MCONNECT"});
            EXPECT_EQ(rig.form().status(), QStringLiteral("Mumble connect received"));
        } else {
            rig.program().audio().mumbleStart_Click();
        }
        EXPECT_TRUE(rig.launcher.started.empty()) << "started before its version was known";
        EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.texts().join('|').toStdString();
        // A value changed meanwhile is not the start's: it was asked with the values then.
        m.txtUser.setText(QStringLiteral("K1ABC"));
        m.LostFocus(form::frmConfig_Audio::User);

        rig.launcher.version = QStringLiteral("1.5.735-2");
        rig.launcher.answerVersions();
        EXPECT_EQ(rig.dialogs.texts(), c.messages);
        if (c.launchFails)
            continue;
        ASSERT_EQ(rig.launcher.started.size(), 1u);
        EXPECT_EQ(rig.launcher.started[0].program, QStringLiteral("/opt/mumble/bin/mumble"));
        const QString address = rig.launcher.started[0].arguments.value(0);
        EXPECT_TRUE(address.startsWith(QStringLiteral("mumble://DL1ABC:"))) << address.toStdString();
        EXPECT_TRUE(address.endsWith(QStringLiteral("/?version=1.4.0"))) << address.toStdString();
        rig.launcher.answerVersions();
        EXPECT_EQ(rig.launcher.started.size(), 1u) << "one start, started twice";
    }
}

TEST(AudioMumbleAddress, ALookupThatEndsAfterTheProgramTellsNobody)
{
    ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
    rig.launcher.holdVersions = true;
    {
        app::Program gone(rig.environment());
        gone.load();
        gone.audio().MumbleConnect();
    }
    ASSERT_FALSE(rig.launcher.heldVersions.empty());
    rig.launcher.answerVersions();
    EXPECT_TRUE(rig.launcher.started.empty());
}

TEST(AudioMumbleSetUp, TheSettingsOfAMumbleRunOnceTellWhetherItWasSetUp)
{
    struct Case {
        const char *what;
        const char *file; // under the config folder; nullptr: none
        QByteArray text;
        bool setUp;
    } cases[] = {
        {"never run", nullptr, {}, false},
        {"wizards done", "Mumble/Mumble.conf",
         "[General]\nlastupdate=2\n[net]\ncertificate=@ByteArray(0\\x82\\tY)\n", true},
        {"later settings kept", "Mumble/Mumble.conf",
         "[General]\nlastupdate=3\n[net]\ncertificate=@ByteArray(abc)\n", true},
        {"audio wizard not done", "Mumble/Mumble.conf", "[net]\ncertificate=@ByteArray(abc)\n", false},
        {"audio wizard not finished", "Mumble/Mumble.conf",
         "[General]\nlastupdate=1\n[net]\ncertificate=@ByteArray(abc)\n", false},
        {"no certificate", "Mumble/Mumble.conf", "[General]\nlastupdate=2\n[audio]\ninput=PulseAudio\n",
         false},
        {"empty certificate", "Mumble/Mumble.conf",
         "[General]\nlastupdate=2\n[net]\ncertificate=@ByteArray()\n", false},
        {"empty file", "Mumble/Mumble.conf", "", false},
        {"a newer client's settings", "Mumble/Mumble/mumble_settings.json", "{}", true},
        {"another program's", "Other/Mumble.conf",
         "[General]\nlastupdate=2\n[net]\ncertificate=@ByteArray(abc)\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir config;
        if (c.file) {
            const QString path = config.filePath(QString::fromLatin1(c.file));
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.text);
        }
        EXPECT_EQ(audio::mumble::isSetUp(config.path()), c.setUp);
    }
}

TEST(AudioMumbleSetUp, AMumbleNeverSetUpIsNotStartedForTheOtherEndAndTheStatusSaysWhy)
{
    for (const char *mode : {"0", "1"}) {
        SCOPED_TRACE(mode);
        ProgramRig rig{{"mode", mode}, {"netmode", "1"}, {"FSEnabled", "1"}};
        QTemporaryDir fresh;
        rig.launcher.config = fresh.path();
        rig.peerSendsSealed({"MCONNECT"});
        EXPECT_TRUE(rig.launcher.started.empty()) << "started into its first-run wizards";
        EXPECT_EQ(rig.form().status(), QLatin1String(audio::mumble::kNotSetUp));
        EXPECT_EQ(rig.dialogs.texts(), QStringList{"Mumble did not launch successfully."});

        // Here someone sees the wizards: Start starts it.
        rig.dialogs.messages.clear();
        rig.program().audio().mumbleStart_Click();
        EXPECT_EQ(rig.launcher.started.size(), 1u);
        EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.texts().join('|').toStdString();
    }
}

TEST(AudioRemoteMessages, AtTheOperatorAStartBesideACatAnswerLeavesTheDisplayAlone)
{
    ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
    const QString before = rig.form().txtVFOA.text();
    rig.peerSendsSealed({"MCONNECT IF00014074000     -000000 0002000001 ;"});
    EXPECT_EQ(programsStarted(rig.launcher), QStringList{"/usr/bin/mumble"});
    EXPECT_EQ(rig.form().txtVFOA.text(), before);
}

TEST(AudioRemoteMessages, AFailureIsReportedBesideTheStatusOfWhatWasReceived)
{
    struct Case {
        QString text;
        bool launchFails;
        QStringList boxes;
        QString title, status;
    } cases[] = {
        {"MCONNECT",
         true,
         {"VB6 runtime error (frmConfig_Audio_MumbleConnect): 53 - File not found",
          "Mumble did not launch successfully."},
         "Mumble Launch Error",
         "Mumble connect received"},
        {"SBCONNECT",
         true,
         {"VB6 runtime error (frmConfig_Sonobus_Connect): 53 - File not found",
          "Sonobus did not launch successfully."},
         "Sonobus Launch Error",
         "Sonobus connect received"},
        {"MDISCONNECT",
         false,
         {"Mumble did not close successfully."},
         "Mumble Close Error",
         "Mumble close received"},
        {"SBDISCONNECT",
         false,
         {"Sonobus did not close successfully."},
         "Sonobus Close Error",
         "Sonobus close received"},
    };
    for (const auto &c : cases) {
        for (const char *mode : {"0", "1"}) {
            SCOPED_TRACE(c.text.toStdString() + " mode " + mode);
            ProgramRig rig{{"mode", mode}, {"netmode", "1"}, {"FSEnabled", "1"}};
            rig.launcher.fail = c.launchFails;
            rig.peerSendsSealed({c.text});
            EXPECT_EQ(rig.dialogs.texts(), c.boxes);
            ASSERT_FALSE(rig.dialogs.messages.empty());
            EXPECT_EQ(rig.dialogs.messages.back().title, c.title);
            EXPECT_EQ(rig.dialogs.messages.back().icon, Dialogs::Icon::None);
            EXPECT_EQ(rig.form().status(), c.status);
        }
    }
}

TEST(AudioRemoteButtons, ARemoteCommandGoesSealedOnlyOverALink)
{
    struct Case {
        void (audio::AudioControl::*click)();
        QString message, sentStatus, refusal, refusalTitle;
    } cases[] = {
        {&audio::AudioControl::mumbleRemoteStart_Click, "MCONNECT", "Mumble connect sent",
         "Cannot MCONNECT until connected to station.", "Mumble Connect Error"},
        {&audio::AudioControl::mumbleRemoteStop_Click, "MDISCONNECT", "Mumble disconnect sent",
         "Cannot MDISCONNECT until connected to station.", "Mumble Disconnect Error"},
        {&audio::AudioControl::sonobusRemoteStart_Click, "SBCONNECT", "Sonobus connect sent",
         "Cannot SBCONNECT until connected to station.", "Sonobus Connect Error"},
        {&audio::AudioControl::sonobusRemoteStop_Click, "SBDISCONNECT", "Sonobus disconnect sent",
         "Cannot SBDISCONNECT until connected to station.", "Sonobus Disconnect Error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
        auto &audio = rig.program().audio();
        rig.form().setStatus(QStringLiteral("winsock closed"));

        (audio.*c.click)();
        ASSERT_EQ(rig.dialogs.messages.size(), 1u);
        EXPECT_EQ(rig.dialogs.messages[0].text, c.refusal);
        EXPECT_EQ(rig.dialogs.messages[0].title, c.refusalTitle);
        EXPECT_EQ(rig.dialogs.messages[0].icon, Dialogs::Icon::None);
        EXPECT_EQ(rig.form().status(), QStringLiteral("winsock closed"));
        EXPECT_TRUE(rig.socket.sent.isEmpty());

        rig.dialogs.messages.clear();
        rig.socket.connected();
        rig.socket.sent.clear();
        (audio.*c.click)();
        EXPECT_TRUE(rig.dialogs.messages.empty());
        ASSERT_EQ(rig.socket.sent.size(), 1);
        EXPECT_TRUE(rig.socket.sent[0].startsWith(kSealedPrefix));
        EXPECT_EQ(rig.sentOpened(), QStringList{c.message});
        EXPECT_EQ(rig.form().status(), c.sentStatus);
        EXPECT_TRUE(rig.launcher.started.empty()) << "a remote command started a client here";
    }
}

TEST(AudioSource, TheMenuChoosesWhichWindowAudioSetupShows)
{
    ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
    auto &form = rig.form();
    auto &windows = form.audioWindows();
    EXPECT_FALSE(windows.sonobusLoaded());

    rig.program().menuItemClicked(form.mnuSonobusAudio);
    EXPECT_EQ(rig.settings.GetSetting("settings", "audiosource"), QStringLiteral("1"));
    EXPECT_TRUE(form.mnuSonobusAudio.Checked());
    EXPECT_FALSE(form.mnuMumbleAudio.Checked());
    rig.program().buttonClicked(form.cmdConfigAudio);
    EXPECT_TRUE(windows.sonobusLoaded());
    EXPECT_TRUE(windows.sonobusObject().window.Visible());
    EXPECT_FALSE(windows.mumbleObject().window.Visible());

    rig.program().audio().sonobusExit_Click();
    rig.program().menuItemClicked(form.mnuMumbleAudio);
    EXPECT_EQ(rig.settings.GetSetting("settings", "audiosource"), QStringLiteral("0"));
    EXPECT_TRUE(form.mnuMumbleAudio.Checked());
    EXPECT_FALSE(form.mnuSonobusAudio.Checked());
    rig.program().buttonClicked(form.cmdConfigAudio);
    EXPECT_TRUE(windows.mumbleObject().window.Visible());
    EXPECT_FALSE(windows.sonobusObject().window.Visible());
    EXPECT_TRUE(rig.dialogs.messages.empty());
}

TEST(AudioValues, TheyOutliveARestartWithThePasswordStoredSealed)
{
    ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
    const QString password = QStringLiteral("pa:ss@w/rd \"x\"");
    {
        auto &m = rig.form().audioWindows().mumble();
        // Typed without leaving the fields: unloading the window stores them all.
        m.txtServer.setText(QStringLiteral("voice.example.org"));
        m.txtPort.setText(QStringLiteral("64739"));
        m.txtUser.setText(QStringLiteral("DL1ABC"));
        m.txtPassword.setText(password);
        m.txtChannel.setText(QStringLiteral("Shack%20Two"));
        m.txtLocation.setText(QStringLiteral("/opt/mumble/bin/mumble"));
        rig.program().audio().mumbleExit_Click();
        auto &s = rig.form().audioWindows().sonobus();
        s.txtLocation.setText(QStringLiteral("/opt/sonobus/sonobus"));
        s.txtLocation_LostFocus();
    }
    const QString file = settingsFile(rig);
    EXPECT_FALSE(file.contains(QStringLiteral("pa:ss@w"))) << file.toStdString();
    const QString sealed = rig.settings.GetSetting("Mumble", "Password");
    EXPECT_TRUE(sealed.startsWith(kSealedPrefix));
    EXPECT_EQ(crypto::OpenSealedText(sealed, rig.storeKey), password);

    app::Program restarted(rig.environment());
    restarted.load();
    auto &m = restarted.form().audioWindows().mumble();
    EXPECT_EQ(m.txtServer.text(), QStringLiteral("voice.example.org"));
    EXPECT_EQ(m.mport, QStringLiteral("64739"));
    EXPECT_EQ(m.txtUser.text(), QStringLiteral("DL1ABC"));
    EXPECT_EQ(m.txtPassword.text(), password);
    EXPECT_EQ(m.mpassword, password);
    EXPECT_EQ(m.txtChannel.text(), QStringLiteral("Shack%20Two"));
    EXPECT_EQ(m.mlocation, QStringLiteral("/opt/mumble/bin/mumble"));
    EXPECT_EQ(restarted.form().audioWindows().sonobus().txtLocation.text(),
              QStringLiteral("/opt/sonobus/sonobus"));
    EXPECT_EQ(m.txtLocation.text(), QStringLiteral("/opt/mumble/bin/mumble"));

    restarted.audio().MumbleConnect();
    ASSERT_EQ(rig.launcher.started.size(), 1u);
    EXPECT_EQ(rig.launcher.started[0].program, QStringLiteral("/opt/mumble/bin/mumble"));
    EXPECT_EQ(
        rig.launcher.started[0].arguments[0],
        "mumble://DL1ABC:pa%3Ass%40w%2Frd%20%22x%22@voice.example.org:64739/Shack%20Two/?version=1.2.0");
}

TEST(AudioValues, UnloadStoresTheMumbleValuesInItsOrder)
{
    ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
    rig.form().audioWindows().mumble();
    rig.program().audio().mumbleExit_Click();
    const QString file = settingsFile(rig);
    const int section = file.indexOf(QStringLiteral("[mumble]"), 0, Qt::CaseInsensitive);
    ASSERT_GE(section, 0) << file.toStdString();
    int at = section;
    for (const char *key : {"Server=", "Channel=", "Location=", "Password=", "Port=", "User="}) {
        const int next = file.indexOf(QLatin1String(key), at);
        EXPECT_GT(next, at) << key << " out of order in\n" << file.toStdString();
        at = std::max(at, next);
    }
    EXPECT_FALSE(rig.form().audioWindows().mumbleLoaded());
}

TEST(AudioValues, ALeftFieldIsStoredAtOnceAndOnlyThatOne)
{
    ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
    auto &m = rig.form().audioWindows().mumble();
    m.txtUser.setText(QStringLiteral("DL1ABC"));
    m.txtServer.setText(QStringLiteral("typed.example.org"));
    m.LostFocus(form::frmConfig_Audio::User);
    EXPECT_EQ(m.muser, QStringLiteral("DL1ABC"));
    EXPECT_EQ(rig.settings.GetSetting("Mumble", "User"), QStringLiteral("DL1ABC"));
    EXPECT_EQ(m.mserver, QString());
    EXPECT_FALSE(rig.settings.hasSetting(QStringLiteral("Mumble"), QStringLiteral("Server")));

    m.txtPassword.setText(QStringLiteral("n3w"));
    m.LostFocus(form::frmConfig_Audio::Password);
    EXPECT_EQ(m.mpw, QStringLiteral("n3w"));
    EXPECT_EQ(crypto::OpenSealedText(rig.settings.GetSetting("Mumble", "Password"), rig.storeKey),
              QStringLiteral("n3w"));
    EXPECT_TRUE(rig.dialogs.messages.empty());
}

TEST(AudioBrowse, AChosenFileGoesIntoTheFieldAndCancellingChangesNothing)
{
    struct Case {
        const char *what;
        void (audio::AudioControl::*click)();
        form::TextBox &(*field)(form::frmQuenlar &);
        const form::WindowModel &(*window)(form::frmQuenlar &);
        QString (*value)(form::frmQuenlar &);
    } cases[] = {
        {"mumble", &audio::AudioControl::mumbleBrowse_Click,
         [](form::frmQuenlar &f) -> form::TextBox & { return f.audioWindows().mumble().txtLocation; },
         [](form::frmQuenlar &f) -> const form::WindowModel & { return f.audioWindows().mumble().window; },
         [](form::frmQuenlar &f) { return f.audioWindows().mumble().mlocation; }},
        {"sonobus", &audio::AudioControl::sonobusBrowse_Click,
         [](form::frmQuenlar &f) -> form::TextBox & { return f.audioWindows().sonobus().txtLocation; },
         [](form::frmQuenlar &f) -> const form::WindowModel & { return f.audioWindows().sonobus().window; },
         [](form::frmQuenlar &f) { return f.audioWindows().sonobus().slocation; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
        auto &form = rig.form();
        const QString before = c.field(form).text();
        const unsigned focusBefore = c.window(form).focusRequests();
        const QString fileBefore = settingsFile(rig);

        (rig.program().audio().*c.click)(); // cancelled: the fake has no file to give
        EXPECT_EQ(c.field(form).text(), before);
        EXPECT_EQ(c.window(form).focusRequests(), focusBefore);
        EXPECT_EQ(settingsFile(rig), fileBefore);
        EXPECT_TRUE(rig.dialogs.messages.empty());

        rig.dialogs.files.push_back(QStringLiteral("/home/op/Apps/voice client"));
        (rig.program().audio().*c.click)();
        EXPECT_EQ(c.field(form).text(), QStringLiteral("/home/op/Apps/voice client"));
        EXPECT_EQ(c.window(form).focusedControl(), QStringLiteral("txtLocation"));
        EXPECT_EQ(c.window(form).focusRequests(), focusBefore + 1);
        // Only leaving the field makes it the value.
        EXPECT_EQ(c.value(form), before);
        EXPECT_TRUE(rig.dialogs.messages.empty());
    }
}
