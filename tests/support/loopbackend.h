#pragma once

#include "app/program.h"
#include "fakes/fakes.h"
#include "platform/qt/qtclock.h"
#include "platform/qt/qtlineserver.h"
#include "platform/qt/qtserialport.h"
#include "platform/qt/qtsocket.h"
#include "support/eventloop.h"

#include <QTemporaryDir>

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

namespace fakes {

// One complete end of the link: the real socket on loopback and real timers, with fake serial
// lines and dialogs. Two of them in one process make a whole link.
struct LoopbackEnd {
    using Settings = std::initializer_list<std::pair<const char *, const char *>>;

    // The port number a real VFO device is known by.
    static constexpr int16_t kVfoPortNumber = 2;

    // Given a device, the VFO port is a real serial port on it, enabled and opened at start-up.
    // The rig control server is off unless the settings switch it on ("rigctl", "rigctlport").
    explicit LoopbackEnd(Settings values, const QString &vfoDevice = QString());
    form::frmQuenlar &form() { return program->form(); }

    QTemporaryDir dir;
    platform::QtClock clock;
    FakeSerialPort fs, vfo;
    platform::QtSocket socket{QHostAddress::LocalHost};
    platform::QtLineServer rigctlServer;
    FakeDialogs dialogs;
    platform::SettingsStore settings;
    FakeLauncher launcher;
    platform::KeyStateTable keys;
    // The VFO port when a device was given; the fake one is then left unused.
    std::unique_ptr<platform::QtSerialPort> realVfo;
    std::unique_ptr<app::Program> program;
};

} // namespace fakes
