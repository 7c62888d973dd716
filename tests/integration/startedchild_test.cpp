// A program started from here (the voice client, the document viewer, dpkg-query) inherits none
// of this program's descriptors and none of the pass phrases of its secrets.
#include "platform/launcher.h"
#include "platform/qt/processsignals.h"
#include "platform/settingsstore.h"
#include "qtapp.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// What this process's descriptors point to: "socket:[N]", "/path", ...
QSet<QString> ownDescriptors()
{
    QSet<QString> targets;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::AllEntries)) {
        // Not QFileInfo: it reads "socket:[N]" as a path relative to the folder.
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
        if (n > 0)
            targets.insert(QString::fromLocal8Bit(target, static_cast<qsizetype>(n)));
    }
    return targets;
}

QString waitForFile(const QString &path, int ms)
{
    for (int waited = 0; waited < ms; waited += 20) {
        QFile file(path);
        if (file.exists() && file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.readAll());
        QThread::msleep(20);
    }
    return QString();
}

} // namespace

TEST(StartedChild, FindsNoDescriptorOfTheProgramsAndNoSecretInItsEnvironment)
{
    ensureQtApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QSet<QString> before = ownDescriptors();

    // What the program holds open while it starts a client: the signal socket pair, a listening
    // socket, the settings file it has read; and the pass phrases in its environment.
    qputenv("OSTREL_STORE_KEY", "store pass phrase");
    qputenv("OSTREL_KEY", "link pass phrase");
    qputenv("OSTREL_CHILD_TEST_MARK", "kept");
    QObject context;
    platform::installSignalHandlers(&context, [] {});
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    platform::SettingsStore store(dir.filePath(QStringLiteral("Ostrel.conf")));
    store.SaveSetting(QStringLiteral("settings"), QStringLiteral("mode"), QStringLiteral("1"));
    QSet<QString> ours = ownDescriptors();
    ours.subtract(before);
    ASSERT_FALSE(ours.isEmpty());

    // The stand-in lists its own descriptors (a shell's, while it runs) and its environment.
    const QString fds = dir.filePath(QStringLiteral("fds")), env = dir.filePath(QStringLiteral("env"));
    platform::ProcessLauncher launcher;
    ASSERT_NE(
        launcher.startDetached(QStringLiteral("/bin/sh"),
                               {QStringLiteral("-c"),
                                QStringLiteral("env > \"$1\"; for f in /proc/$$/fd/*; do readlink \"$f\"; "
                                               "done > \"$0.part\"; mv \"$0.part\" \"$0\""),
                                fds, env}),
        0);
    const QString listed = waitForFile(fds, 5000);
    ASSERT_FALSE(listed.isEmpty()) << "the stand-in listed nothing";
    for (const QString &target : listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_FALSE(ours.contains(target)) << "inherited: " << target.toStdString();

    const QStringList environment = waitForFile(env, 1000).split(QLatin1Char('\n'));
    EXPECT_TRUE(environment.contains(QStringLiteral("OSTREL_CHILD_TEST_MARK=kept")));
    EXPECT_TRUE(environment.filter(QRegularExpression(QStringLiteral("^OSTREL_(STORE_)?KEY="))).isEmpty());

    qunsetenv("OSTREL_STORE_KEY");
    qunsetenv("OSTREL_KEY");
    qunsetenv("OSTREL_CHILD_TEST_MARK");
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}
