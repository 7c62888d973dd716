// A whole headless ostrel process whose FS port will not open: the notice says why and what to
// do, under the port's usual error number.

#include "ostrelprocess.h"
#include "qtapp.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fakes::OstrelProcess;

const QString kNotice = QStringLiteral("ostrel.message: Ostrel: VB6 runtime error (com1): ");

// A station that opens COM1, the given device, at start.
class SerialOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApp();
        ASSERT_TRUE(dir.isValid());
        // Readable by another user too, for the run without root.
        ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        pty = QString::fromLocal8Bit(::ptsname(master));
    }
    void TearDown() override { ::close(master); }

    // A station's settings, its own to the user who runs it: another user's file is never read.
    QString station(const QString &device, const QString &name = QStringLiteral("station.conf"),
                    uid_t owner = ::geteuid())
    {
        const QString file = dir.filePath(name);
        OstrelProcess::configure(file,
                                 {{"mode", "1"}, {"netmode", "1"}, {"FSEnabled", "1"}, {"com port", "1"}});
        platform::SettingsStore(file).SaveSetting(QStringLiteral("ports"), QStringLiteral("COM1"), device);
        ::chmod(QFile::encodeName(file).constData(), 0600);
        if (owner != ::geteuid())
            EXPECT_EQ(::chown(QFile::encodeName(file).constData(), owner, static_cast<gid_t>(-1)), 0);
        return file;
    }
    // The port's notice, once start-up is through.
    static QString notice(OstrelProcess &p)
    {
        EXPECT_GE(p.waitFor(QStringLiteral("ostrel.status: winsock closed")), 0) << p.log();
        const QStringList found = p.lines().filter(kNotice);
        return found.value(0).mid(kNotice.size());
    }
    // The status line that names the holder once it is found, after the notice.
    static QString holderNamed(OstrelProcess &p, const QString &device)
    {
        const QString status = QStringLiteral("ostrel.status: Device busy: %1 is in use by ").arg(device);
        const int at = p.waitLine([&](const QString &l) { return l.startsWith(status); });
        return at < 0 ? QString() : p.lines().at(at).mid(QStringLiteral("ostrel.status: ").size());
    }

    QTemporaryDir dir;
    int master = -1;
    QString pty;
};

} // namespace

TEST_F(SerialOpen, AMissingDeviceSaysSoAndWhereAdaptersAreListed)
{
    const QString missing = QStringLiteral("/dev/serial/by-id/usb-FTDI_nothing_here-%1").arg(::getpid());
    OstrelProcess p(station(missing));
    EXPECT_EQ(notice(p),
              QStringLiteral("8002 - Device not found: there is no %1; plug the adapter in, or look in "
                             "/dev/serial/by-id for its name")
                  .arg(missing));
}

TEST_F(SerialOpen, ADeviceHeldByAnotherProgramNamesIt)
{
    OstrelProcess holder(station(pty, QStringLiteral("holder.conf")));
    ASSERT_GE(holder.waitFor(QStringLiteral("ostrel.status: winsock closed")), 0) << holder.log();
    ASSERT_TRUE(holder.lines().filter(kNotice).isEmpty()) << holder.log();

    OstrelProcess second(station(pty));
    // Told at once; who holds it is looked up off the event loop and follows on the status line.
    EXPECT_EQ(notice(second),
              QStringLiteral("8005 - Device busy: %1 is in use by another program; close it there or "
                             "choose another port")
                  .arg(pty));
    EXPECT_EQ(
        holderNamed(second, pty),
        QStringLiteral("Device busy: %1 is in use by ostrel (pid %2); close it there or choose another port")
            .arg(pty)
            .arg(holder.process().processId()))
        << second.log();
}

TEST_F(SerialOpen, APermissionRefusalNamesTheGroupToJoinInsteadOfPortAlreadyOpen)
{
    const group *dialout = ::getgrnam("dialout");
    std::function<void()> asChild;
    if (::geteuid() == 0) {
        // Root opens anything: the program runs as nobody, the device belongs to group dialout.
        if (!dialout)
            GTEST_SKIP() << "no group dialout";
        ASSERT_EQ(::chown(QFile::encodeName(pty).constData(), 0, dialout->gr_gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(pty).constData(), 0660), 0);
        asChild = [] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(126);
        };
    } else {
        ASSERT_EQ(::chmod(QFile::encodeName(pty).constData(), 0), 0);
    }
    OstrelProcess p(station(pty, QStringLiteral("station.conf"), ::geteuid() == 0 ? 65534 : ::geteuid()),
                    OstrelProcess::headless(), asChild);
    const QString said = notice(p);
    if (::geteuid() == 0)
        EXPECT_EQ(said, QStringLiteral(
                            "8005 - Permission denied: %1 is for group dialout; join it (sudo adduser $USER "
                            "dialout) and log in again")
                            .arg(pty));
    else
        EXPECT_TRUE(said.startsWith(QStringLiteral("8005 - Permission denied: "))) << said.toStdString();
    EXPECT_FALSE(said.contains(QLatin1String("already open")));
}

TEST_F(SerialOpen, AHolderOfAnotherUserIsNamedFromItsLockFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the second program as another user";
    // Another user's descriptors cannot be looked at: the lock file tells who holds the device.
    ASSERT_EQ(::chmod(QFile::encodeName(pty).constData(), 0666), 0);
    OstrelProcess holder(station(pty, QStringLiteral("holder.conf")));
    ASSERT_GE(holder.waitFor(QStringLiteral("ostrel.status: winsock closed")), 0) << holder.log();
    OstrelProcess second(station(pty, QStringLiteral("station.conf"), 65534), OstrelProcess::headless(), [] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(126);
    });
    QString lockName = pty.mid(5);
    lockName.replace(QLatin1Char('/'), QLatin1Char('_'));
    EXPECT_TRUE(notice(second).startsWith(QStringLiteral("8005 - Device busy: %1").arg(pty)));
    EXPECT_EQ(holderNamed(second, pty),
              QStringLiteral("Device busy: %1 is in use by ostrel (pid %2), after its lock file "
                             "/var/lock/LCK..%3; close it there or choose another port")
                  .arg(pty)
                  .arg(holder.process().processId())
                  .arg(lockName))
        << second.log();
}
