#include "app/commandline.h"
#include "app/program.h"
#include "gui/mainwindow.h"
#include "gui/mumblewindow.h"
#include "gui/qtdialogs.h"
#include "gui/sonobuswindow.h"
#include "platform/headlessdialogs.h"
#include "platform/launcher.h"
#include "platform/portmap.h"
#include "platform/programcommand.h"
#include "platform/qt/inotifydevicewatch.h"
#include "platform/qt/processsignals.h"
#include "platform/qt/qtclock.h"
#include "platform/qt/qtdatagramsocket.h"
#include "platform/qt/qtlineserver.h"
#include "platform/qt/qtserialport.h"
#include "platform/qt/qtsocket.h"
#include "platform/qt/systemkeystate.h"
#include "platform/settingsstore.h"
#include "platform/terminal.h"

#include <QApplication>
#include <QFile>
#include <QHostAddress>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

int runCommand(const app::CommandLine &cmd)
{
    app::CommandInput input;
    if (cmd.error.isEmpty() && (cmd.is("seal") || cmd.is("open"))) {
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly))
            input.standardInput = in.readAll();
    }
    bool typed = false;
    if (cmd.error.isEmpty() && cmd.is("config", "set-key") && cmd.command.size() == 2) {
        const platform::SecretInput secret =
            platform::readSecret(QStringLiteral("Link key: "), QStringLiteral("The same key again: "));
        if (!secret.error.isEmpty()) {
            std::fprintf(stderr, "ostrel: %s: nothing stored\n", qUtf8Printable(secret.error));
            return 1;
        }
        input.standardInput = secret.text;
        typed = secret.fromTerminal;
    }
    if (qEnvironmentVariableIsSet("OSTREL_KEY"))
        input.key = qEnvironmentVariable("OSTREL_KEY");
    input.storeKey = app::storeKeyFromEnvironment();
    const app::CommandResult result = app::runCommand(cmd, input);
    std::fwrite(result.out.constData(), 1, static_cast<size_t>(result.out.size()), stdout);
    // Out first, also where both go to one pipe: the notes on standard error speak of it "above".
    std::fflush(stdout);
    std::fwrite(result.err.constData(), 1, static_cast<size_t>(result.err.size()), stderr);
    if (typed && result.exitCode == 0)
        std::fprintf(stderr, "ostrel: link key stored, sealed; it takes effect at the next start\n");
    // The key as typed is not needed any more: wiped rather than left to the allocator.
    std::fill(input.standardInput.begin(), input.standardInput.end(), '\0');
    return result.exitCode;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const app::CommandLine cmd = app::CommandLine::parse(arguments);
    if (!cmd.command.isEmpty() || !cmd.error.isEmpty()) {
        QCoreApplication core(argc, argv);
        return runCommand(cmd);
    }

    // A station without a screen runs on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    platform::setProgramCommand(
        platform::commandFor(QCoreApplication::applicationFilePath(), qEnvironmentVariable("PATH")));
    // A person reading a terminal needs to know when each line came; the journal adds its own time.
    if (::isatty(STDERR_FILENO) && qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN"))
        qSetMessagePattern(
            QStringLiteral("%{time yyyy-MM-dd hh:mm:ss.zzz} %{if-category}%{category}: %{endif}%{message}"));
    QApplication::setApplicationName(QStringLiteral("Ostrel"));
    QApplication::setApplicationVersion(QStringLiteral(OSTREL_VERSION));
    const QString platformName = QGuiApplication::platformName();
    const bool headless =
        platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal");

    platform::SettingsStore settings(cmd.settingsFile.isEmpty() ? platform::SettingsStore::defaultFilePath()
                                                                : cmd.settingsFile);
    auto portPath = [&settings](int16_t n) { return platform::devicePath(settings, n); };
    platform::QtClock clock;
    platform::QtSerialPort fsPort(portPath);
    platform::QtSerialPort vfoPort(portPath);
    platform::QtSerialPort powerPort(portPath);
    platform::InotifyDeviceWatch deviceWatch;
    // A server listens on every address unless told one (a test keeps it on loopback).
    const QString listenAddress = qEnvironmentVariable("OSTREL_LISTEN_ADDRESS");
    platform::QtSocket socket(listenAddress.isEmpty() ? QHostAddress(QHostAddress::Any)
                                                      : QHostAddress(listenAddress));
    // The keep-alive datagrams go on the link's port number, on the same address.
    platform::QtDatagramSocket datagrams(listenAddress.isEmpty() ? QHostAddress(QHostAddress::Any)
                                                                 : QHostAddress(listenAddress));
    platform::ProcessLauncher launcher;
    platform::SystemKeyState keys;
    platform::HeadlessDialogs headlessDialogs;
    std::unique_ptr<gui::QtDialogs> windowDialogs;
    if (!headless)
        windowDialogs = std::make_unique<gui::QtDialogs>();
    platform::Dialogs &dialogs =
        headless ? static_cast<platform::Dialogs &>(headlessDialogs) : *windowDialogs;

    platform::QtLineServer rigctlServer;
    form::Environment environment{clock,
                                  fsPort,
                                  vfoPort,
                                  socket,
                                  dialogs,
                                  settings,
                                  launcher,
                                  keys,
                                  QCoreApplication::applicationDirPath(),
                                  app::storeKeyFromEnvironment(),
                                  [] { QCoreApplication::exit(0); },
                                  &deviceWatch};
    environment.rigctlServer = &rigctlServer;
    environment.datagrams = &datagrams;
    environment.powerPort = &powerPort;
    environment.serialDevices = [] {
        return platform::presentSerialDevices(platform::systemSerialDevicePlaces());
    };
    app::Program program(std::move(environment));

    gui::MainWindow window(program.form(), program);
    // The two audio windows live as long as the main window, which owns them.
    new gui::MumbleWindow(program.form().audioWindows().mumbleObject(), program.audio(), &window);
    new gui::SonobusWindow(program.form().audioWindows().sonobusObject(), program.audio(), &window);
    if (windowDialogs)
        windowDialogs->setParentWindow(&window);
    // SIGTERM and SIGINT close the window as its close box does; SIGUSR2 wakes the FS port's DSR
    // watch thread.
    platform::installSignalHandlers(&window, [&window] { window.close(); });
    QObject::connect(&window, &gui::MainWindow::closed, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    program.load();
    // Without a screen nobody sees the window: drawing it offscreen at every change of a lamp or
    // text would be most of what a resting station does. It stays hidden; SIGTERM still closes it.
    if (!headless) {
        if (program.form().window.WindowState() == form::WindowModel::Minimized)
            window.showMinimized();
        else
            window.show();
    }
    return QApplication::exec();
}
