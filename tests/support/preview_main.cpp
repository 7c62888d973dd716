// Shows the windows on fakes, with typical values, for a person or a screenshot to look at; no
// link, port or settings of the user's are touched.
//
//   ostrel_preview [main|audio] [--seconds N] [--menu] [--message]
//
// main (the default) is the main window as after a start-up; --menu opens "&Options" and
// --message shows a notice over it. audio is the Mumble and SonoBus windows. The windows stay
// until closed, or N seconds with --seconds.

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
    int seconds = 0;
    bool menu = false;
    bool message = false;
};

bool parse(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "main") == 0)
            options.audio = false;
        else if (std::strcmp(arg, "audio") == 0)
            options.audio = true;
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
        std::fprintf(stderr, "usage: %s [main|audio] [--seconds N] [--menu] [--message]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    if (options.seconds > 0)
        QTimer::singleShot(options.seconds * 1000, &app, &QApplication::quit);
    return options.audio ? showAudioWindows(app) : showMainWindow(app, options);
}
