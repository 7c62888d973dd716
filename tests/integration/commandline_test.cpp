#include "platform/settingsstore.h"
#include "support/require.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

struct Result {
    int exitCode = -1;
    QByteArray out, err;
};

Result run(const QString &program, const QStringList &args, const QByteArray &input,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

QProcessEnvironment withKey(const QString &key)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OSTREL_KEY"), key);
    return env;
}

const QString kOstrel = QStringLiteral(OSTREL_BINARY);
const QStringList kOpenssl{QStringLiteral("enc"),    QStringLiteral("-aes-256-ctr"), QStringLiteral("-pbkdf2"),
                           QStringLiteral("-md"),    QStringLiteral("sha512"),       QStringLiteral("-iter"),
                           QStringLiteral("10000"),  QStringLiteral("-a"),           QStringLiteral("-A"),
                           QStringLiteral("-k")};

}  // namespace

TEST(CommandLine, SealedTextOpensWithTheOpensslCommandAndTheOtherWayRound)
{
    OSTREL_REQUIRE(!QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty(),
                   "the openssl command is not installed");
    const QString key = QStringLiteral("73 de shack");
    for (const QByteArray &text : {QByteArray(), QByteArray("PTTON"), QByteArray("h\xc3\xa9llo \xe2\x82\xac")}) {
        const Result sealed = run(kOstrel, {QStringLiteral("seal")}, text, withKey(key));
        ASSERT_EQ(sealed.exitCode, 0) << sealed.err.toStdString();
        EXPECT_TRUE(sealed.out.startsWith("U2FsdGVkX1"));
        const Result opened = run(QStringLiteral("openssl"), kOpenssl + QStringList{key, QStringLiteral("-d")},
                               sealed.out.trimmed());
        EXPECT_EQ(opened.out, text) << opened.err.toStdString();

        const Result bySsl = run(QStringLiteral("openssl"), kOpenssl + QStringList{key}, text);
        const Result back = run(kOstrel, {QStringLiteral("open")}, bySsl.out, withKey(key));
        EXPECT_EQ(back.exitCode, 0);
        EXPECT_EQ(back.out, text + "\n");
    }
}

TEST(CommandLine, SealAndOpenNeedTheKeyAndNeverFailOnTheText)
{
    auto noKey = QProcessEnvironment::systemEnvironment();
    noKey.remove(QStringLiteral("OSTREL_KEY"));
    const Result refused = run(kOstrel, {QStringLiteral("seal")}, "PTTON", noKey);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains("OSTREL_KEY"));
    for (const QByteArray &junk : {QByteArray("not base64 at all"), QByteArray("U2FsdGVkX1+"), QByteArray("\x01\xff")}) {
        const Result opened = run(kOstrel, {QStringLiteral("open")}, junk, withKey(QStringLiteral("k")));
        EXPECT_EQ(opened.exitCode, 0) << junk.toStdString();
    }
}

TEST(CommandLine, ConfigReadsAndWritesTheChosenSettingsFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sub/Ostrel.conf"));
    const QStringList at{QStringLiteral("--settings"), file, QStringLiteral("config")};
    EXPECT_EQ(run(kOstrel, at + QStringList{"set", "ports", "COM3", "/dev/serial/by-id/usb-x"}, {}).exitCode, 0);
    EXPECT_EQ(run(kOstrel, at + QStringList{"set", "settings", "TCP Port", "9999"}, {}).exitCode, 0);
    const Result got = run(kOstrel, at + QStringList{"get", "Settings", "tcp port"}, {});
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.out, "9999\n");
    EXPECT_EQ(platform::SettingsStore(file).GetSetting("ports", "com3"), QStringLiteral("/dev/serial/by-id/usb-x"));
    const Result missing = run(kOstrel, at + QStringList{"get", "settings", "host"}, {});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.out.isEmpty());
    EXPECT_EQ(run(kOstrel, {QStringLiteral("config"), QStringLiteral("get")}, {}).exitCode, 2);
}

TEST(CommandLine, AHeadlessStartWritesTheDefaultsAndSigtermSavesThePosition)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Ostrel.conf"));
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    platform::SettingsStore(file).SaveSetting("settings", "FormLeft", "1500");
    platform::SettingsStore(file).SaveSetting("settings", "FormTop", "750");

    QProcess p;
    p.setProcessEnvironment(env);
    p.start(kOstrel, {QStringLiteral("--settings"), file});
    QByteArray err;
    for (int i = 0; i < 200 && !err.contains("ostrel.status: winsock closed"); ++i) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("ostrel.status: winsock closed")) << err.toStdString();
    EXPECT_TRUE(err.contains("ostrel.message: Setup Needed: Please select an operator mode first"));
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);

    const platform::SettingsStore stored(file);
    EXPECT_EQ(stored.GetSetting("settings", "FormLeft"), QStringLiteral("1500"));
    EXPECT_EQ(stored.GetSetting("settings", "FormTop"), QStringLiteral("750"));
    EXPECT_EQ(stored.GetSetting("settings", "hbtxint"), QStringLiteral("5000"));
    EXPECT_FALSE(stored.hasSetting("settings", "mode"));
}
