/*
 * Exercises QtSerialPort against a pseudo-terminal whose slave is reached as port number 3, and
 * platform::devicePath against a settings store. The fixture appends every Input() to received on
 * each onComm event and collects the reasons given to onLost; openOn3 sets the number, then
 * RThreshold 1, then opens, since the number cannot change once open. expectError checks both the
 * RuntimeError number and its exact description. The tests cover byte-exact transfer both ways,
 * the program's error numbers, a busy device and its holder lookup off the event loop, settings
 * text parsing and application, and a far end that vanishes.
 */
#include "qtapp.h"
#include "support/eventloop.h"
#include "support/pty.h"

#include "platform/portmap.h"
#include "platform/qt/qtserialport.h"
#include "platform/runtimeerror.h"
#include "platform/settingsstore.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <termios.h>
#include <thread>
#include <utility>

using fakes::Pty;
using platform::QtSerialPort;
using platform::RuntimeError;

namespace {

using fakes::cpuMsWhileIdle;
using fakes::settle;
using fakes::waitFor;

// Expects body to fail with the given run-time error.
void expectError(long number, const char *description, const std::function<void()> &body)
{
    try {
        body();
        // Reached only when body returns normally; an exception of another type is not caught here
        // and escapes to fail the test.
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
        // onComm counts events, not characters: one event may drain several characters through
        // Input(), so received can outgrow onComm.
        port.setOnComm([this] {
            ++onComm;
            received += port.Input();
        });
        port.setOnLost([this](const QString &reason) { lost << reason; });
    }

    QtSerialPort::PathMap pathMap()
    {
        // Every number except 3 maps to the same missing path, so opening any of them fails with
        // "Device not found" naming kMissingDevice.
        return [this](int16_t n) { return n == 3 ? pty.devicePath() : kMissingDevice; };
    }

    void openOn3()
    {
        port.setCommPort(3);
        // With a threshold of 1 an arriving character can raise onComm; at zero characters only
        // wait in Input(), as a later test shows.
        port.setRThreshold(1);
        port.setPortOpen(true);
    }

    Pty pty;
    // Declared after pty, so it is destroyed first and closes the device before the pty goes away.
    QtSerialPort port{pathMap()};
    int onComm = 0;
    QString received;
    QStringList lost;
};

TEST(PortMap, ANamedDeviceWinsAndEveryOtherNumberIsTheMatchingTtyS)
{
    platform::SettingsStore store;
    // The cases show the section and key are matched without regard to case ("Ports", "com12" give
    // /tmp/vfo-a), an empty value for COM5 falls back to /dev/ttyS4, and a COM7 entry in
    // "settings" is ignored, giving /dev/ttyS6.
    store.SaveSetting(QStringLiteral("ports"), QStringLiteral("COM3"), QStringLiteral("/dev/ttyUSB0"));
    store.SaveSetting(QStringLiteral("Ports"), QStringLiteral("com12"), QStringLiteral("/tmp/vfo-a"));
    store.SaveSetting(QStringLiteral("ports"), QStringLiteral("COM5"), QString());
    store.SaveSetting(QStringLiteral("settings"), QStringLiteral("COM7"), QStringLiteral("/dev/wrong"));

    // Unmapped numbers follow COM n to /dev/ttyS(n-1): 1 gives ttyS0, 16 gives ttyS15.
    const std::pair<int16_t, const char *> cases[] = {
        {1, "/dev/ttyS0"}, {3, "/dev/ttyUSB0"}, {5, "/dev/ttyS4"},
        {7, "/dev/ttyS6"}, {12, "/tmp/vfo-a"},  {16, "/dev/ttyS15"},
    };
    for (const auto &[n, path] : cases) {
        EXPECT_EQ(platform::devicePath(store, n), QString::fromLatin1(path)) << "COM" << n;
        // defaultDevicePath is only checked where the expected path is that default, not for
        // numbers the store maps elsewhere.
        if (QString::fromLatin1(path).startsWith(QStringLiteral("/dev/ttyS"))) {
            EXPECT_EQ(platform::defaultDevicePath(n), QString::fromLatin1(path));
        }
    }
}

TEST_F(QtSerialPortTest, OpensTheMappedDeviceAndCarriesEveryByteBothWays)
{
    EXPECT_EQ(port.devicePath(3), pty.devicePath());
    openOn3();
    ASSERT_TRUE(port.PortOpen());

    // Bytes above 127 stay one character each, both ways.
    const QByteArray fromRadio("FA00014060000;\xB0\xFF\x01", 17);
    ASSERT_TRUE(pty.write(fromRadio));
    // Waits for all 17 characters, since they may come over several onComm events.
    ASSERT_TRUE(waitFor([&] { return received.size() >= fromRadio.size(); }));
    // fromLatin1 turns each byte into one character, so 0xB0, 0xFF and 0x01 compare as single
    // characters.
    EXPECT_EQ(received, QString::fromLatin1(fromRadio));
    EXPECT_GE(onComm, 1);

    // Includes a NUL and characters above 127; toLatin1 gives one byte each, so exactly size()
    // bytes must come out of the pty.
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
    // A close the program asked for raises no onLost.
    EXPECT_TRUE(lost.isEmpty());
}

TEST_F(QtSerialPortTest, CharactersWaitInInputWithoutAnEventWhileRThresholdIsZero)
{
    // RThreshold is left at its initial value, under which no event is raised.
    port.setCommPort(3);
    port.setPortOpen(true);
    ASSERT_TRUE(pty.write("K3"));
    settle(100);
    EXPECT_EQ(onComm, 0);
    // Input() hands over what is buffered and empties it, so the second call is empty.
    EXPECT_EQ(port.Input(), QStringLiteral("K3"));
    EXPECT_EQ(port.Input(), QString());
}

TEST_F(QtSerialPortTest, RefusesWithTheProgramsErrorNumbers)
{
    // Both values just outside the accepted numbers are refused, and CommPort keeps its initial 1.
    expectError(8002, "Invalid port number", [&] { port.setCommPort(0); });
    expectError(8002, "Invalid port number", [&] { port.setCommPort(17); });
    EXPECT_EQ(port.CommPort(), 1);

    // A number whose device does not exist.
    port.setCommPort(5);
    const QString notFound =
        QStringLiteral("Device not found: there is no %1; plug the adapter in, or look in "
                       "/dev/serial/by-id for its name")
            .arg(kMissingDevice);
    // A missing device is 8002 like a bad number, but its text names the path; the port stays
    // closed.
    expectError(8002, qPrintable(notFound), [&] { port.setPortOpen(true); });
    EXPECT_FALSE(port.PortOpen());

    // On a closed port only output raises an error; Input() and DSRHolding() just return empty and
    // false.
    expectError(8012, "The device is not open", [&] { port.setOutput(QStringLiteral("IF;")); });
    EXPECT_EQ(port.Input(), QString());
    EXPECT_FALSE(port.DSRHolding());
    expectError(380, "Invalid property value", [&] { port.setRThreshold(-1); });

    openOn3();
    // Once open, neither changing the number nor opening again is allowed, and neither changes the
    // state.
    expectError(8005, "Port already open", [&] { port.setCommPort(4); });
    EXPECT_EQ(port.CommPort(), 3);
    expectError(8005, "Port already open", [&] { port.setPortOpen(true); });
    EXPECT_TRUE(port.PortOpen());
}

TEST_F(QtSerialPortTest, ADeviceHeldByAnotherPortIsAlreadyOpenAndItsHolderIsNamedAfterwards)
{
    openOn3();
    // A second port over the same map, so it aims at the very pty slave that port holds.
    QtSerialPort other(pathMap());
    QStringList found;
    other.setOnHolderFound([&](const QString &description) { found << description; });
    other.setCommPort(3);
    try {
        other.setPortOpen(true);
        ADD_FAILURE() << "opened a device held by another port";
    } catch (const RuntimeError &e) {
        EXPECT_EQ(e.number(), 8005);
        EXPECT_EQ(e.description(), QStringLiteral("Device busy: %1 is in use by another program; close it "
                                                  "there or choose another port")
                                       .arg(pty.devicePath()));
    }
    EXPECT_FALSE(other.PortOpen());
    // The holder is not in the exception text; it arrives later through setOnHolderFound and names
    // this process's pid.
    ASSERT_TRUE(waitFor([&] { return !found.isEmpty(); }));
    EXPECT_TRUE(found.front().contains(QStringLiteral("(pid %1, this program's other port)").arg(::getpid())))
        << found.front().toStdString();

    // The holder is undisturbed, and the device is free again once it lets go.
    port.setOutput(QStringLiteral("ok"));
    EXPECT_EQ(pty.read(2), QByteArray("ok"));
    port.setPortOpen(false);
    // Once port has let go, the second one opens the same device.
    other.setPortOpen(true);
    EXPECT_TRUE(other.PortOpen());
}

TEST_F(QtSerialPortTest, ABusyDeviceIsLookedUpOffTheEventLoopOncePerFailure)
{
    // A walk through /proc can take seconds: one per failure however often it is retried, and
    // never on the thread that runs the event loop.
    const auto loopThread = std::this_thread::get_id();
    std::atomic<int> lookups{0};
    std::atomic<bool> onLoop{false};
    // The third argument replaces the holder lookup: it records whether any call ran on the loop
    // thread and numbers each call, so "holder N" tells which lookup produced a text.
    QtSerialPort other(pathMap(), QtSerialPort::DsrWatch::Wait,
                       [&](const QString &, const QString &, const std::atomic<bool> *) {
                           // Sticky: once any call ran on the loop thread, onLoop stays true.
                           onLoop = onLoop || std::this_thread::get_id() == loopThread;
                           return QStringLiteral("holder %1 (pid 1)").arg(++lookups);
                       });
    QStringList found;
    other.setOnHolderFound([&](const QString &description) { found << description; });
    // Returns the error description, or "opened" when the open succeeds; the number is set first,
    // which only works while other is closed.
    const auto busyText = [&](int16_t n) {
        try {
            other.setCommPort(n);
            other.setPortOpen(true);
        } catch (const RuntimeError &e) {
            return e.description();
        }
        return QStringLiteral("opened");
    };
    openOn3();
    EXPECT_TRUE(busyText(3).contains(QLatin1String("in use by another program")));
    ASSERT_TRUE(waitFor([&] { return found.size() == 1; }));
    EXPECT_TRUE(found.back().contains(QLatin1String("in use by holder 1 (pid 1)")));
    // Retries of the same failure say the name found, and look no more.
    EXPECT_TRUE(busyText(3).contains(QLatin1String("in use by holder 1 (pid 1)")));
    EXPECT_TRUE(busyText(3).contains(QLatin1String("in use by holder 1 (pid 1)")));
    settle(50);
    EXPECT_EQ(lookups, 1);

    // Another device in between, missing: that failure is not "busy", and the next busy one looks.
    EXPECT_TRUE(busyText(5).startsWith(QLatin1String("Device not found")));
    busyText(3);
    ASSERT_TRUE(waitFor([&] { return found.size() == 2; }));
    EXPECT_TRUE(found.back().contains(QLatin1String("holder 2")));

    // Opened once freed: a later refusal is a new failure, looked up anew.
    port.setPortOpen(false);
    // A successful open also ends the run; after the roles swap, the next refusal is looked up as
    // "holder 3".
    EXPECT_EQ(busyText(3), QStringLiteral("opened"));
    other.setPortOpen(false);
    port.setPortOpen(true);
    busyText(3);
    ASSERT_TRUE(waitFor([&] { return found.size() == 3; }));
    EXPECT_TRUE(found.back().contains(QLatin1String("holder 3")));
    EXPECT_EQ(lookups, 3);
    // None of the three lookups ran on the thread that runs the event loop.
    EXPECT_FALSE(onLoop);
}

TEST_F(QtSerialPortTest, LinesOnADeviceWithoutModemLinesAreKeptAndNeverFail)
{
    // A plain pty refuses every modem-line request.
    port.setDTREnable(true);
    // DTR is requested before opening and RTS after; the requested values are kept and read back
    // though the pty refuses them, and DSRHolding stays false.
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
    // Covers every parity letter in either case, 5 to 8 data bits, 1, 1.5 and 2 stop bits, and
    // speeds from 110 to 4000000; Settings() returns the text exactly as given.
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
    // Empty text, too few or too many fields, unknown or doubled parity, 9 or 4 data bits, a
    // letter O in the speed, zero or negative speed, 3 stop bits, a leading space, another
    // separator, and "1.0" for 1.
    const char *bad[] = {"",           "9600",        "9600,N,8",    "9600,N,8,1,1", "9600,X,8,1",
                         "9600,N,9,1", "9600,N,4,1",  "96OO,N,8,1",  "0,N,8,1",      "-9600,N,8,1",
                         "9600,N,8,3", " 9600,N,8,1", "9600,NN,8,1", "9600;N;8;1",   "9600,N,8,1.0"};
    for (bool open : {false, true}) {
        if (open)
            openOn3();
        // Each round starts from a known good text, so every refusal can be checked as leaving it
        // unchanged.
        port.setSettings(QStringLiteral("38400,N,8,2"));
        for (const char *text : bad) {
            SCOPED_TRACE(std::string(text) + (open ? " (open)" : " (closed)"));
            expectError(380, "Invalid property value", [&] { port.setSettings(QString::fromLatin1(text)); });
            EXPECT_EQ(port.Settings(), QStringLiteral("38400,N,8,2"));
        }
    }
    // After the open round the line still carries 38400 and two stop bits from 761, so no refused
    // text reached the device.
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
        // Read right after setSettings with no wait, so the change is applied before it returns.
        const termios t = pty.lineSettings();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
    }
}

TEST_F(QtSerialPortTest, SettingsTheDeviceRefusesAreInvalidAndLeaveTheLineAsItWas)
{
    openOn3();
    port.setSettings(QStringLiteral("38400,N,8,2"));
    // The text is valid, but the pty carries only 8 bits without parity, so the device refuses it:
    // 380, with the previous text and line kept and the port still open.
    expectError(380, "Invalid property value", [&] { port.setSettings(QStringLiteral("1200,E,7,1")); });
    EXPECT_EQ(port.Settings(), QStringLiteral("38400,N,8,2"));
    const termios t = pty.lineSettings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B38400));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(port.PortOpen());
}

TEST_F(QtSerialPortTest, SettingsWrittenWhileClosedApplyAtTheNextOpen)
{
    // Written while closed, the text is kept and applied by the open that follows.
    port.setSettings(QStringLiteral("38400,N,8,2"));
    openOn3();
    const termios t = pty.lineSettings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B38400));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
}

TEST_F(QtSerialPortTest, AFarEndThatGoesAwayClosesThePortAndIsReportedOnceWithoutSpinning)
{
    openOn3();
    // Checked both before and after the loss, so spinning in either state fails the test.
    EXPECT_LT(cpuMsWhileIdle(300), 60.0) << "an open, idle port keeps the process busy";

    pty.closeMaster();
    ASSERT_TRUE(waitFor([&] { return !lost.isEmpty(); }));
    EXPECT_FALSE(port.PortOpen());
    // The reason starts with the device path and ": ".
    EXPECT_TRUE(lost.first().startsWith(pty.devicePath() + QStringLiteral(": "))) << qPrintable(lost.first());

    EXPECT_LT(cpuMsWhileIdle(300), 60.0) << "the lost device keeps the process busy";
    // Still exactly one report after the idle span.
    EXPECT_EQ(lost.size(), 1);
    EXPECT_FALSE(port.DSRHolding());
    // After the loss, output fails as on a port that was never opened.
    expectError(8012, "The device is not open", [&] { port.setOutput(QStringLiteral("x")); });
}

} // namespace
