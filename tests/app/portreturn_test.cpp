/*
 * Tests how a lost or missing serial port is waited for and reopened. An End loads a program with
 * the footswitch (FS) on COM1, the VFO on COM2, its own sealed key and a fake device watch, then
 * connects the link. Each test unplugs a port or leaves its device absent at start, then plays the
 * watch's appear events. The checks cover the dialog and status texts, the reopened port's events
 * and line settings, that the radio is not left keyed, and that the link runs on throughout.
 */
#include "app/program.h"
#include "crypto/cipher.h"
#include "fakes/fakedevicewatch.h"
#include "fakes/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using app::PortReturn;
using platform::Socket;

namespace {

// A connected end, set up and started, whose FS port is COM1 and VFO port COM2, with a device
// watch the test plays.
struct End {
    // missing: a port number whose device is not there at start.
    explicit End(const char *mode, int16_t missing = 0)
    {
        // Removes the port number given as missing from both fakes' present lists, so that port
        // fails to open when load() tries it.
        for (fakes::FakeSerialPort *serial : {&rig.fs, &rig.vfo})
            serial->present.erase(std::remove(serial->present.begin(), serial->present.end(), missing),
                                  serial->present.end());
        for (const auto &[key, value] : {std::pair<const char *, const char *>{"mode", mode},
                                         {"netmode", "0"},
                                         {"FSEnabled", "1"},
                                         {"com port", "1"},
                                         {"VFOEnabled", "1"},
                                         {"vfoport", "2"}})
            rig.settings.SaveSetting("settings", key, value);
        // A key of its own, so the default-key warning does not mix into the statuses checked.
        rig.settings.SaveSetting("settings", "Password",
                                 crypto::SealText(QStringLiteral("own key"), rig.storeKey));
        form::Environment env = rig.environment();
        env.deviceWatch = &watch;
        program = std::make_unique<app::Program>(env);
        program->load();
        rig.socket.connected();
        // Dialogs and port events from loading and connecting are dropped so each test sees only
        // what follows.
        rig.dialogs.messages.clear();
        rig.fs.events.clear();
        rig.vfo.events.clear();
    }
    form::frmQuenlar &form() { return program->form(); }
    // Keys the station's radio as a message from the operator does.
    void keyRadio() { rig.socket.peerSends(crypto::SealText(QStringLiteral("PTTON"), form().Password)); }

    fakes::Rig rig;
    fakes::FakeDeviceWatch watch;
    std::unique_ptr<app::Program> program;
};

} // namespace

TEST(PortReturn, AStationsFsPortLostWhileKeyedIsReleasedToldOnceAndOpenedUnkeyedWhenItComesBack)
{
    End station("1");
    // The sealed PTTON message sets DTR on the FS port, which is what keys the radio here.
    station.keyRadio();
    ASSERT_TRUE(station.rig.fs.DTREnable());
    station.rig.fs.events.clear();

    // Unplugging reports the loss once as a dialog, switches the status to waiting, drops DTR,
    // stops the transmit-timeout timer and hands the device path to the watch to wait for.
    station.rig.fs.unplug();
    ASSERT_EQ(station.rig.dialogs.messages.size(), 1u);
    EXPECT_EQ(station.rig.dialogs.messages[0].text,
              QStringLiteral("FS port /dev/fake1 was closed: device removed"));
    EXPECT_EQ(station.rig.dialogs.messages[0].title, QStringLiteral("FS Com Port error"));
    EXPECT_EQ(station.form().status(), QStringLiteral("FS port lost: waiting for /dev/fake1"));
    EXPECT_FALSE(station.rig.fs.DTREnable()); // the radio is released, not left to come back keyed
    EXPECT_FALSE(station.program->transmitTimeout().timer().enabled());
    EXPECT_EQ(station.watch.path(PortReturn::Fs), QStringLiteral("/dev/fake1"));

    // Something appears that does not open yet: said once, and still waited for.
    station.rig.fs.present = {2};
    station.watch.appear(PortReturn::Fs);
    station.watch.appear(PortReturn::Fs);
    EXPECT_EQ(station.form().status(), QStringLiteral("FS port /dev/fake1 is back but does not open yet"));
    EXPECT_TRUE(station.watch.watching(PortReturn::Fs));
    EXPECT_EQ(station.rig.dialogs.messages.size(), 1u);

    // With device 1 back, the port opens again and the watch stops.
    station.rig.fs.present = {1, 2};
    station.watch.appear(PortReturn::Fs);
    EXPECT_TRUE(station.rig.fs.PortOpen());
    // As a normal open at the station: both lines released at once, the port's line settings.
    EXPECT_EQ(station.rig.fs.events, (QStringList{"lost", "open 1", "DTR 0", "RTS 0"}));
    EXPECT_EQ(station.rig.fs.Settings(), QStringLiteral("9600,N,8,1"));
    EXPECT_EQ(station.form().status(), QStringLiteral("FS port /dev/fake1 open again"));
    EXPECT_FALSE(station.watch.watching(PortReturn::Fs));

    // The link ran on all along, and the next PTTON keys the radio again.
    EXPECT_EQ(station.rig.socket.State(), Socket::Connected);
    EXPECT_FALSE(station.rig.socket.calls.contains(QStringLiteral("Close")));
    EXPECT_TRUE(station.program->heartbeat().checkTimer().enabled());
    // Nothing on the link was closed or stopped, so keying works as it did before the loss.
    station.keyRadio();
    EXPECT_TRUE(station.rig.fs.DTREnable());
}

TEST(PortReturn, EachPortComesBackAsItsMenuOpensIt)
{
    // Each row unplugs one port at one end and checks the reopen; the VFO port comes back with DTR
    // down at either end.
    struct Case {
        const char *mode;
        PortReturn::Port port;
        QStringList events;
        const char *settings;
        const char *back;
    } cases[] = {
        // At the operator DTR feeds the footswitch again.
        {"0",
         PortReturn::Fs,
         {"lost", "open 1", "DTR 1", "RTS 0"},
         "9600,N,8,1",
         "FS port /dev/fake1 open again"},
        {"1",
         PortReturn::Vfo,
         {"lost", "open 2", "DTR 0", "RTS 0"},
         "38400,N,8,1",
         "VFO port /dev/fake2 open again"},
        {"0",
         PortReturn::Vfo,
         {"lost", "open 2", "DTR 0", "RTS 0"},
         "38400,N,8,1",
         "VFO port /dev/fake2 open again"},
    };
    for (const auto &c : cases) {
        End end(c.mode);
        fakes::FakeSerialPort &serial = c.port == PortReturn::Fs ? end.rig.fs : end.rig.vfo;
        // The settings are changed to 1200 before the loss, so the check shows the reopen applies
        // the menu's own line settings rather than keeping what the port had.
        serial.setSettings(QStringLiteral("1200,N,8,1"));
        serial.unplug();
        end.watch.appear(c.port);
        EXPECT_EQ(serial.events, c.events) << c.back;
        EXPECT_EQ(serial.Settings(), QString::fromLatin1(c.settings));
        EXPECT_EQ(end.form().status(), QString::fromLatin1(c.back));
    }
}

TEST(PortReturn, APortTheUserChoseMeanwhileStandsAndNothingIsWatchedWithoutAWatch)
{
    End op("0");
    op.rig.fs.unplug();
    // The user picks COM3 while COM1 is lost. A later appear for the old device must not reopen
    // it, so the opens count and the chosen COM3 stay, and the watch is dropped.
    op.program->portMenus().mnuPortsCom_Click(3);
    ASSERT_TRUE(op.rig.fs.PortOpen());
    const int opens = op.rig.fs.opens;
    op.watch.appear(PortReturn::Fs);
    EXPECT_EQ(op.rig.fs.opens, opens);
    EXPECT_EQ(op.rig.fs.CommPort(), 3);
    EXPECT_FALSE(op.watch.watching(PortReturn::Fs));

    // A program without a watch tells the loss as it always did, and waits for nothing.
    fakes::Rig rig;
    app::Program program(rig.environment());
    program.load();
    rig.dialogs.messages.clear();
    rig.vfo.unplug();
    EXPECT_EQ(rig.dialogs.texts(), QStringList{"VFO port /dev/fake1 was closed: device removed"});
}

TEST(PortReturn, AChosenPortMissingAtStartIsOpenedAsItsMenuOpensItWhenItsDeviceAppears)
{
    struct Case {
        const char *mode;
        PortReturn::Port port;
        int16_t number;
        QStringList events;
        const char *settings;
        const char *waiting, *opened;
    } cases[] = {
        // A station's radio is not keyed by the late open; an operator's footswitch is fed.
        {"1",
         PortReturn::Fs,
         1,
         {"open 1", "DTR 0", "RTS 0"},
         "9600,N,8,1",
         "FS port not open: waiting for /dev/fake1",
         "FS port /dev/fake1 open"},
        {"0",
         PortReturn::Fs,
         1,
         {"open 1", "DTR 1", "RTS 0"},
         "9600,N,8,1",
         "FS port not open: waiting for /dev/fake1",
         "FS port /dev/fake1 open"},
        {"1",
         PortReturn::Vfo,
         2,
         {"open 2", "DTR 0", "RTS 0"},
         "38400,N,8,1",
         "VFO port not open: waiting for /dev/fake2",
         "VFO port /dev/fake2 open"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opened);
        // The port given by number is absent at load, so it stays closed and its device path goes
        // to the watch while the other port opens.
        End end(c.mode, c.number);
        fakes::FakeSerialPort &serial = c.port == PortReturn::Fs ? end.rig.fs : end.rig.vfo;
        const PortReturn::Port other = c.port == PortReturn::Fs ? PortReturn::Vfo : PortReturn::Fs;
        ASSERT_FALSE(serial.PortOpen());
        EXPECT_EQ(end.watch.path(c.port), QStringLiteral("/dev/fake%1").arg(c.number));
        EXPECT_FALSE(end.watch.watching(other)) << "a port that opened is waited for";
        // The link came up all the same.
        EXPECT_EQ(end.rig.socket.State(), Socket::Connected);

        // Something that does not open yet: still waited for.
        end.watch.appear(c.port);
        EXPECT_FALSE(serial.PortOpen());
        EXPECT_TRUE(end.watch.watching(c.port));

        // Making the device present lets the next appear open it with the same events as a normal
        // open, and no dialog is shown for the late open.
        serial.present.push_back(c.number);
        end.watch.appear(c.port);
        EXPECT_TRUE(serial.PortOpen());
        EXPECT_EQ(serial.events, c.events);
        EXPECT_EQ(serial.Settings(), QString::fromLatin1(c.settings));
        EXPECT_EQ(end.form().status(), QString::fromLatin1(c.opened));
        EXPECT_FALSE(end.watch.watching(c.port));
        EXPECT_TRUE(end.rig.dialogs.messages.empty());
    }
}

// FS switched off and a VFO port of 0 mean neither port is opened or waited for, although no
// device is present for either.
TEST(PortReturn, APortLeftUnchosenOrSwitchedOffAtStartIsNotWaitedFor)
{
    fakes::Rig rig;
    fakes::FakeDeviceWatch watch;
    for (const auto &[key, value] : {std::pair<const char *, const char *>{"mode", "1"},
                                     {"FSEnabled", "0"},
                                     {"com port", "1"},
                                     {"VFOEnabled", "1"},
                                     {"vfoport", "0"}})
        rig.settings.SaveSetting("settings", key, value);
    rig.fs.present.clear();
    rig.vfo.present.clear();
    form::Environment env = rig.environment();
    env.deviceWatch = &watch;
    app::Program program(env);
    program.load();
    EXPECT_FALSE(watch.watching(PortReturn::Fs));
    EXPECT_FALSE(watch.watching(PortReturn::Vfo));
}
