#include "app/program.h"
#include "crypto/cipher.h"
#include "fakes/fakes.h"
#include "form/audiowindows.h"
#include "platform/launcher.h"
#include "qtapp.h"
#include "support/eventloop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

using fakes::waitFor;
using platform::Dialogs;

namespace {

const QString kStandins = QStringLiteral(OSTREL_SOURCE_DIR "/tests/integration/standins");

// A process that has ended, whether or not it has been reaped yet.
bool ended(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray fields = stat.readAll();
    const int close = fields.lastIndexOf(')');
    return close < 0 || close + 2 >= fields.size() || fields.at(close + 2) == 'Z' ||
           fields.at(close + 2) == 'X';
}

// What the test needs to drive one of the two clients the same way.
struct Client {
    const char *name;
    QString (*location)(form::frmQuenlar &);
    // Types the location into the window's field and leaves the field.
    void (*setLocation)(form::frmQuenlar &, const QString &);
    void (audio::AudioControl::*start)();
    void (audio::AudioControl::*stop)();
    const char *connectContext;
    const char *launchError, *launchTitle, *closeError, *closeTitle;
};

const Client kMumble{"mumble",
                     [](form::frmQuenlar &f) { return f.audioWindows().mumble().mlocation; },
                     [](form::frmQuenlar &f, const QString &path) {
                         auto &m = f.audioWindows().mumble();
                         m.txtLocation.setText(path);
                         m.LostFocus(form::frmConfig_Audio::Location);
                     },
                     &audio::AudioControl::mumbleStart_Click,
                     &audio::AudioControl::mumbleStop_Click,
                     "frmConfig_Audio_MumbleConnect",
                     "Mumble did not launch successfully.",
                     "Mumble Launch Error",
                     "Mumble did not close successfully.",
                     "Mumble Close Error"};

const Client kSonobus{"sonobus",
                      [](form::frmQuenlar &f) { return f.audioWindows().sonobus().slocation; },
                      [](form::frmQuenlar &f, const QString &path) {
                          auto &s = f.audioWindows().sonobus();
                          s.txtLocation.setText(path);
                          s.txtLocation_LostFocus();
                      },
                      &audio::AudioControl::sonobusStart_Click,
                      &audio::AudioControl::sonobusStop_Click,
                      "frmConfig_Sonobus_Connect",
                      "Sonobus did not launch successfully.",
                      "Sonobus Launch Error",
                      "Sonobus did not close successfully.",
                      "Sonobus Close Error"};

// A program on fakes but for its launcher, which starts and ends real processes: copies of the
// stand-in scripts, named like the clients, in folders of a temporary directory.
class AudioLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApp(); // the waits run its event loop
        ASSERT_TRUE(dir.isValid());
    }

    void TearDown() override
    {
        for (auto it = m_restore.rbegin(); it != m_restore.rend(); ++it) {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
        // A failed check may leave a stand-in running: end it rather than wait out its 30 s.
        for (const QString &pidFile : m_pidFiles) {
            QFile f(pidFile);
            if (f.open(QIODevice::ReadOnly)) {
                const qint64 pid = f.readAll().trimmed().toLongLong();
                if (pid > 0 && !ended(pid)) {
                    // SIGTERM first: the stand-in's trap also ends its sleep.
                    ::kill(static_cast<pid_t>(pid), SIGTERM);
                    if (!waitFor([pid] { return ended(pid); }, 1000))
                        ::kill(static_cast<pid_t>(pid), SIGKILL);
                }
            }
        }
    }

    // This user has set Mumble up, in a config folder of the test's: the other end may start it.
    void setUpMumble()
    {
        const QString config = dir.filePath(QStringLiteral("config"));
        QDir().mkpath(config + QStringLiteral("/Mumble"));
        QFile conf(config + QStringLiteral("/Mumble/Mumble.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[General]\nlastupdate=2\n[net]\ncertificate=@ByteArray(0\\x82)\n");
        conf.close();
        setEnv("XDG_CONFIG_HOME", config);
    }

    // Set until the end of the test.
    void setEnv(const char *name, const QString &value)
    {
        const bool had = qEnvironmentVariableIsSet(name);
        m_restore.emplace_back(name, had ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
        qputenv(name, value.toLocal8Bit());
    }

    using Settings = std::initializer_list<std::pair<const char *, const char *>>;

    void startProgram(Settings values = {})
    {
        for (const auto &[key, value] : values)
            rig.settings.SaveSetting(QStringLiteral("settings"), QString::fromLatin1(key),
                                     QString::fromLatin1(value));
        const form::Environment e = rig.environment();
        program = std::make_unique<app::Program>(
            form::Environment{e.clock, e.fsPort, e.vfoPort, e.socket, e.dialogs, e.settings, launcher, e.keys,
                              e.programFolder, e.storeKey, e.endProgram});
        program->load();
        rig.dialogs.messages.clear();
    }

    // A copy of the stand-in named like the client in folder (made if needed); its path.
    QString install(const QString &folder, const char *name)
    {
        QDir(dir.path()).mkpath(folder);
        const QString path = QDir(dir.filePath(folder)).filePath(QString::fromLatin1(name));
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(kStandins + QLatin1Char('/') + QLatin1String(name), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_pidFiles << path + QStringLiteral(".pid");
        return path;
    }

    // The arguments the stand-in at path was started with, once it has written them.
    std::optional<QStringList> argumentsOf(const QString &path)
    {
        QFile args(path + QStringLiteral(".args"));
        if (!waitFor([&] { return args.exists(); }) || !args.open(QIODevice::ReadOnly))
            return std::nullopt;
        QStringList lines = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'));
        lines.removeLast(); // after the last line's end
        return lines;
    }

    qint64 pidOf(const QString &path)
    {
        QFile f(path + QStringLiteral(".pid"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }

    // Ends the stand-in at path with Stop and checks that SIGTERM ended it.
    void stopAndExpectEnded(const Client &c, const QString &path)
    {
        const qint64 pid = pidOf(path);
        ASSERT_GT(pid, 0);
        (program->audio().*c.stop)();
        EXPECT_TRUE(rig.dialogs.texts().isEmpty()) << rig.dialogs.texts().join('|').toStdString();
        EXPECT_TRUE(waitFor([&] { return ended(pid); })) << c.name << " still runs";
        EXPECT_TRUE(QFile::exists(path + QStringLiteral(".term"))) << "ended without SIGTERM";
        for (const char *suffix : {".args", ".term", ".pid"})
            QFile::remove(path + QLatin1String(suffix));
    }

    void expectLaunchFailure(const Client &c, const QString &location)
    {
        rig.dialogs.messages.clear();
        (program->audio().*c.start)();
        // Mumble's start waits for the version of the client at a new location.
        waitFor([&] { return rig.dialogs.messages.size() >= 2; }, 10000);
        ASSERT_EQ(rig.dialogs.messages.size(), 2u) << location.toStdString();
        EXPECT_EQ(rig.dialogs.messages[0].text, QStringLiteral("VB6 runtime error (%1): 53 - File not found")
                                                    .arg(QLatin1String(c.connectContext)));
        EXPECT_EQ(rig.dialogs.messages[0].title, QStringLiteral("Ostrel"));
        EXPECT_EQ(rig.dialogs.messages[0].icon, Dialogs::Icon::Information);
        EXPECT_EQ(rig.dialogs.messages[1].text, QLatin1String(c.launchError));
        EXPECT_EQ(rig.dialogs.messages[1].title, QLatin1String(c.launchTitle));
        EXPECT_EQ(rig.dialogs.messages[1].icon, Dialogs::Icon::None);
    }

    QTemporaryDir dir;
    fakes::Rig rig;
    platform::ProcessLauncher launcher;
    std::unique_ptr<app::Program> program;

private:
    QStringList m_pidFiles;
    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_restore;
};

TEST_F(AudioLaunch, MumbleGetsItsAddressAsOneArgumentWhateverTheValuesHold)
{
    startProgram();
    const QString mark = dir.filePath(QStringLiteral("injected"));
    struct Case {
        QString user, password, server, port, channel;
        QString address; // "": checked by what a URL reader takes from it
    } cases[] = {
        // A user and the empty password: the ":" still stands before the "@".
        {"DL1ABC", "", "voice.example.org", "64738", "Remote%20Audio",
         "mumble://DL1ABC:@voice.example.org:64738/Remote%20Audio/?version=1.2.0"},
        {"us:er@x/y", "p@ss:w/rd\"'", "127.0.0.1", "64738", "Remote Audio Room",
         "mumble://us%3Aer%40x%2Fy:p%40ss%3Aw%2Frd%22%27@127.0.0.1:64738/Remote%20Audio%20Room/"
         "?version=1.2.0"},
        {"DL1ABC", "$(touch " + mark + ")", "voice.example.org", "64738", "Remote%20Audio", ""},
        {"a;touch " + mark, "`touch " + mark + "`; touch " + mark, "x && touch " + mark, "1|touch " + mark,
         "c' \"d", ""},
    };
    auto &m = program->form().audioWindows().mumble();
    kMumble.setLocation(program->form(), install(QStringLiteral("bin"), "mumble"));
    const QString location = kMumble.location(program->form());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        m.txtServer.setText(c.server);
        m.txtPort.setText(c.port);
        m.txtUser.setText(c.user);
        m.txtPassword.setText(c.password);
        m.txtChannel.setText(c.channel);
        for (auto f : {m.Server, m.Port, m.User, m.Password, m.Channel})
            m.LostFocus(f);
        rig.dialogs.messages.clear();

        program->audio().mumbleStart_Click();
        EXPECT_TRUE(rig.dialogs.texts().isEmpty()) << rig.dialogs.texts().join('|').toStdString();
        const auto args = argumentsOf(location);
        ASSERT_TRUE(args.has_value());
        ASSERT_EQ(args->size(), 3);
        EXPECT_EQ(args->mid(1), (QStringList{"--window-title-ext", "Ostrel"}));
        if (!c.address.isEmpty()) {
            EXPECT_EQ(args->at(0), c.address);
        }
        // The stand-in is no package's: its version is unknown, so the one every client reads.
        EXPECT_TRUE(args->at(0).endsWith(QStringLiteral("/?version=1.2.0"))) << args->at(0).toStdString();
        const QUrl url = QUrl::fromEncoded(args->at(0).toUtf8());
        EXPECT_EQ(url.userName(), c.user);
        EXPECT_EQ(url.password(), c.password);
        stopAndExpectEnded(kMumble, location);
        EXPECT_FALSE(QFile::exists(mark)) << "a value ran through a shell";
    }
}

TEST_F(AudioLaunch, EachClientStartsFromAFolderWithBlanksAndEndsBySigterm)
{
    startProgram();
    // A command line split at blanks would run this one instead.
    const QString decoy = dir.filePath(QStringLiteral("my"));
    ASSERT_TRUE(QFile::copy(kStandins + QStringLiteral("/mumble"), decoy));
    QFile::setPermissions(decoy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const Client *c : {&kMumble, &kSonobus}) {
        SCOPED_TRACE(c->name);
        const QString path = install(QStringLiteral("my programs"), c->name);
        c->setLocation(program->form(), path);
        rig.dialogs.messages.clear();

        (program->audio().*c->start)();
        EXPECT_TRUE(rig.dialogs.texts().isEmpty()) << rig.dialogs.texts().join('|').toStdString();
        const auto args = argumentsOf(path);
        ASSERT_TRUE(args.has_value());
        if (c == &kSonobus)
            EXPECT_EQ(*args, QStringList());
        else
            EXPECT_EQ(args->size(), 3);
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("my.args")))) << "the decoy ran";
        stopAndExpectEnded(*c, path);

        // Nothing of that name runs any more: Stop says so.
        (program->audio().*c->stop)();
        ASSERT_EQ(rig.dialogs.messages.size(), 1u);
        EXPECT_EQ(rig.dialogs.messages[0].text, QLatin1String(c->closeError));
        EXPECT_EQ(rig.dialogs.messages[0].title, QLatin1String(c->closeTitle));
        EXPECT_EQ(rig.dialogs.messages[0].icon, Dialogs::Icon::None);
    }
}

TEST_F(AudioLaunch, AWrongLocationIsReportedAndStartsNothing)
{
    startProgram();
    for (const Client *c : {&kMumble, &kSonobus}) {
        SCOPED_TRACE(c->name);
        const QString real = install(QStringLiteral("bin"), c->name);
        const QString notExecutable = install(QStringLiteral("plain"), c->name);
        QFile::setPermissions(notExecutable, QFile::ReadOwner | QFile::WriteOwner);
        const QString locations[] = {
            dir.filePath(QStringLiteral("missing/")) + QLatin1String(c->name),
            notExecutable,
            dir.filePath(QStringLiteral("bin")),
            // The real program with something after a blank is no program at all.
            real + QStringLiteral(" --extra"),
            QString(),
        };
        for (const QString &location : locations) {
            c->setLocation(program->form(), location);
            expectLaunchFailure(*c, location);
        }
        EXPECT_FALSE(QFile::exists(real + QStringLiteral(".args")));
        EXPECT_FALSE(QFile::exists(notExecutable + QStringLiteral(".args")));
    }
}

TEST_F(AudioLaunch, TheDefaultLocationsAreDebiansAndAMissingClientIsReported)
{
    startProgram();
    EXPECT_EQ(kMumble.location(program->form()), QStringLiteral("/usr/bin/mumble"));
    EXPECT_EQ(kSonobus.location(program->form()), QStringLiteral("/usr/bin/sonobus"));
    // Mumble is installed where its real test runs; SonoBus, not a Debian package, still is not.
    bool checked = false;
    for (const Client *c : {&kMumble, &kSonobus}) {
        if (QFileInfo::exists(c->location(program->form())))
            continue;
        expectLaunchFailure(*c, c->location(program->form()));
        checked = true;
    }
    if (!checked)
        GTEST_SKIP() << "both real clients are installed here";
}

TEST_F(AudioLaunch, StopLeavesTheSameUsersOtherClientsRunning)
{
    startProgram();
    for (const Client *c : {&kMumble, &kSonobus}) {
        SCOPED_TRACE(c->name);
        // The other end's client on this computer, or a personal one: same user, same name.
        const QString other = install(QStringLiteral("personal"), c->name);
        qint64 otherPid = 0;
        ASSERT_TRUE(QProcess::startDetached(other, {}, QString(), &otherPid));
        ASSERT_TRUE(argumentsOf(other).has_value());
        EXPECT_EQ(pidOf(other), otherPid);

        rig.dialogs.messages.clear();
        (program->audio().*c->stop)();
        ASSERT_EQ(rig.dialogs.texts(), QStringList{QLatin1String(c->closeError)});

        const QString own = install(QStringLiteral("bin"), c->name);
        c->setLocation(program->form(), own);
        rig.dialogs.messages.clear();
        (program->audio().*c->start)();
        ASSERT_TRUE(argumentsOf(own).has_value());
        stopAndExpectEnded(*c, own);
        QThread::msleep(200);
        EXPECT_FALSE(ended(otherPid)) << "Stop closed the other " << c->name;
        EXPECT_FALSE(QFile::exists(other + QStringLiteral(".term")));
    }
}

TEST_F(AudioLaunch, TheOtherEndsMessagesStartAndCloseTheClientsAtAStation)
{
    setUpMumble();
    startProgram({{"mode", "1"}, {"netmode", "1"}, {"FSEnabled", "1"}});
    const QString mumble = install(QStringLiteral("bin"), "mumble");
    const QString sonobus = install(QStringLiteral("bin"), "sonobus");
    kMumble.setLocation(program->form(), mumble);
    kSonobus.setLocation(program->form(), sonobus);
    auto &form = program->form();
    auto peerSends = [&](const char *text) {
        rig.socket.peerSends(crypto::SealText(QString::fromLatin1(text), form.Password));
    };

    peerSends("MCONNECT");
    EXPECT_EQ(form.status(), QStringLiteral("Mumble connect received"));
    ASSERT_TRUE(argumentsOf(mumble).has_value());
    peerSends("SBCONNECT");
    EXPECT_EQ(form.status(), QStringLiteral("Sonobus connect received"));
    ASSERT_TRUE(argumentsOf(sonobus).has_value());

    const qint64 mumblePid = pidOf(mumble), sonobusPid = pidOf(sonobus);
    peerSends("MDISCONNECT");
    EXPECT_EQ(form.status(), QStringLiteral("Mumble close received"));
    EXPECT_TRUE(waitFor([&] { return ended(mumblePid); }));
    EXPECT_FALSE(ended(sonobusPid)) << "closing Mumble ended SonoBus";
    peerSends("SBDISCONNECT");
    EXPECT_EQ(form.status(), QStringLiteral("Sonobus close received"));
    EXPECT_TRUE(waitFor([&] { return ended(sonobusPid); }));
    EXPECT_TRUE(rig.dialogs.texts().isEmpty()) << rig.dialogs.texts().join('|').toStdString();
}

TEST_F(AudioLaunch, EightyStartRequestsFromTheOtherEndLeaveOneClientRunning)
{
    startProgram({{"mode", "1"}, {"netmode", "1"}});
    const QString sonobus = install(QStringLiteral("bin"), "sonobus");
    kSonobus.setLocation(program->form(), sonobus);
    auto &form = program->form();
    // The stand-ins running from that path, whoever started them.
    const auto running = [&] {
        int n = 0;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (entry.toLongLong() > 0 && cmdline.open(QIODevice::ReadOnly) &&
                cmdline.readAll().split('\0').contains(QFile::encodeName(sonobus)) &&
                !ended(entry.toLongLong()))
                ++n;
        }
        return n;
    };
    for (int i = 0; i < 80; ++i)
        rig.socket.peerSends(crypto::SealText(QStringLiteral("SBCONNECT"), form.Password));
    ASSERT_TRUE(waitFor([&] { return argumentsOf(sonobus).has_value(); }));
    QThread::msleep(300); // a second start, had there been one, would be running by now
    EXPECT_EQ(running(), 1);
    EXPECT_TRUE(rig.dialogs.texts().isEmpty()) << rig.dialogs.texts().join('|').toStdString();

    const qint64 pid = pidOf(sonobus);
    rig.socket.peerSends(crypto::SealText(QStringLiteral("SBDISCONNECT"), form.Password));
    EXPECT_TRUE(waitFor([&] { return ended(pid); }));
    EXPECT_EQ(running(), 0);
}

TEST_F(AudioLaunch, AStartWaitsForASlowVersionLookupWhileTheLoopRunsThenUsesItsVersion)
{
    // dpkg-query on PATH is the stand-in that takes 2 s to name a package.
    const QString path = dir.filePath(QStringLiteral("path"));
    QDir().mkpath(path);
    const QString dpkg = path + QStringLiteral("/dpkg-query");
    ASSERT_TRUE(QFile::copy(kStandins + QStringLiteral("/dpkg-query"), dpkg));
    QFile::setPermissions(dpkg, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setEnv("PATH", path + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    setUpMumble();

    QElapsedTimer took;
    took.start();
    startProgram({{"mode", "1"}, {"netmode", "1"}, {"FSEnabled", "1"}});
    const QString mumble = install(QStringLiteral("bin"), "mumble");
    kMumble.setLocation(program->form(), mumble);
    auto &form = program->form();
    rig.socket.peerSends(crypto::SealText(QStringLiteral("MCONNECT"), form.Password));
    EXPECT_LT(took.elapsed(), 1500) << "the start or the message waited for dpkg-query";
    EXPECT_EQ(form.status(), QStringLiteral("Mumble connect received"));
    EXPECT_FALSE(QFile::exists(mumble + QStringLiteral(".args"))) << "started before its version was known";

    // The loop goes on meanwhile: no gap between ticks near the lookup's 2 s.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestGap = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    tick.start(10);
    const auto args = argumentsOf(mumble);
    tick.stop();
    ASSERT_TRUE(args.has_value());
    EXPECT_LT(longestGap, 1000);
    // The stand-in's version, 1.5: a guess of an unknown one would have said 1.2.0.
    EXPECT_TRUE(args->value(0).endsWith(QStringLiteral("/?version=1.4.0"))) << args->value(0).toStdString();
    EXPECT_TRUE(rig.dialogs.texts().isEmpty()) << rig.dialogs.texts().join('|').toStdString();
    // Asked once for the location at the start and once for the new one, each by its path.
    QFile log(dpkg + QStringLiteral(".log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString asked = QString::fromUtf8(log.readAll());
    EXPECT_EQ(asked.count(QStringLiteral("-S ") + mumble + QLatin1Char('\n')), 1) << asked.toStdString();
    EXPECT_EQ(asked.count(QStringLiteral("-S /usr/bin/mumble\n")), 1) << asked.toStdString();
    stopAndExpectEnded(kMumble, mumble);
}

} // namespace
