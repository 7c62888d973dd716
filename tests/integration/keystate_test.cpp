/*
 * Checks how key events from Linux input devices and from an X server reach a KeyStateTable and
 * read back through GetAsyncKeyState. The first tests use no I/O: the map from Linux key codes to
 * virtual keys, the table's down and pressed-since bits, and how LinuxKeyFeed moves the generic
 * modifier codes. EvdevPipe then stands in for a device with a pipe, and checks a device that ends
 * and one that fails. Later tests cover a watched device folder, the logged choice of
 * SystemKeyState, and a private Xvfb server driven by xdotool. Several tests cap the thread's CPU
 * time while idle, so a loop left spinning on a dead descriptor fails them.
 */
#include "qtapp.h"
#include "support/eventloop.h"
#include "support/require.h"

#include "platform/keystate.h"
#include "platform/qt/evdevkeysource.h"
#include "platform/qt/systemkeystate.h"
#include "platform/qt/xinput2keysource.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <linux/input.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

using platform::EvdevKeySource;
using platform::KeyState;
using platform::KeyStateTable;
using platform::LinuxKeyFeed;
using platform::SystemKeyState;
using platform::XInput2KeySource;

namespace {

// Limit for a process to start or finish and for Xvfb to report its display number.
constexpr int kWaitMs = 5000;
// A key read as held carries only the down bit; the first query after a press also carries the
// pressed-since bit, which that query clears.
constexpr int16_t kHeld = KeyState::kDown;
constexpr int16_t kNewPress = KeyState::kDown | KeyState::kPressedSinceLastQuery;
// Virtual-key code of F13, one past F12's 123 in the table below; F13 + i reads as 124 + i, so F14
// is 125 and F24 is 135, codes the later tests use.
constexpr int kF13 = 124;

using fakes::cpuMsWhileIdle;
using fakes::CpuOf;
using fakes::waitFor;

// The keys of a Linux keyboard and the virtual-key codes they read as.
TEST(LinuxKeyMap, GivesTheVirtualKeyOfEachKey)
{
    struct Case {
        int linuxCode;
        int vk;
    };
    std::vector<Case> cases = {
        {KEY_F1, 112},
        {KEY_F10, 121},
        {KEY_F11, 122},
        {KEY_F12, 123},
        {KEY_A, 'A'},
        {KEY_Q, 'Q'},
        {KEY_M, 'M'},
        {KEY_Z, 'Z'},
        {KEY_0, '0'},
        {KEY_1, '1'},
        {KEY_9, '9'},
        {KEY_SPACE, 32},
        {KEY_ENTER, 13},
        {KEY_TAB, 9},
        {KEY_ESC, 27},
        {KEY_BACKSPACE, 8},
        {KEY_LEFTSHIFT, 160},
        {KEY_RIGHTSHIFT, 161},
        {KEY_LEFTCTRL, 162},
        {KEY_RIGHTCTRL, 163},
        {KEY_LEFTALT, 164},
        {KEY_RIGHTALT, 165},
        {KEY_LEFTMETA, 91},
        {KEY_RIGHTMETA, 92},
        {KEY_SEMICOLON, 186},
        {KEY_EQUAL, 187},
        {KEY_COMMA, 188},
        {KEY_MINUS, 189},
        {KEY_DOT, 190},
        {KEY_SLASH, 191},
        {KEY_GRAVE, 192},
        {KEY_LEFTBRACE, 219},
        {KEY_BACKSLASH, 220},
        {KEY_RIGHTBRACE, 221},
        {KEY_APOSTROPHE, 222},
        {KEY_LEFT, 37},
        {KEY_UP, 38},
        {KEY_RIGHT, 39},
        {KEY_DOWN, 40},
        {KEY_INSERT, 45},
        {KEY_DELETE, 46},
        {KEY_HOME, 36},
        {KEY_END, 35},
        {KEY_PAGEUP, 33},
        {KEY_PAGEDOWN, 34},
        {KEY_KP0, 96},
        {KEY_KP5, 101},
        {KEY_KP9, 105},
        // Keys without a code, and codes that are no key at all.
        {KEY_RESERVED, 0},
        {BTN_LEFT, 0},
        {KEY_MAX, 0},
        {-1, 0},
        {100000, 0},
    };
    // Adds F13 to F24, twelve keys, expecting codes 124 to 135 in order.
    for (int i = 0; i < 12; ++i)
        cases.push_back({KEY_F13 + i, kF13 + i});
    // The message names the Linux code, so a failure shows which key is off.
    for (const Case &c : cases)
        EXPECT_EQ(platform::virtualKeyOfLinuxKey(c.linuxCode), c.vk) << "Linux key " << c.linuxCode;
}

// Down now in the top bit, pressed since the previous query in the lowest, which the query
// clears.
TEST(KeyStateTable, ReadsNewPressOnceThenHeldThenUp)
{
    // A new table reads 0 for every code.
    KeyStateTable table;
    EXPECT_EQ(table.GetAsyncKeyState(kF13), 0);

    table.keyDown(kF13);
    // First query after the press: both bits; it clears the pressed-since bit, so the next query
    // sees only held.
    EXPECT_EQ(table.GetAsyncKeyState(kF13), kNewPress);
    EXPECT_EQ(table.GetAsyncKeyState(kF13), kHeld);
    table.keyDown(kF13); // repeat of the held key
    EXPECT_EQ(table.GetAsyncKeyState(kF13), kHeld);
    // Up clears the down bit, and the press was already taken, so nothing is left.
    table.keyUp(kF13);
    EXPECT_EQ(table.GetAsyncKeyState(kF13), 0);
}

TEST(KeyStateTable, TapBetweenQueriesReadsAsNewPressOnce)
{
    KeyStateTable table;
    table.keyDown(kF13);
    table.keyUp(kF13);
    // The key is up again before the query, yet the press kept since then is still told once.
    EXPECT_EQ(table.GetAsyncKeyState(kF13), kNewPress);
    EXPECT_EQ(table.GetAsyncKeyState(kF13), 0);
    EXPECT_EQ(table.GetAsyncKeyState(kF13 + 1), 0) << "another code is untouched";

    // A query of one code leaves the press of another for its own query.
    table.keyDown(kF13);
    table.keyUp(kF13);
    // 135 is F24, tapped between the same queries as F13.
    table.keyDown(135);
    table.keyUp(135);
    EXPECT_EQ(table.GetAsyncKeyState(135), kNewPress);
    // Reading 135 took only its own press; F13's pressed-since bit is still there.
    EXPECT_EQ(table.GetAsyncKeyState(kF13), kNewPress);

    // keyDown on 0, 256 or -1 leaves the code reading 0, so these codes keep no state.
    for (int vk : {0, 256, -1}) {
        table.keyDown(vk);
        EXPECT_EQ(table.GetAsyncKeyState(vk), 0) << vk;
    }
}

// Each side key also moves its generic code (shift 16, control 17, alt 18), which stays down
// while either side is.
TEST(LinuxKeyFeed, GenericModifierDownWhileEitherSideIs)
{
    struct Case {
        int left;
        int right;
        int leftVk;
        int rightVk;
        int genericVk;
    };
    const Case cases[] = {
        {KEY_LEFTSHIFT, KEY_RIGHTSHIFT, 160, 161, 16},
        {KEY_LEFTCTRL, KEY_RIGHTCTRL, 162, 163, 17},
        {KEY_LEFTALT, KEY_RIGHTALT, 164, 165, 18},
    };
    // A new table and feed for each modifier, so nothing one case leaves down reaches the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.genericVk);
        KeyStateTable table;
        LinuxKeyFeed feed(table);

        feed.key(c.left, true);
        EXPECT_EQ(table.GetAsyncKeyState(c.leftVk), kNewPress);
        EXPECT_EQ(table.GetAsyncKeyState(c.genericVk), kNewPress);
        // The generic code was already down from the left side, so the right side's press does not
        // make it a new press.
        feed.key(c.right, true);
        EXPECT_EQ(table.GetAsyncKeyState(c.rightVk), kNewPress);
        EXPECT_EQ(table.GetAsyncKeyState(c.genericVk), kHeld);

        feed.key(c.left, false);
        EXPECT_EQ(table.GetAsyncKeyState(c.leftVk), 0);
        EXPECT_EQ(table.GetAsyncKeyState(c.genericVk), kHeld) << "the other side still holds it";
        feed.key(c.right, false);
        EXPECT_EQ(table.GetAsyncKeyState(c.genericVk), 0);

        // After everything was released, one side alone lets go of the generic code again.
        feed.key(c.right, true);
        // releaseAll while the right side is down must forget that side too: otherwise the left
        // side's release below would leave the generic code down.
        feed.releaseAll();
        feed.key(c.left, true);
        feed.key(c.left, false);
        // This query takes the press of the left tap; only the second one shows the generic code
        // is up.
        table.GetAsyncKeyState(c.genericVk);
        EXPECT_EQ(table.GetAsyncKeyState(c.genericVk), 0);
    }
}

// Builds one kernel input event with zero timestamps; the value is 1 for down, 0 for up and 2 for
// an auto-repeat, as evdev sends them.
input_event keyEvent(int code, int value, int type = EV_KEY)
{
    input_event e{};
    e.type = static_cast<uint16_t>(type);
    e.code = static_cast<uint16_t>(code);
    e.value = value;
    return e;
}

// A device whose events arrive through a pipe, as the kernel hands them out.
class EvdevPipe : public ::testing::Test {
protected:
    // The pipe is non-blocking; its read end is handed to the source as a device named "test
    // shuttle", the write end kept for send().
    void SetUp() override
    {
        ensureQtApp();
        int fds[2];
        // Non-blocking, so a read of the drained pipe returns at once rather than stalling the
        // event loop.
        ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        m_reader = fds[0];
        m_writer = fds[1];
        m_source.addDevice(m_reader, QStringLiteral("test shuttle"));
        QObject::connect(&m_source, &EvdevKeySource::deviceLost,
                         [this](const QString &name, const QString &reason) {
                             ++m_lost;
                             m_lostName = name;
                             m_lostReason = reason;
                         });
    }

    // A test that already closed the writer sets it to -1, so it is not closed twice.
    void TearDown() override
    {
        if (m_writer >= 0)
            close(m_writer);
    }

    // Writes the events, each followed by its report, and lets the loop read them all.
    void send(std::initializer_list<input_event> events)
    {
        // Each event is followed by a SYN_REPORT, ending a report as the kernel does.
        std::vector<input_event> all;
        for (const input_event &e : events) {
            all.push_back(e);
            all.push_back(keyEvent(SYN_REPORT, 0, EV_SYN));
        }
        const auto bytes = static_cast<ssize_t>(all.size() * sizeof(input_event));
        ASSERT_EQ(write(m_writer, all.data(), static_cast<size_t>(bytes)), bytes);
        // Nothing left unread on the read end means the source has read all that was written, so
        // the checks after send() see its effect.
        ASSERT_TRUE(waitFor([this] {
            int unread = 0;
            ioctl(m_reader, FIONREAD, &unread);
            return unread == 0;
        }));
    }

    KeyStateTable m_table;
    // start() is never called on this source, so the folder is not scanned; its devices come only
    // from addDevice.
    EvdevKeySource m_source{m_table, QStringLiteral("/nonexistent")};
    int m_reader = -1;
    int m_writer = -1;
    int m_lost = 0;
    QString m_lostName;
    QString m_lostReason;
};

TEST_F(EvdevPipe, KeyDownRepeatAndUp)
{
    send({keyEvent(KEY_F13, 1)});
    EXPECT_EQ(m_table.GetAsyncKeyState(kF13), kNewPress);
    // Two repeats of the held key: still down, and no second press.
    send({keyEvent(KEY_F13, 2), keyEvent(KEY_F13, 2)});
    EXPECT_EQ(m_table.GetAsyncKeyState(kF13), kHeld);
    send({keyEvent(KEY_F13, 0)});
    EXPECT_EQ(m_table.GetAsyncKeyState(kF13), 0);

    // An auto-repeat is no press, even of a key this source never saw go down.
    send({keyEvent(KEY_F14, 2)});
    // 125 is F14's code.
    EXPECT_EQ(m_table.GetAsyncKeyState(kF13 + 1), 0);

    // A tap within one read; events other than keys whose codes happen to be key codes.
    send({keyEvent(KEY_F24, 1), keyEvent(KEY_F24, 0), keyEvent(MSC_SCAN, 1, EV_MSC),
          keyEvent(KEY_3, 1, EV_REL), keyEvent(BTN_LEFT, 1)});
    // 135 is F24: down and up in one read still give one new press.
    EXPECT_EQ(m_table.GetAsyncKeyState(135), kNewPress);
    EXPECT_EQ(m_table.GetAsyncKeyState(135), 0);
    // EV_REL and EV_MSC events change no key even when their code equals a key's; BTN_LEFT has no
    // virtual key in the map above.
    EXPECT_EQ(m_table.GetAsyncKeyState('3'), 0);
    EXPECT_EQ(m_lost, 0);
}

TEST_F(EvdevPipe, DeviceThatEndsIsDroppedOnceWithItsKeysReleased)
{
    // Left shift moves both its own code 160 and the generic shift 16.
    send({keyEvent(KEY_F13, 1), keyEvent(KEY_LEFTSHIFT, 1)});
    EXPECT_EQ(m_table.GetAsyncKeyState(kF13), kNewPress);
    EXPECT_EQ(m_table.GetAsyncKeyState(16), kNewPress);
    EXPECT_EQ(m_table.GetAsyncKeyState(160), kNewPress);

    // Closing the writer gives the reader end of file, as an unplugged device does.
    close(m_writer);
    m_writer = -1;
    ASSERT_TRUE(waitFor([this] { return m_lost > 0; }));
    EXPECT_EQ(m_lostName, QStringLiteral("test shuttle"));
    // The ended device is gone, and every key it held reads up.
    EXPECT_EQ(m_source.deviceCount(), 0);
    EXPECT_EQ(m_table.GetAsyncKeyState(kF13), 0);
    EXPECT_EQ(m_table.GetAsyncKeyState(16), 0);
    EXPECT_EQ(m_table.GetAsyncKeyState(160), 0);

    // A descriptor at end of file stays readable; left in the loop it would burn CPU here.
    EXPECT_LT(cpuMsWhileIdle(300, CpuOf::Thread), 100) << "the loop spins on the ended device";
    // Checked after the idle wait, so a loss reported again in that time would show.
    EXPECT_EQ(m_lost, 1);
}

TEST_F(EvdevPipe, DeviceThatFailsIsDroppedOnceAndTheOthersGoOn)
{
    // Reading a directory fails, as reading a keyboard that was unplugged does.
    QTemporaryDir dir;
    // Opened non-blocking like a device node; read() on a directory fails.
    const int fd =
        open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    m_source.addDevice(fd, QStringLiteral("failing keyboard"));

    ASSERT_TRUE(waitFor([this] { return m_lost > 0; }));
    EXPECT_EQ(m_lostName, QStringLiteral("failing keyboard"));
    EXPECT_FALSE(m_lostReason.isEmpty());
    // Only the failed device is dropped; the pipe device stays.
    EXPECT_EQ(m_source.deviceNames(), QStringList{QStringLiteral("test shuttle")});
    EXPECT_LT(cpuMsWhileIdle(300, CpuOf::Thread), 100) << "the loop spins on the failed device";
    EXPECT_EQ(m_lost, 1);

    // The remaining device still delivers keys after the other one failed.
    send({keyEvent(KEY_F13, 1)});
    EXPECT_EQ(m_table.GetAsyncKeyState(kF13), kNewPress);
}

// The folder is looked at again when it changes, so a device plugged in later is seen.
TEST(EvdevFolder, LooksAgainWhenTheFolderChanges)
{
    ensureQtApp();
    QTemporaryDir dir;
    KeyStateTable table;
    EvdevKeySource source(table, dir.path());
    // An empty folder gives no devices, and whyNone names the folder.
    EXPECT_EQ(source.start(), 0);
    EXPECT_EQ(source.whyNone(), QStringLiteral("no input devices in %1").arg(dir.path()));

    // An empty regular file named like an event node counts as an input device but not as a
    // keyboard.
    QFile node(dir.filePath(QStringLiteral("event7")));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();
    // The change in the folder reaches the source through the event loop, so the test waits for
    // the new reason.
    EXPECT_TRUE(waitFor([&] {
        return source.whyNone() ==
               QStringLiteral("no keyboard among the 1 input devices in %1").arg(dir.path());
    })) << source.whyNone().toStdString();
    EXPECT_EQ(source.deviceCount(), 0);
}

// Messages of the keys' log category, while the object lives.
class KeysLog {
public:
    // Clears lines kept by an earlier instance and installs the handler, keeping the previous one
    // to put back on destruction.
    KeysLog()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&KeysLog::handle);
    }
    ~KeysLog() { qInstallMessageHandler(m_previous); }

    // Static because a Qt message handler is a plain function with no object to reach.
    static std::vector<std::pair<QtMsgType, QString>> s_lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // Keeps only the "ostrel.keys" category; other messages are dropped, not passed to the
        // previous handler.
        if (context.category && QByteArray(context.category) == "ostrel.keys")
            s_lines.emplace_back(type, text);
    }

    QtMessageHandler m_previous = nullptr;
};

std::vector<std::pair<QtMsgType, QString>> KeysLog::s_lines;

int countOf(QtMsgType type)
{
    int n = 0;
    for (const auto &line : KeysLog::s_lines)
        n += line.first == type;
    return n;
}

TEST(SystemKeyStateChoice, NoSourceIsSaidOnceWithTheReasons)
{
    ensureQtApp();
    QTemporaryDir dir;
    QFile node(dir.filePath(QStringLiteral("event0")));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();

    KeysLog log;
    // One non-keyboard node and an empty display name, so neither source is usable.
    SystemKeyState keys(dir.path(), QByteArray());
    EXPECT_EQ(keys.source(), SystemKeyState::Source::None);
    ASSERT_EQ(countOf(QtWarningMsg), 1);
    const QString line = std::find_if(KeysLog::s_lines.begin(), KeysLog::s_lines.end(), [](const auto &l) {
                             return l.first == QtWarningMsg;
                         })->second;
    EXPECT_TRUE(line.contains(QStringLiteral("no keyboard among the 1 input devices"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("DISPLAY is not set"))) << line.toStdString();
    // With no source every key reads up.
    EXPECT_EQ(keys.GetAsyncKeyState(kF13), 0);
}

// X key codes of F13 and the left shift: the kernel's codes plus 8.
const QString kXF13 = QString::number(KEY_F13 + 8);
const QString kXLeftShift = QString::number(KEY_LEFTSHIFT + 8);

// An X server of the test's own, with no window and so nothing that has the focus.
class XServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApp();
        // Both programs are looked up on PATH.
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        OSTREL_REQUIRE(!xvfb.isEmpty() && !m_xdotool.isEmpty(),
                       "needs Xvfb and xdotool to press keys on an X server");
        // The server picks a free display number and writes it to its standard output.
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("640x480x24")});
        ASSERT_TRUE(m_server.waitForStarted(kWaitMs));
        QByteArray out;
        const QDeadlineTimer deadline(kWaitMs);
        // Reads until a full line arrives, the deadline passes or the server exits, whichever
        // comes first.
        while (!out.contains('\n') && !deadline.hasExpired() && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(100);
            out += m_server.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains('\n')) << m_server.readAllStandardError().toStdString();
        // The line holds the display number, so ":" plus it names the display.
        m_display = ":" + out.trimmed();
    }

    void TearDown() override { stopServer(); }

    // Returns at once if the server is not running, so TearDown after a test that stopped it does
    // nothing.
    void stopServer()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        // Asks the server to end first; only if it is still running after kWaitMs is it killed.
        m_server.terminate();
        if (!m_server.waitForFinished(kWaitMs)) {
            m_server.kill();
            m_server.waitForFinished(kWaitMs);
        }
    }

    // Runs xdotool on the test's display to its end.
    void xdotool(const QStringList &arguments)
    {
        QProcess tool;
        // DISPLAY is set to the test's display, so xdotool acts on Xvfb and not on any other X
        // session.
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(m_display));
        tool.setProcessEnvironment(env);
        tool.start(m_xdotool, arguments);
        ASSERT_TRUE(tool.waitForFinished(kWaitMs));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }

    // Holds the left shift on the server and waits until it reads as down: every event the
    // server sent before it has been read by then.
    void markAndWait(KeyState &keys)
    {
        xdotool({QStringLiteral("keydown"), kXLeftShift});
        // 160 is the left shift's virtual code.
        ASSERT_TRUE(waitFor([&] { return keys.GetAsyncKeyState(160) != 0; }));
        xdotool({QStringLiteral("keyup"), kXLeftShift});
        ASSERT_TRUE(waitFor([&] { return keys.GetAsyncKeyState(160) == 0; }));
    }

    QProcess m_server;
    QString m_xdotool;
    QByteArray m_display;
};

TEST_F(XServer, RawKeysAreSeenWithoutFocus)
{
    KeyStateTable table;
    XInput2KeySource source(table);
    ASSERT_TRUE(source.open(m_display)) << source.errorString().toStdString();

    xdotool({QStringLiteral("keydown"), kXF13});
    int16_t first = 0;
    // Keeps the first non-zero reading, because that query already cleared the pressed-since bit
    // and the next one reads only held.
    ASSERT_TRUE(waitFor([&] { return (first = table.GetAsyncKeyState(kF13)) != 0; }));
    EXPECT_EQ(first, kNewPress);
    EXPECT_EQ(table.GetAsyncKeyState(kF13), kHeld);
    xdotool({QStringLiteral("keyup"), kXF13});
    ASSERT_TRUE(waitFor([&] { return table.GetAsyncKeyState(kF13) == 0; }));

    // A tap between two queries reads as a new press once.
    xdotool({QStringLiteral("keydown"), kXF13, QStringLiteral("keyup"), kXF13});
    // Waiting on F13 itself could not tell a tap not yet read from none; once the later shift is
    // read, the tap's events have been too.
    markAndWait(table);
    EXPECT_EQ(table.GetAsyncKeyState(kF13), kNewPress);
    EXPECT_EQ(table.GetAsyncKeyState(kF13), 0);
}

TEST_F(XServer, ServerGoingAwayStopsTheKeysAndNothingElse)
{
    KeyStateTable table;
    XInput2KeySource source(table);
    int lost = 0;
    QObject::connect(&source, &XInput2KeySource::lost, [&] { ++lost; });
    ASSERT_TRUE(source.open(m_display)) << source.errorString().toStdString();
    xdotool({QStringLiteral("keydown"), kXF13});
    ASSERT_TRUE(waitFor([&] { return table.GetAsyncKeyState(kF13) != 0; }));

    // Ends the X server while F13 is still down.
    stopServer();
    ASSERT_TRUE(waitFor([&] { return lost > 0; }));
    EXPECT_FALSE(source.isOpen());
    EXPECT_EQ(table.GetAsyncKeyState(kF13), 0);
    // The broken connection must leave the loop idle.
    EXPECT_LT(cpuMsWhileIdle(300, CpuOf::Thread), 100) << "the loop spins on the broken connection";
    EXPECT_EQ(lost, 1);
}

TEST_F(XServer, SystemKeyStateFallsBackToTheXServer)
{
    QTemporaryDir noDevices;
    KeysLog log;
    // An empty folder leaves evdev without devices, so the choice falls back to the X display.
    SystemKeyState keys(noDevices.path(), m_display);
    ASSERT_EQ(keys.source(), SystemKeyState::Source::XInput2);
    int presses = 0; // what wakes the resting shuttle-key timer
    ASSERT_TRUE(keys.setOnPress([&] { ++presses; }));
    // Falling back is told as one info message naming the X server, not as a warning.
    EXPECT_EQ(countOf(QtWarningMsg), 0);
    ASSERT_EQ(countOf(QtInfoMsg), 1);
    EXPECT_TRUE(KeysLog::s_lines.front().second.contains(QStringLiteral("X server")));

    xdotool({QStringLiteral("keydown"), kXF13, QStringLiteral("keyup"), kXF13});
    markAndWait(keys);
    EXPECT_EQ(keys.GetAsyncKeyState(kF13), kNewPress);
    EXPECT_EQ(presses, 3) << "F13, then left shift and shift for the mark";
}

} // namespace
