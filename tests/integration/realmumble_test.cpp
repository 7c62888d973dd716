// Debian's own Mumble client and server on loopback under Xvfb: two ends of Ostrel in this
// process, each starting the real client the way it does for a user, both run by this user.

#include "app/program.h"
#include "audio/audiocontrol.h"
#include "audio/mumbleaddress.h"
#include "fakes/fakes.h"
#include "form/audiowindows.h"
#include "platform/launcher.h"
#include "qtapp.h"
#include "support/eventloop.h"
#include "support/require.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <unistd.h>

using fakes::waitFor;

namespace {

// Mumble under a loaded machine takes seconds to start, connect and join.
constexpr int kJoinMs = 90000;
const QString kPassword = QStringLiteral("p@ss#w/rd");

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

bool run(const QString &program, const QStringList &arguments, QByteArray *out = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const QByteArray all = p.readAll();
    if (out)
        *out = all;
    if (!ok)
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
                      << all.toStdString();
    return ok;
}

// The version dpkg gives for the installed package ("1.3.4-4"), "" when it gives none.
QString installedVersion(const char *package)
{
    QByteArray out;
    if (!run(QStringLiteral("dpkg-query"), {"-W", "-f=${Version}", QLatin1String(package)}, &out))
        return {};
    return QString::fromUtf8(out).trimmed();
}

// The address in the command line of the client running as pid.
QString addressOf(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(cmdline.readAll().split('\0').value(1));
}

// A TCP port the system has just handed out on loopback, for a server that cannot take port 0.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// One process whose whole output is kept, ended by SIGTERM and then SIGKILL.
struct Child {
    QProcess process;
    QByteArray output;
    QByteArray read()
    {
        output += process.readAll();
        return output;
    }
    ~Child()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
};

// One end of Ostrel: a program on fakes but for its launcher, which starts the real client.
struct End {
    fakes::Rig rig;
    platform::ProcessLauncher launcher;
    std::unique_ptr<app::Program> program;

    End(const char *mode, const QString &user, const QString &channel, quint16 port)
    {
        for (const auto &[key, value] : {std::pair{"mode", mode}, {"netmode", mode}, {"FSEnabled", "1"}})
            rig.settings.SaveSetting(QStringLiteral("settings"), QString::fromLatin1(key),
                                     QString::fromLatin1(value));
        const form::Environment e = rig.environment();
        program = std::make_unique<app::Program>(
            form::Environment{e.clock, e.fsPort, e.vfoPort, e.socket, e.dialogs, e.settings, launcher, e.keys,
                              e.programFolder, e.storeKey, e.endProgram});
        program->load();
        auto &m = program->form().audioWindows().mumble();
        // Typed into the window, each field left so that it is stored.
        m.txtServer.setText(QStringLiteral("127.0.0.1"));
        m.txtPort.setText(QString::number(port));
        m.txtUser.setText(user);
        m.txtPassword.setText(kPassword);
        m.txtChannel.setText(channel);
        m.txtLocation.setText(QStringLiteral("/usr/bin/mumble"));
        for (auto f : {m.Server, m.Port, m.User, m.Password, m.Channel, m.Location})
            m.LostFocus(f);
        rig.dialogs.messages.clear();
    }
    QStringList messages() const { return rig.dialogs.texts(); }
};

class RealMumble : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApp();
        OSTREL_REQUIRE(QFileInfo(QStringLiteral("/usr/bin/mumble")).isExecutable(),
                       "Debian's mumble package is not installed");
        OSTREL_REQUIRE(QFileInfo(QStringLiteral("/usr/sbin/murmurd")).isExecutable(),
                       "Debian's mumble-server package is not installed");
        for (const char *tool : {"Xvfb", "openssl", "python3"})
            OSTREL_REQUIRE(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                           tool << " is not installed");
        ASSERT_TRUE(dir.isValid());
        ASSERT_NO_FATAL_FAILURE(startDisplay());
        ASSERT_NO_FATAL_FAILURE(startServer());
    }

    void TearDown() override
    {
        for (qint64 pid : m_clients) {
            if (!ended(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        restoreEnvironment();
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    void startDisplay()
    {
        // -displayfd: the server picks a free display and writes its number.
        display.process.start(QStringLiteral("Xvfb"),
                              {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1024x768x24"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(display.process.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return display.read().contains('\n'); }, 20000)) << "Xvfb gave no display";
        m_display = QStringLiteral(":") + QString::fromLatin1(display.output.trimmed());
    }

    // mumble-server with a certificate of its own, a password, a user-name rule that takes "/",
    // and the channel "Remote Audio" (written into its database between a first and second start).
    void startServer()
    {
        m_port = freePort();
        ASSERT_NE(m_port, 0);
        ASSERT_TRUE(run(QStringLiteral("openssl"),
                        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("server.key"),
                         "-out", path("server.pem"), "-days", "30", "-subj", "/CN=ostrel-test-server"}));
        const auto certs = QSslCertificate::fromPath(path("server.pem"));
        ASSERT_EQ(certs.size(), 1);
        m_serverDigest = QString::fromLatin1(certs[0].digest(QCryptographicHash::Sha1).toHex());

        QFile ini(path("murmur.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        QByteArray text =
            "database=" + path("murmur.sqlite").toUtf8() +
            "\nhost=127.0.0.1\nport=" + QByteArray::number(m_port) + "\nserverpassword=\"" +
            kPassword.toUtf8() +
            "\"\nusername=\"[-=\\\\w\\\\[\\\\]\\\\{\\\\}\\\\(\\\\)\\\\@\\\\|\\\\./]+\"\nsslCert=" +
            path("server.pem").toUtf8() + "\nsslKey=" + path("server.key").toUtf8() + "\nbonjour=false\n";
        // As root the server would change to its own system user, who cannot write here.
        if (geteuid() == 0)
            text += "uname=root\n";
        ini.write(text);
        ini.close();

        {
            Child first;
            startMurmur(first);
            ASSERT_TRUE(waitFor([&] { return first.read().contains("Server listening"); }, 60000))
                << first.output.toStdString();
        }
        ASSERT_TRUE(run(QStringLiteral("python3"),
                        {"-c",
                         "import sqlite3,sys\n"
                         "c=sqlite3.connect(sys.argv[1])\n"
                         "c.execute(\"insert into channels values (1,1,0,'Remote Audio',1)\")\n"
                         "c.commit()\n",
                         path("murmur.sqlite")}));
        startMurmur(server);
        ASSERT_TRUE(waitFor([&] { return server.read().contains("Server listening"); }, 60000))
            << server.output.toStdString();
    }

    void startMurmur(Child &c)
    {
        c.process.setProcessChannelMode(QProcess::MergedChannels);
        c.process.start(QStringLiteral("/usr/sbin/murmurd"), {QStringLiteral("-ini"), path("murmur.ini"),
                                                              QStringLiteral("-fg"), QStringLiteral("-v")});
        ASSERT_TRUE(c.process.waitForStarted(10000));
    }

    // A home as a user's is after the one-time set-up the README describes: the wizards done, a
    // certificate of the user's own, the server's certificate accepted.
    QString preparedHome(const QString &name)
    {
        const QString home = path(name);
        QDir().mkpath(home + QStringLiteral("/.config/Mumble"));
        QDir().mkpath(home + QStringLiteral("/.local/share/Mumble/Mumble"));
        QDir().mkpath(home + QStringLiteral("/run"));
        QFile::setPermissions(home + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        run(QStringLiteral("openssl"),
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", home + "/c.key", "-out",
             home + "/c.pem", "-days", "30", "-subj", "/CN=" + name});
        run(QStringLiteral("openssl"), {"pkcs12", "-export", "-inkey", home + "/c.key", "-in",
                                        home + "/c.pem", "-passout", "pass:", "-out", home + "/c.p12"});
        QFile p12(home + QStringLiteral("/c.p12"));
        EXPECT_TRUE(p12.open(QIODevice::ReadOnly));
        {
            QSettings conf(home + QStringLiteral("/.config/Mumble/Mumble.conf"), QSettings::IniFormat);
            conf.setValue(QStringLiteral("lastupdate"), 2);
            conf.setValue(QStringLiteral("net/certificate"), p12.readAll());
        }
        run(QStringLiteral("python3"),
            {"-c",
             "import sqlite3,sys\n"
             "c=sqlite3.connect(sys.argv[1])\n"
             "c.execute('CREATE TABLE IF NOT EXISTS `cert` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, "
             "`hostname` TEXT, `port` INTEGER, `digest` TEXT)')\n"
             "c.execute('CREATE UNIQUE INDEX IF NOT EXISTS `cert_host_port` ON `cert`(`hostname`,`port`)')\n"
             "c.execute('INSERT INTO cert (hostname,port,digest) VALUES "
             "(?,?,?)',('127.0.0.1',int(sys.argv[2]),"
             "sys.argv[3]))\n"
             "c.commit()\n",
             home + "/.local/share/Mumble/Mumble/mumble.sqlite", QString::number(m_port), m_serverDigest});
        return home;
    }

    // What a client started now inherits: this end's home, the test's display, no session bus
    // (through one, the second Mumble would hand its address to the first).
    void becomeUser(const QString &home)
    {
        saveEnvironment();
        qputenv("HOME", home.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", (home + QStringLiteral("/run")).toLocal8Bit());
        qputenv("DISPLAY", m_display.toLocal8Bit());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        qunsetenv("QT_QPA_PLATFORM");
    }

    void saveEnvironment()
    {
        if (m_saved)
            return;
        m_saved = true;
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "DISPLAY",
                                 "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM"})
            m_environment.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    }

    void restoreEnvironment()
    {
        for (const auto &v : m_environment) {
            if (v.set)
                qputenv(v.name, v.value);
            else
                qunsetenv(v.name);
        }
        m_environment.clear();
        m_saved = false;
    }

    // The one process of this user that runs /usr/bin/mumble with user in its address.
    qint64 clientOf(const QString &encodedUser)
    {
        const QDir proc(QStringLiteral("/proc"));
        for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool isPid = false;
            const qint64 pid = entry.toLongLong(&isPid);
            if (!isPid || ended(pid))
                continue;
            QFile cmdline(proc.filePath(entry) + QStringLiteral("/cmdline"));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> args = cmdline.readAll().split('\0');
            if (args.size() > 1 && args[0] == "/usr/bin/mumble" &&
                args[1].startsWith("mumble://" + encodedUser.toUtf8() + ":")) {
                m_clients << pid;
                return pid;
            }
        }
        return 0;
    }

    // The server log says the user authenticated and is in "Remote Audio" (channel 1).
    bool joined(const QString &user)
    {
        const QString log = QString::fromUtf8(server.read());
        const QString who = QRegularExpression::escape(user);
        return log.contains(
                   QRegularExpression(QStringLiteral("<\\d+:%1\\(-?\\d+\\)> Authenticated").arg(who))) &&
               log.contains(QRegularExpression(
                   QStringLiteral("Moved %1:\\d+\\(-?\\d+\\) to Remote Audio\\[1:").arg(who)));
    }

    QTemporaryDir dir;
    Child display, server;
    quint16 m_port = 0;
    QString m_serverDigest, m_display;
    QList<qint64> m_clients;

private:
    struct Saved {
        const char *name;
        bool set;
        QByteArray value;
    };
    std::vector<Saved> m_environment;
    bool m_saved = false;
};

TEST_F(RealMumble, LocalAndRemoteStartJoinTheChannelAndEachStopClosesOnlyItsOwn)
{
    const QString operatorHome = preparedHome(QStringLiteral("operator"));
    const QString stationHome = preparedHome(QStringLiteral("station"));
    // The operator types the space, the station keeps the stored "%20".
    End op("0", QStringLiteral("OpA"), QStringLiteral("Remote Audio"), m_port);
    End station("1", QStringLiteral("K1ABC/P"), QStringLiteral("Remote%20Audio"), m_port);
    op.rig.socket.connected();
    // Each looked the client's version up at its start; the starts below find it known, and so
    // start at once, in the home this test gives each.
    ASSERT_TRUE(waitFor(
        [&] { return op.program->audio().mumbleAddress() && station.program->audio().mumbleAddress(); },
        30000));
    // The link between the two: what the operator sends, the station receives.
    auto relay = [&] {
        ASSERT_FALSE(op.rig.socket.sent.isEmpty());
        station.rig.socket.peerSends(op.rig.socket.sent.takeLast());
    };

    becomeUser(operatorHome);
    op.program->audio().mumbleStart_Click();
    EXPECT_TRUE(op.messages().isEmpty()) << op.messages().join('|').toStdString();

    becomeUser(stationHome);
    op.program->audio().mumbleRemoteStart_Click();
    relay();
    EXPECT_EQ(station.program->form().status(), QStringLiteral("Mumble connect received"));
    EXPECT_TRUE(station.messages().isEmpty()) << station.messages().join('|').toStdString();
    restoreEnvironment();

    const qint64 opClient = clientOf(QStringLiteral("OpA"));
    const qint64 stationClient = clientOf(QStringLiteral("K1ABC%2FP"));
    ASSERT_NE(opClient, 0);
    ASSERT_NE(stationClient, 0);
    // The version the installed package reads; user and password encoded, the stored "%20" once.
    const QString tail = QStringLiteral("@127.0.0.1:") + QString::number(m_port) +
                         QStringLiteral("/Remote%20Audio/?version=") +
                         audio::mumble::addressVersion(installedVersion("mumble"));
    EXPECT_EQ(addressOf(opClient), QStringLiteral("mumble://OpA:p%40ss%23w%2Frd") + tail);
    EXPECT_EQ(addressOf(stationClient), QStringLiteral("mumble://K1ABC%2FP:p%40ss%23w%2Frd") + tail);
    EXPECT_TRUE(
        waitFor([&] { return joined(QStringLiteral("OpA")) && joined(QStringLiteral("K1ABC/P")); }, kJoinMs))
        << server.output.toStdString();

    // The operator's Stop closes the operator's client; the station's keeps its place.
    op.program->audio().mumbleStop_Click();
    EXPECT_TRUE(op.messages().isEmpty()) << op.messages().join('|').toStdString();
    EXPECT_TRUE(waitFor([&] { return ended(opClient); }, 10000));
    waitFor([] { return false; }, 1000);
    EXPECT_FALSE(ended(stationClient)) << "the operator's Stop closed the station's client";

    // The station's own Mumble was never the operator's to close; the remote stop closes it.
    op.program->audio().mumbleStop_Click();
    EXPECT_EQ(op.messages(), QStringList{"Mumble did not close successfully."});
    op.program->audio().mumbleRemoteStop_Click();
    relay();
    EXPECT_EQ(station.program->form().status(), QStringLiteral("Mumble close received"));
    EXPECT_TRUE(station.messages().isEmpty()) << station.messages().join('|').toStdString();
    EXPECT_TRUE(waitFor([&] { return ended(stationClient); }, 10000));
    EXPECT_TRUE(waitFor([&] { return server.read().count("Connection closed") >= 2; }, 10000))
        << server.output.toStdString();
}

TEST(RealMumblePackage, TheInstalledPackagesVersionSetsTheAddressVersion)
{
    ensureQtApp();
    OSTREL_REQUIRE(QFileInfo(QStringLiteral("/usr/bin/mumble")).isExecutable(),
                   "Debian's mumble package is not installed");
    const QString installed = installedVersion("mumble");
    ASSERT_FALSE(installed.isEmpty());

    platform::ProcessLauncher launcher;
    auto versionOf = [&launcher](const QString &program) {
        std::optional<QString> found;
        launcher.packageVersion(program, [&found](const QString &version) { found = version; });
        EXPECT_TRUE(waitFor([&] { return found.has_value(); }, 30000)) << program.toStdString();
        return found.value_or(QStringLiteral("(no answer)"));
    };
    EXPECT_EQ(versionOf(QStringLiteral("/usr/bin/mumble")), installed);
    // A link of the user's own: dpkg knows only the file it installed, which the link names.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("mumble"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/mumble"), link));
    EXPECT_EQ(versionOf(link), installed);
    // A client no package installed: its version is unknown.
    QFile own(dir.filePath(QStringLiteral("own-mumble")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();
    EXPECT_EQ(versionOf(own.fileName()), QString());

    // What Start hands the client. Debian 12's 1.3.4 refuses an address made for 1.4.0.
    End end("0", QStringLiteral("OpA"), QStringLiteral("Remote Audio"), 64738);
    std::optional<QString> known;
    ASSERT_TRUE(waitFor([&] { return (known = end.program->audio().mumbleAddress()).has_value(); }, 30000));
    const QString address = *known;
    EXPECT_EQ(address,
              QStringLiteral("mumble://OpA:p%40ss%23w%2Frd@127.0.0.1:64738/Remote%20Audio/?version=") +
                  audio::mumble::addressVersion(installed));
    if (installed.startsWith(QStringLiteral("1.3."))) {
        EXPECT_TRUE(address.endsWith(QStringLiteral("/?version=1.2.0"))) << address.toStdString();
    }
}

} // namespace
