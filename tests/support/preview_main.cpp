// Shows the windows on fakes, with typical values, for a person or a screenshot to look at; no
// link, port or settings of the user's are touched.
//
//   ostrel_preview [main|connected|station|audio] [--seconds N] [--menu] [--message] [--screenshot FILE]
//
// main (the default) is the main window as after a start-up; --menu opens "&Options" and
// --message shows a notice over it. connected is the operator's window as the program itself
// leaves it once linked to a station, station the station's keyed by it. audio is the Mumble and SonoBus
// windows. The windows stay until closed, or N seconds with --seconds; --screenshot writes the main window to
// FILE (PNG) and ends, which works on the offscreen platform too.

#include "app/uievents.h"
#include "fakes/fakes.h"
#include "fakes/programrig.h"
#include "form/audiowindows.h"
#include "form/frmquenlar.h"
#include "gui/lampwidget.h"
#include "gui/mainwindow.h"
#include "gui/mumblewindow.h"
#include "gui/qtdialogs.h"
#include "gui/sonobuswindow.h"
#include "link/framing.h"
#include "link/linkecho.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const QString kResources = QStringLiteral(OSTREL_SOURCE_DIR "/resources");

// Tells what the window hands to the program, as it comes.
class PrintedEvents : public app::UiEvents {
public:
    void menuItemClicked(const form::MenuItem &item) override { say("menu " + item.name()); }
    void buttonClicked(const form::Button &button) override { say("click " + button.name()); }
    void pttMouseDown() override { say(QStringLiteral("pttDown")); }
    void pttMouseUp() override { say(QStringLiteral("pttUp")); }
    void spaceKeyDown() override { say(QStringLiteral("spaceDown")); }
    void spaceKeyUp() override { say(QStringLiteral("spaceUp")); }
    void windowActivated() override { say(QStringLiteral("activated")); }
    void windowClosing() override { say(QStringLiteral("closing")); }

private:
    static void say(const QString &what)
    {
        std::printf("event: %s\n", qPrintable(what));
        std::fflush(stdout);
    }
};

struct Options {
    bool audio = false;
    bool connected = false;
    bool station = false;
    int seconds = 0;
    bool menu = false;
    bool message = false;
    QString screenshot;
};

// Once the window has been laid out and painted, writes it to the file and ends the preview.
void takeScreenshot(QApplication &app, QWidget &window, const QString &file)
{
    QTimer::singleShot(300, &window, [&app, &window, file] {
        if (!window.grab().save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            app.exit(1);
            return;
        }
        std::printf("wrote %s\n", qPrintable(file));
        app.exit(0);
    });
}

bool parse(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "main") == 0)
            options.audio = false;
        else if (std::strcmp(arg, "audio") == 0)
            options.audio = true;
        else if (std::strcmp(arg, "connected") == 0)
            options.connected = true;
        else if (std::strcmp(arg, "station") == 0)
            options.connected = options.station = true;
        else if (std::strcmp(arg, "--screenshot") == 0 && i + 1 < argc)
            options.screenshot = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(arg, "--menu") == 0)
            options.menu = true;
        else if (std::strcmp(arg, "--message") == 0)
            options.message = true;
        else if (std::strcmp(arg, "--seconds") == 0 && i + 1 < argc)
            options.seconds = std::atoi(argv[++i]);
        else
            return false;
    }
    return options.seconds >= 0;
}

int showMainWindow(QApplication &app, const Options &options)
{
    using namespace form::colour;
    fakes::Rig rig;
    form::frmQuenlar form{rig.environment()};
    PrintedEvents events;
    gui::MainWindow window(form, events);
    QObject::connect(&window, &gui::MainWindow::closed, &app, &QApplication::quit);

    form.window.setKeyPreview(true);
    form.window.setCaption(QStringLiteral("Ostrel - Operator"));
    form.window.setIconFile(kResources + QStringLiteral("/Ostrel1.ico"));
    form.window.Move(300, 300);
    form.lblIP.setText(QStringLiteral("This PC local IP: 192.168.100.200"));
    form.lblHost.setText(QStringLiteral("This PC host name: shack-pc"));
    form.setStatus(QStringLiteral("winsock closed"));
    form.txtVFOA.setText(QStringLiteral("014074.00"));
    form.txtVFOB.setText(QStringLiteral("007100.00"));
    for (form::Lamp *lamp : {&form.shpDSR, &form.shpVFOEnabled, &form.shpUSB, &form.shpHB})
        lamp->setFillColor(kGreen);
    form.shpPort1.setFillColor(kYellow);
    form.shpSplit.setFillColor(kRed);
    for (form::Lamp *lamp : {&form.shpDTR, &form.shpFSEnabled, &form.shpPTT, &form.shpLSB, &form.shpCW,
                             &form.shpFM, &form.shpAM, &form.shpData})
        lamp->setFillStyle(form::Lamp::kTransparent);
    for (form::MenuItem *item : {&form.mnuClient, &form.mnuNetClient, &form.mnuTCPPort1, &form.mnuFSEnabled,
                                 &form.mnuDTRPTT, &form.mnuVFOEnabled, &form.mnuPoll, &form.mnuMumbleAudio})
        item->setChecked(true);
    form.mnuPortsCom[0]->setToolTip(QStringLiteral("/dev/ttyS0"));

    window.show();
    window.activateWindow();
    form.window.setFocus(QStringLiteral("cmdPTT"));
    if (!options.screenshot.isEmpty())
        takeScreenshot(app, window, options.screenshot);
    if (options.menu)
        QTimer::singleShot(500, &window,
                           [&window] { window.menuBar()->setActiveAction(window.menuBar()->actions()[4]); });
    gui::QtDialogs dialogs;
    dialogs.setParentWindow(&window);
    if (options.message)
        QTimer::singleShot(500, &window, [&dialogs] {
            dialogs.message(QStringLiteral("VB6 runtime error (form load): 13 - Type mismatch"),
                            QStringLiteral("Ostrel"), platform::Dialogs::Icon::Information);
        });
    return app.exec();
}

// Every lamp, field and text here is set by the program's own handlers, on fakes. The operator,
// its footswitch and CAT ports open, has connected over the authenticated link and polled the
// radio; the station, listening with its PTT and CAT ports open, has taken that operator's
// connection and keys the radio on its "PTTON".
int showConnected(QApplication &app, const Options &options)
{
    const bool station = options.station;
    fakes::ProgramRig rig{{"mode", station ? "1" : "0"},
                          {"netmode", station ? "1" : "0"},
                          {"host", "station.example.net"},
                          {"securelink", "1"},
                          {"FSEnabled", "1"},
                          {"com port", "1"},
                          {"VFOEnabled", "1"},
                          {"vfoport", "2"},
                          {"poll", station ? "0" : "1"}};
    form::frmQuenlar &form = rig.form();
    gui::MainWindow window(form, rig.program());
    QObject::connect(&window, &gui::MainWindow::closed, &app, &QApplication::quit);
    new gui::MumbleWindow(form.audioWindows().mumbleObject(), rig.program().audio(), &window);
    new gui::SonobusWindow(form.audioWindows().sonobusObject(), rig.program().audio(), &window);

    if (station) {
        rig.program().linkControl().cmdListen_Click();
        rig.socket.peerConnects(1, QStringLiteral("203.0.113.7"), 50122);
    } else {
        rig.program().linkControl().connectTo(QStringLiteral("station.example.net"), 9877);
        rig.socket.connected();
    }
    rig.socket.peerSends(link::frame(form.hbmsg));
    rig.clock.advance(link::LinkEcho::kFirstMs + 42);
    rig.socket.peerSends(link::frame(QStringLiteral("echo!1")));
    // The radio on 20 m USB, VFO B on 40 m, no split: the K3's "IF" and "FB" answers.
    if (station) {
        rig.socket.peerSends(link::frame(QStringLiteral("PTTON")));
        rig.vfo.receive(QStringLiteral("IF00014195000     +000000 0012000001 ;FB00007150000;"));
    } else {
        rig.socket.peerSends(
            link::frame(QStringLiteral("IF00014195000     +000000 0002000001 ;FB00007150000;")));
    }
    rig.program().statusFields().refresh();
    form.window.Move(300, 300);

    window.show();
    window.activateWindow();
    if (!options.screenshot.isEmpty())
        takeScreenshot(app, window, options.screenshot);
    return app.exec();
}

int showAudioWindows(QApplication &app)
{
    fakes::ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
    form::frmConfig_Audio &mumble = rig.form().audioWindows().mumbleObject();
    form::frmConfig_Sonobus &sonobus = rig.form().audioWindows().sonobusObject();
    gui::MumbleWindow mumbleWindow(mumble, rig.program().audio());
    gui::SonobusWindow sonobusWindow(sonobus, rig.program().audio());

    mumble.txtServer.setText(QStringLiteral("voice.example.org"));
    mumble.txtUser.setText(QStringLiteral("DL1ABC"));
    sonobus.txtLocation.setText(QStringLiteral("/usr/bin/sonobus"));
    mumbleWindow.move(40, 40);
    sonobusWindow.move(40, 340);
    sonobus.window.setVisible(true);
    mumble.window.setVisible(true);
    mumble.window.setFocus(QStringLiteral("txtUser"));
    app.setQuitOnLastWindowClosed(true);
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [main|connected|station|audio] [--seconds N] [--menu] [--message] "
                     "[--screenshot FILE]\n",
                     argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    if (options.seconds > 0)
        QTimer::singleShot(options.seconds * 1000, &app, &QApplication::quit);
    if (options.audio)
        return showAudioWindows(app);
    return options.connected ? showConnected(app, options) : showMainWindow(app, options);
}
