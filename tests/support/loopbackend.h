#pragma once

#include "app/program.h"
#include "fakes/fakes.h"
#include "platform/qt/qtclock.h"
#include "platform/qt/qtsocket.h"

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

    explicit LoopbackEnd(Settings values);
    app::frmQuenlar &form() { return program->form(); }

    QTemporaryDir dir;
    platform::QtClock clock;
    FakeSerialPort fs, vfo;
    platform::QtSocket socket{QHostAddress::LocalHost};
    FakeDialogs dialogs;
    platform::SettingsStore settings;
    FakeLauncher launcher;
    platform::KeyStateTable keys;
    std::unique_ptr<app::Program> program;
};

// Runs the event loop until done() or ms pass; false on time-out.
bool waitFor(const std::function<bool()> &done, int ms = 5000);
// A TCP port nobody listens on right now.
int freePort();

}  // namespace fakes
