#include "qtapp.h"
#include "support/eventloop.h"

#include "platform/portmap.h"
#include "platform/qt/qtserialport.h"
#include "platform/runtimeerror.h"
#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <ostream>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

using platform::QtSerialPort;
using platform::RuntimeError;

namespace platform {
// Names the watch in test names and messages.
void PrintTo(QtSerialPort::DsrWatch watch, std::ostream *out)
{
    *out << (watch == QtSerialPort::DsrWatch::Wait ? "Wait" : "Poll");
}
} // namespace platform

namespace {

constexpr int kWaitMs = 5000;
// Set in the child run of this binary that has the null-modem library preloaded.
const char kUnderNullModem[] = "OSTREL_TEST_UNDER_NULLMODEM";

// Runs the event loop until done() holds or ms have passed.
bool waitFor(const std::function<bool()> &done, int ms = kWaitMs)
{
    return fakes::waitFor(done, ms);
}

using fakes::settle;

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Process CPU time spent while the event loop runs for ms.
double cpuMsWhileIdle(int ms)
{
    const double before = processCpuMs();
    settle(ms);
    return processCpuMs() - before;
}

// A pseudo-terminal: the test holds the master end, the port under test opens the slave.
class Pty {
public:
    Pty()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        const char *name = ptsname(m_master);
        if (name)
            m_slave = QString::fromLocal8Bit(name);
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool ok() const { return m_master >= 0 && !m_slave.isEmpty(); }
    int master() const { return m_master; }
    const QString &slave() const { return m_slave; }

    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    bool write(const QByteArray &bytes) const
    {
        return ::write(m_master, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }

    // What the port sent, once n bytes have come or the wait ends; the event loop runs meanwhile,
    // since the port may send part of it from there.
    QByteArray read(int n) const
    {
        QByteArray got;
        waitFor([&] {
            char buf[256];
            ssize_t r;
            while ((r = ::read(m_master, buf, sizeof buf)) > 0)
                got.append(buf, static_cast<int>(r));
            return got.size() >= n;
        });
        return got;
    }

    termios lineSettings() const
    {
        termios t{};
        tcgetattr(m_master, &t); // a master reports its slave's settings
        return t;
    }

    // The master's modem lines; with the null-modem library its DSR is the port's DTR and
    // its CTS the port's RTS.
    int modemLines() const
    {
        int bits = 0;
        return ::ioctl(m_master, TIOCMGET, &bits) == 0 ? bits : -1;
    }
    bool setDtr(bool on) const
    {
        int bit = TIOCM_DTR;
        return ::ioctl(m_master, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
    }

private:
    int m_master = -1;
    QString m_slave;
};

// Expects body to fail with the given run-time error.
void expectError(long number, const char *description, const std::function<void()> &body)
{
    try {
        body();
        ADD_FAILURE() << "no error, expected " << number;
    } catch (const RuntimeError &e) {
        EXPECT_EQ(e.number(), number);
        EXPECT_EQ(e.description(), QString::fromLatin1(description));
    }
}

// Qt locks a device by a file named after its path, so test runs side by side need their own.
const QString kMissingDevice =
    QStringLiteral("/nonexistent-ostrel-test-%1/ttyX").arg(QCoreApplication::applicationPid());

// A port whose number 3 is the pty's slave and every other number a device that does not exist.
class QtSerialPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApp();
        ASSERT_TRUE(pty.ok()) << "no pseudo-terminal: " << std::strerror(errno);
        port.setOnComm([this] {
            ++onComm;
            received += port.Input();
        });
        port.setOnLost([this](const QString &reason) { lost << reason; });
    }

    QtSerialPort::PathMap pathMap()
    {
        return [this](int16_t n) { return n == 3 ? pty.slave() : kMissingDevice; };
    }

    void openOn3()
    {
        port.setCommPort(3);
        port.setRThreshold(1);
        port.setPortOpen(true);
    }

    Pty pty;
    QtSerialPort port{pathMap()};
    int onComm = 0;
    QString received;
    QStringList lost;
};

TEST(PortMap, ANamedDeviceWinsAndEveryOtherNumberIsTheMatchingTtyS)
{
    platform::SettingsStore store;
    store.SaveSetting(QStringLiteral("ports"), QStringLiteral("COM3"), QStringLiteral("/dev/ttyUSB0"));
    store.SaveSetting(QStringLiteral("Ports"), QStringLiteral("com12"), QStringLiteral("/tmp/vfo-a"));
    store.SaveSetting(QStringLiteral("ports"), QStringLiteral("COM5"), QString());
    store.SaveSetting(QStringLiteral("settings"), QStringLiteral("COM7"), QStringLiteral("/dev/wrong"));

    const std::pair<int16_t, const char *> cases[] = {
        {1, "/dev/ttyS0"}, {3, "/dev/ttyUSB0"}, {5, "/dev/ttyS4"},
        {7, "/dev/ttyS6"}, {12, "/tmp/vfo-a"},  {16, "/dev/ttyS15"},
    };
    for (const auto &[n, path] : cases) {
        EXPECT_EQ(platform::devicePath(store, n), QString::fromLatin1(path)) << "COM" << n;
        if (QString::fromLatin1(path).startsWith(QStringLiteral("/dev/ttyS"))) {
            EXPECT_EQ(platform::defaultDevicePath(n), QString::fromLatin1(path));
        }
    }
}

TEST_F(QtSerialPortTest, OpensTheMappedDeviceAndCarriesEveryByteBothWays)
{
    EXPECT_EQ(port.devicePath(3), pty.slave());
    openOn3();
    ASSERT_TRUE(port.PortOpen());

    // Bytes above 127 stay one character each, both ways.
    const QByteArray fromRadio("FA00014060000;\xB0\xFF\x01", 17);
    ASSERT_TRUE(pty.write(fromRadio));
    ASSERT_TRUE(waitFor([&] { return received.size() >= fromRadio.size(); }));
    EXPECT_EQ(received, QString::fromLatin1(fromRadio));
    EXPECT_GE(onComm, 1);

    const QString toRadio = QStringLiteral("IF;FB;") + QChar(0xE9) + QChar(0x00) + QChar(0xFF);
    port.setOutput(toRadio);
    EXPECT_EQ(pty.read(toRadio.size()), toRadio.toLatin1());

    // A longer text than the pty takes at once still arrives whole and in order.
    QByteArray big;
    for (int i = 0; i < 20000; ++i)
        big.append(static_cast<char>('A' + i % 26));
    port.setOutput(QString::fromLatin1(big));
    EXPECT_EQ(pty.read(big.size()), big);

    port.setPortOpen(false);
    EXPECT_FALSE(port.PortOpen());
    port.setPortOpen(false); // harmless when closed
    EXPECT_TRUE(lost.isEmpty());
}

TEST_F(QtSerialPortTest, CharactersWaitInInputWithoutAnEventWhileRThresholdIsZero)
{
    port.setCommPort(3);
    port.setPortOpen(true);
    ASSERT_TRUE(pty.write("K3"));
    settle(100);
    EXPECT_EQ(onComm, 0);
    EXPECT_EQ(port.Input(), QStringLiteral("K3"));
    EXPECT_EQ(port.Input(), QString());
}

TEST_F(QtSerialPortTest, RefusesWithTheProgramsErrorNumbers)
{
    expectError(8002, "Invalid port number", [&] { port.setCommPort(0); });
    expectError(8002, "Invalid port number", [&] { port.setCommPort(17); });
    EXPECT_EQ(port.CommPort(), 1);

    // A number whose device does not exist.
    port.setCommPort(5);
    const QString notFound = QStringLiteral("Device not found: there is no %1; plug the adapter in, or look in "
                                            "/dev/serial/by-id for its name")
                                 .arg(kMissingDevice);
    expectError(8002, qPrintable(notFound), [&] { port.setPortOpen(true); });
    EXPECT_FALSE(port.PortOpen());

    expectError(8012, "The device is not open", [&] { port.setOutput(QStringLiteral("IF;")); });
    EXPECT_EQ(port.Input(), QString());
    EXPECT_FALSE(port.DSRHolding());
    expectError(380, "Invalid property value", [&] { port.setRThreshold(-1); });

    openOn3();
    expectError(8005, "Port already open", [&] { port.setCommPort(4); });
    EXPECT_EQ(port.CommPort(), 3);
    expectError(8005, "Port already open", [&] { port.setPortOpen(true); });
    EXPECT_TRUE(port.PortOpen());
}

TEST_F(QtSerialPortTest, ADeviceHeldByAnotherPortIsAlreadyOpen)
{
    openOn3();
    QtSerialPort other(pathMap());
    other.setCommPort(3);
    try {
        other.setPortOpen(true);
        ADD_FAILURE() << "opened a device held by another port";
    } catch (const RuntimeError &e) {
        EXPECT_EQ(e.number(), 8005);
        const QString holder = QStringLiteral("(pid %1, this program's other port)").arg(::getpid());
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("Device busy: %1 is in use by ").arg(pty.slave())) &&
                    e.description().contains(holder))
            << e.description().toStdString();
    }
    EXPECT_FALSE(other.PortOpen());

    // The holder is undisturbed, and the device is free again once it lets go.
    port.setOutput(QStringLiteral("ok"));
    EXPECT_EQ(pty.read(2), QByteArray("ok"));
    port.setPortOpen(false);
    other.setPortOpen(true);
    EXPECT_TRUE(other.PortOpen());
}

TEST_F(QtSerialPortTest, LinesOnADeviceWithoutModemLinesAreKeptAndNeverFail)
{
    // A plain pty refuses every modem-line request.
    port.setDTREnable(true);
    openOn3();
    EXPECT_TRUE(port.PortOpen());
    port.setRTSEnable(true);
    port.setDTREnable(false);
    EXPECT_FALSE(port.DTREnable());
    EXPECT_TRUE(port.RTSEnable());
    EXPECT_FALSE(port.DSRHolding());
}

TEST_F(QtSerialPortTest, EverySettingsTextOfTheSyntaxIsTaken)
{
    const char *good[] = {"9600,N,8,1",  "38400,n,8,1", "1200,E,7,2",   "300,o,5,1.5",
                          "19200,M,8,1", "110,s,6,2",   "115200,N,8,1", "4000000,N,8,1"};
    for (const char *text : good) {
        SCOPED_TRACE(text);
        port.setSettings(QString::fromLatin1(text));
        EXPECT_EQ(port.Settings(), QString::fromLatin1(text));
    }
}

TEST_F(QtSerialPortTest, BadSettingsTextIsRefusedAndChangesNothing)
{
    const char *bad[] = {"",           "9600",        "9600,N,8",    "9600,N,8,1,1", "9600,X,8,1",
                         "9600,N,9,1", "9600,N,4,1",  "96OO,N,8,1",  "0,N,8,1",      "-9600,N,8,1",
                         "9600,N,8,3", " 9600,N,8,1", "9600,NN,8,1", "9600;N;8;1",   "9600,N,8,1.0"};
    for (bool open : {false, true}) {
        if (open)
            openOn3();
        port.setSettings(QStringLiteral("38400,N,8,2"));
        for (const char *text : bad) {
            SCOPED_TRACE(std::string(text) + (open ? " (open)" : " (closed)"));
            expectError(380, "Invalid property value", [&] { port.setSettings(QString::fromLatin1(text)); });
            EXPECT_EQ(port.Settings(), QStringLiteral("38400,N,8,2"));
        }
    }
    const termios t = pty.lineSettings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B38400));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
}

// A pty keeps the speed and stop bits it is given, but always carries 8 bits without parity.
struct SettingsCase {
    const char *text;
    speed_t speed;
    bool twoStopBits;
};

TEST_F(QtSerialPortTest, SettingsTakeEffectAtOnceOnAnOpenPort)
{
    const SettingsCase cases[] = {
        {"9600,N,8,1", B9600, false},
        {"38400,N,8,2", B38400, true},
        {"300,n,8,1", B300, false},
        {"115200,N,8,2", B115200, true},
    };
    openOn3();
    for (const SettingsCase &c : cases) {
        SCOPED_TRACE(c.text);
        port.setSettings(QString::fromLatin1(c.text));
        EXPECT_EQ(port.Settings(), QString::fromLatin1(c.text));
        const termios t = pty.lineSettings();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
    }
}

TEST_F(QtSerialPortTest, SettingsTheDeviceRefusesAreInvalidAndLeaveTheLineAsItWas)
{
    openOn3();
    port.setSettings(QStringLiteral("38400,N,8,2"));
    expectError(380, "Invalid property value", [&] { port.setSettings(QStringLiteral("1200,E,7,1")); });
    EXPECT_EQ(port.Settings(), QStringLiteral("38400,N,8,2"));
    const termios t = pty.lineSettings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B38400));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(port.PortOpen());
}

TEST_F(QtSerialPortTest, SettingsWrittenWhileClosedApplyAtTheNextOpen)
{
    port.setSettings(QStringLiteral("38400,N,8,2"));
    openOn3();
    const termios t = pty.lineSettings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B38400));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
}

TEST_F(QtSerialPortTest, AFarEndThatGoesAwayClosesThePortAndIsReportedOnceWithoutSpinning)
{
    openOn3();
    EXPECT_LT(cpuMsWhileIdle(300), 60.0) << "an open, idle port keeps the process busy";

    pty.closeMaster();
    ASSERT_TRUE(waitFor([&] { return !lost.isEmpty(); }));
    EXPECT_FALSE(port.PortOpen());
    EXPECT_TRUE(lost.first().startsWith(pty.slave() + QStringLiteral(": "))) << qPrintable(lost.first());

    EXPECT_LT(cpuMsWhileIdle(300), 60.0) << "the lost device keeps the process busy";
    EXPECT_EQ(lost.size(), 1);
    EXPECT_FALSE(port.DSRHolding());
    expectError(8012, "The device is not open", [&] { port.setOutput(QStringLiteral("x")); });
}

// ---- Modem lines: these run in a child run of this binary with the null-modem library
// preloaded, which gives pty pairs crossed DTR/DSR and RTS/CTS lines.

// The null-modem library, built from the tools folder next to the source tree.
QString buildNullModem(const QString &outDir, QString *why)
{
    const QString fromEnv = qEnvironmentVariable("OSTREL_NULLMODEM_LIB");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString source = QDir::cleanPath(QStringLiteral(OSTREL_SOURCE_DIR "/../shared/tools/nullmodem"));
    if (!QFileInfo::exists(source + QStringLiteral("/nullmodem.c"))) {
        *why = QStringLiteral("no null-modem source at ") + source;
        return QString();
    }
    QProcess make;
    make.start(QStringLiteral("make"), {QStringLiteral("-C"), source, QStringLiteral("OUT=") + outDir});
    if (!make.waitForFinished(60000) || make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0) {
        *why = QStringLiteral("cannot build the null-modem library: ") + make.errorString() +
               QString::fromLocal8Bit(make.readAllStandardError());
        make.kill();
        make.waitForFinished(1000);
        return QString();
    }
    return outDir + QStringLiteral("/libnullmodem.so");
}

TEST(QtSerialPortModemLines, PassUnderTheNullModemLibrary)
{
    if (qEnvironmentVariableIsSet(kUnderNullModem))
        GTEST_SKIP() << "this is the child run";
    ensureQtApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString why;
    const QString lib = buildNullModem(dir.path(), &why);
    if (lib.isEmpty())
        GTEST_SKIP() << qPrintable(why);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), lib);
    env.insert(QStringLiteral("NULLMODEM_DIR"), dir.path() + QStringLiteral("/lines"));
    env.insert(QString::fromLatin1(kUnderNullModem), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=*QtSerialPortNullModem*")});
    const bool finished = child.waitForFinished(120000);
    if (!finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    ASSERT_TRUE(finished) << "the child run hangs:\n" << qPrintable(output);
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ]"))) << qPrintable(output);
    EXPECT_FALSE(output.contains(QStringLiteral("[  PASSED  ] 0 tests"))) << qPrintable(output);
    EXPECT_FALSE(output.contains(QStringLiteral("[  SKIPPED ]"))) << qPrintable(output);
}

// The port on the pty slave, with the master playing the far end of a null-modem cable.
class QtSerialPortNullModem : public ::testing::TestWithParam<QtSerialPort::DsrWatch> {
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet(kUnderNullModem))
            GTEST_SKIP() << "needs the null-modem library; run by QtSerialPortModemLines";
        ensureQtApp();
        ASSERT_TRUE(pty.ok());
        ASSERT_NE(pty.modemLines(), -1) << "the null-modem library is not loaded";
        m_port = std::make_unique<QtSerialPort>([this](int16_t) { return pty.slave(); }, watch());
        port().setCommPort(1);
        port().setOnComm([this] { dsrSeen.push_back(port().DSRHolding()); });
    }

    virtual QtSerialPort::DsrWatch watch() const { return GetParam(); }
    QtSerialPort &port() { return *m_port; }

    Pty pty;
    std::vector<bool> dsrSeen;

private:
    std::unique_ptr<QtSerialPort> m_port;
};

// The same with the helper thread that waits in the kernel.
class QtSerialPortNullModemWait : public QtSerialPortNullModem {
protected:
    QtSerialPort::DsrWatch watch() const override { return QtSerialPort::DsrWatch::Wait; }
};

TEST_F(QtSerialPortNullModemWait, AChangeHandledLateStillReadsTheStateItBrought)
{
    port().setPortOpen(true);
    settle(30);
    // The event loop is busy while the footswitch goes down and up again.
    const timespec tenMs{0, 10000000L};
    ASSERT_TRUE(pty.setDtr(true));
    nanosleep(&tenMs, nullptr);
    ASSERT_TRUE(pty.setDtr(false));
    nanosleep(&tenMs, nullptr);
    ASSERT_TRUE(waitFor([&] { return dsrSeen.size() >= 2; }, 2000));
    settle(50);
    EXPECT_EQ(dsrSeen, (std::vector<bool>{true, false}));
    EXPECT_FALSE(port().DSRHolding());
}

TEST_P(QtSerialPortNullModem, EachDsrChangeRaisesOneOnCommThatReadsTheNewState)
{
    ASSERT_TRUE(pty.setDtr(true)); // DSR up before the port opens
    port().setPortOpen(true);
    EXPECT_TRUE(port().DSRHolding());
    settle(50);
    EXPECT_TRUE(dsrSeen.empty());

    const std::vector<bool> edges{false, true, false, true, false};
    for (size_t i = 0; i < edges.size(); ++i) {
        ASSERT_TRUE(pty.setDtr(edges[i]));
        ASSERT_TRUE(waitFor([&] { return dsrSeen.size() == i + 1; }, 2000)) << "no event for edge " << i;
        settle(30);
    }
    settle(100);
    EXPECT_EQ(dsrSeen, edges);
    EXPECT_FALSE(port().DSRHolding());
}

TEST_P(QtSerialPortNullModem, TheLastEventAfterBounceShowsWhereTheLineCameToRest)
{
    port().setPortOpen(true);
    for (int round = 0; round < 5; ++round) {
        const bool rest = round % 2 == 0;
        for (bool on : {rest, !rest, rest, !rest, rest})
            ASSERT_TRUE(pty.setDtr(on));
        ASSERT_TRUE(waitFor([&] { return !dsrSeen.empty() && dsrSeen.back() == rest; }, 2000));
        settle(60);
        ASSERT_FALSE(dsrSeen.empty());
        EXPECT_EQ(dsrSeen.back(), rest) << "round " << round;
        EXPECT_EQ(port().DSRHolding(), rest);
    }
}

TEST_P(QtSerialPortNullModem, OpeningSetsDtrAndRtsAtOnceAndChangesApplyImmediately)
{
    // The kernel raises both lines when a tty opens; the library does not, so raise them first.
    {
        const int fd = ::open(pty.slave().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        int both = TIOCM_DTR | TIOCM_RTS;
        ASSERT_EQ(::ioctl(fd, TIOCMBIS, &both), 0);
        ::close(fd);
    }
    ASSERT_EQ(pty.modemLines() & (TIOCM_DSR | TIOCM_CTS), TIOCM_DSR | TIOCM_CTS);

    struct Case {
        bool dtr, rts;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "DTR " << c.dtr << " RTS " << c.rts);
        port().setDTREnable(c.dtr);
        port().setRTSEnable(c.rts);
        port().setPortOpen(true);
        const int lines = pty.modemLines();
        EXPECT_EQ((lines & TIOCM_DSR) != 0, c.dtr);
        EXPECT_EQ((lines & TIOCM_CTS) != 0, c.rts);
        port().setPortOpen(false);
    }

    port().setPortOpen(true);
    port().setDTREnable(false);
    port().setRTSEnable(false);
    EXPECT_EQ(pty.modemLines() & (TIOCM_DSR | TIOCM_CTS), 0);
    port().setDTREnable(true);
    EXPECT_EQ(pty.modemLines() & (TIOCM_DSR | TIOCM_CTS), TIOCM_DSR);
    port().setRTSEnable(true);
    EXPECT_EQ(pty.modemLines() & (TIOCM_DSR | TIOCM_CTS), TIOCM_DSR | TIOCM_CTS);
    port().setDTREnable(false);
    EXPECT_EQ(pty.modemLines() & (TIOCM_DSR | TIOCM_CTS), TIOCM_CTS);
}

TEST_P(QtSerialPortNullModem, ClosingStopsTheWatchAtOnceAndReopeningResumesIt)
{
    port().setPortOpen(true);
    settle(30);
    QElapsedTimer closing;
    closing.start();
    port().setPortOpen(false);
    EXPECT_LT(closing.elapsed(), 200);

    ASSERT_TRUE(pty.setDtr(true));
    settle(100);
    EXPECT_TRUE(dsrSeen.empty());
    EXPECT_FALSE(port().DSRHolding());

    port().setPortOpen(true);
    EXPECT_TRUE(port().DSRHolding());
    ASSERT_TRUE(pty.setDtr(false));
    ASSERT_TRUE(waitFor([&] { return !dsrSeen.empty(); }, 2000));
    settle(50);
    EXPECT_EQ(dsrSeen, std::vector<bool>{false});
}

INSTANTIATE_TEST_SUITE_P(Watch, QtSerialPortNullModem,
                         ::testing::Values(QtSerialPort::DsrWatch::Wait, QtSerialPort::DsrWatch::Poll),
                         [](const ::testing::TestParamInfo<QtSerialPort::DsrWatch> &info) {
                             return ::testing::PrintToString(info.param);
                         });

} // namespace
