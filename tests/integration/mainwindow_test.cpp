/*
 * Integration tests for the Qt main window built from the form model. Each test either changes the
 * model and checks the widgets, or acts on the widgets and checks what reached the recording
 * handlers. The fixture builds its members in order: the Qt application, the fake rig, the form on
 * the rig's environment, the recording handlers, and then the window over the form and handlers.
 * Widgets are found by object names that match the model's member names. Notices from QtDialogs
 * are queued and appear only once the event loop runs. Prompts block in their own modal loop and
 * are answered there by a polling timer.
 */
#include "qtapp.h"
#include "support/eventloop.h"

#include "app/uievents.h"
#include "fakes/fakes.h"
#include "form/frmquenlar.h"
#include "gui/formgeometry.h"
#include "gui/lampwidget.h"
#include "gui/mainwindow.h"
#include "gui/qtdialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using form::colour::kButtonFace;
using form::colour::kGreen;
using form::colour::kRed;
using form::colour::kYellow;

namespace {

using fakes::settle;

// Folder holding the icon files, built by joining a build-time source-directory string literal
// with the subfolder; both icon tests load from it.
const QString kResources = QStringLiteral(OSTREL_SOURCE_DIR "/resources");

// Every call the window makes on the handlers, in order.
class RecordingEvents : public app::UiEvents {
public:
    // Logs the item's name before running the optional hook, so the log entry is there even when
    // the hook changes the model.
    void menuItemClicked(const form::MenuItem &item) override
    {
        log << QStringLiteral("menu ") + item.name();
        // onMenu starts empty, and calling an empty std::function throws bad_function_call, so it
        // is tested first.
        if (onMenu)
            onMenu(item);
    }
    void buttonClicked(const form::Button &button) override
    {
        log << QStringLiteral("click ") + button.name();
    }
    // The PTT, space and window handlers log bare words; tests compare whole logs, so these exact
    // strings must match the expected lists.
    void pttMouseDown() override { log << QStringLiteral("pttDown"); }
    void pttMouseUp() override { log << QStringLiteral("pttUp"); }
    void spaceKeyDown() override { log << QStringLiteral("spaceDown"); }
    void spaceKeyUp() override { log << QStringLiteral("spaceUp"); }
    void windowActivated() override { log << QStringLiteral("activated"); }
    void windowClosing() override { log << QStringLiteral("closing"); }

    // Entries in call order. Tests clear it between cases and compare it as a whole list, so any
    // extra, missing or reordered call fails.
    QStringList log;
    // Optional hook run after logging a menu click; it lets a test act as a real handler would,
    // such as flipping a check mark in the model.
    std::function<void(const form::MenuItem &)> onMenu;
};

// Sends a space key event synchronously to the widget, without the window system, so the handlers
// have run by the time it returns; autoRepeat marks the events a held key produces.
void sendKey(QWidget *to, QEvent::Type type, bool autoRepeat)
{
    QKeyEvent key(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), autoRepeat);
    QCoreApplication::sendEvent(to, &key);
}

// Builds a mouse event at a point in the widget's coordinates and sends it synchronously.
void sendMouse(QWidget *to, QEvent::Type type, Qt::MouseButton button, QPoint at)
{
    // The held-buttons set includes the button only on a press; a release reports no buttons still
    // held.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    // The global position is derived from the local one, so the two agree even for a point far
    // outside the widget.
    QMouseEvent mouse(type, QPointF(at), QPointF(to->mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &mouse);
}

class MainWindowTest : public ::testing::Test {
protected:
    // Finds a child of the window by type and object name. A missing one records a failure naming
    // it but returns null rather than aborting, so callers follow with ASSERT_TRUE before using
    // the pointer.
    template <typename W> W *widget(const QString &name)
    {
        W *w = window->findChild<W *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // Renders the widget with grab() and reads the colour at its centre, so tests compare what a
    // lamp paints rather than what it stores.
    QColor centrePixel(QWidget *w) { return w->grab().toImage().pixelColor(w->rect().center()); }

    // Declared first, so it is constructed before and destroyed after every other member, the
    // window included.
    QtAppFirst qt;
    fakes::Rig rig;
    // Takes the rig's environment, so the rig must be declared, and thus constructed, before it.
    form::frmQuenlar form{rig.environment()};
    RecordingEvents events;
    // Built last, after the form and handlers it is given; as the last member it is also destroyed
    // first, before them.
    std::unique_ptr<gui::MainWindow> window = std::make_unique<gui::MainWindow>(form, events);
};

TEST_F(MainWindowTest, MenuBarHasTheFormsMenusInOrderWithTheirAccessKeys)
{
    // One action per top-level menu, in menu-bar order.
    const QList<QAction *> top = window->menuBar()->actions();
    QStringList captions;
    for (QAction *a : top)
        captions << a->text();
    EXPECT_EQ(captions, (QStringList{"&FS Port", "&VFO Port", "&Network Port", "&Mode", "&Options", "&RTTY",
                                     "A&udio", "Ra&dio", "&Help"}));
    // Each menu opens with its own Alt key.
    QList<QKeySequence> keys;
    // QKeySequence::mnemonic turns the letter after the ampersand into an Alt shortcut; for
    // example, "A&udio" gives Alt+U.
    for (QAction *a : top)
        keys << QKeySequence::mnemonic(a->text());
    EXPECT_EQ(keys,
              (QList<QKeySequence>{QKeySequence("Alt+F"), QKeySequence("Alt+V"), QKeySequence("Alt+N"),
                                   QKeySequence("Alt+M"), QKeySequence("Alt+O"), QKeySequence("Alt+R"),
                                   QKeySequence("Alt+U"), QKeySequence("Alt+D"), QKeySequence("Alt+H")}));

    // The bar must mirror the model's menus one to one, so the indexes used below line up with
    // form.menus.
    ASSERT_EQ(top.size(), int(form.menus.size()));
    for (int m = 0; m < top.size(); ++m) {
        const QList<QAction *> items = top[m]->menu()->actions();
        ASSERT_EQ(items.size(), int(form.menus[m].items.size())) << form.menus[m].name.toStdString();
        for (int i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->text(), form.menus[m].items[i]->caption());
            // Items are never separators and carry no keyboard shortcut; their only key is the
            // mnemonic in the caption.
            EXPECT_FALSE(items[i]->isSeparator());
            EXPECT_TRUE(items[i]->shortcut().isEmpty());
        }
    }
    QStringList options;
    // top[4] is the Options menu, going by the caption order checked above.
    for (QAction *a : top[4]->menu()->actions())
        options << a->text();
    EXPECT_EQ(options, (QStringList{"&Automatically Connect", "&Run Minimized", "&Timeout Timer Value",
                                    "Define TCP Port &1", "Define TCP Port &2", "&FS Enabled", "FS &DTR PTT",
                                    "FS RT&S PTT", "&VFO Enabled", "&Change Encryption Key",
                                    "Authenticated &Link", "&Polling Enabled", "P&olling Timer Value",
                                    "Footswitch &Debounce Value", "&Hamlib Rig Control Server"}));
    // top[3] is Mode; its fourth item checks that a long caption with brackets comes through
    // whole.
    EXPECT_EQ(top[3]->menu()->actions()[3]->text(),
              QStringLiteral("Network S&erver (requires cloud connect or port forwarding)"));
}

TEST_F(MainWindowTest, MenuItemShowsCaptionCheckMarkAndTipOfItsModel)
{
    auto *poll = widget<QAction>("mnuPoll");
    auto *tcp1 = widget<QAction>("mnuTCPPort1");
    auto *com3 = widget<QAction>("mnuPortsCom3");
    ASSERT_TRUE(poll && tcp1 && com3);
    EXPECT_FALSE(poll->isChecked());

    // Setting the model's mark updates the action at once, with no turn of the event loop, because
    // the check follows immediately.
    form.mnuPoll.setChecked(true);
    EXPECT_TRUE(poll->isChecked());
    form.mnuTCPPort1.setCaption(QStringLiteral("TCP Port 10001"));
    EXPECT_EQ(tcp1->text(), QStringLiteral("TCP Port 10001"));
    // mnuPortsCom[2] is the third slot, and its action is named mnuPortsCom3: the array index plus
    // one.
    form.mnuPortsCom[2]->setToolTip(QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(com3->toolTip(), QStringLiteral("/dev/ttyUSB0"));
    // A slot's device stands beside its caption, where a shortcut would.
    form.mnuPortsCom[2]->setDetail(QStringLiteral("/dev/ttyUSB0 (missing)"));
    // The detail follows a tab in the action text, where Qt menus draw a shortcut, while the real
    // shortcut stays empty.
    EXPECT_EQ(com3->text(), QStringLiteral("Com&3\t/dev/ttyUSB0 (missing)"));
    EXPECT_TRUE(com3->shortcut().isEmpty());
    // The action's parent is its menu. QMenu hides tooltips unless told otherwise, so the window
    // must switch them on for that menu.
    auto *fsPorts = qobject_cast<QMenu *>(com3->parent());
    ASSERT_TRUE(fsPorts);
    EXPECT_TRUE(fsPorts->toolTipsVisible());

    form.mnuPoll.setChecked(false);
    EXPECT_FALSE(poll->isChecked());
}

TEST_F(MainWindowTest, ChoosingAMenuItemRunsItsHandlerWhichAloneDecidesTheCheckMark)
{
    auto *poll = widget<QAction>("mnuPoll");
    auto *about = widget<QAction>("mnuHelpAbout");
    ASSERT_TRUE(poll && about);

    // trigger() fires the action as a user's choice would, and the handler logs it.
    about->trigger();
    EXPECT_EQ(events.log, QStringList{"menu mnuHelpAbout"});

    // A handler that leaves the mark alone: Qt's own toggle must not show.
    form.mnuPoll.setChecked(true);
    poll->trigger();
    EXPECT_TRUE(poll->isChecked());

    // A handler that toggles it.
    events.onMenu = [&](const form::MenuItem &item) {
        if (&item == &form.mnuPoll)
            form.mnuPoll.setChecked(!form.mnuPoll.Checked());
    };
    // With the hook, the model flips: the mark goes from checked to unchecked, and the next
    // trigger brings it back.
    poll->trigger();
    EXPECT_FALSE(poll->isChecked());
    poll->trigger();
    EXPECT_TRUE(poll->isChecked());
    // Three triggers of mnuPoll in all, one without the hook and two with it; each reached the
    // handler exactly once.
    EXPECT_EQ(events.log.count(QStringLiteral("menu mnuPoll")), 3);
}

TEST_F(MainWindowTest, ColourNumbersMeanRedGreenBlueBytesOrSystemColours)
{
    // System colours resolve against the window's palette, so the expected values are read from
    // that same palette.
    const QPalette palette = window->palette();
    // The number holds red in its low byte, green in the next and blue in the third: 0x00123456
    // gives red 0x56, green 0x34, blue 0x12. kButtonFace and kWindowBackground instead map to the
    // palette roles Button and Base.
    struct Case {
        uint32_t number;
        QColor expected;
    } cases[] = {
        {kRed, QColor(255, 0, 0)},
        {kGreen, QColor(0, 255, 0)},
        {kYellow, QColor(255, 255, 0)},
        {0x00FF0000, QColor(0, 0, 255)},
        {0x00123456, QColor(0x56, 0x34, 0x12)},
        {kButtonFace, palette.color(QPalette::Button)},
        {form::colour::kWindowBackground, palette.color(QPalette::Base)},
    };
    // std::hex prints a failing number in the same hex form as the cases.
    for (const Case &c : cases)
        EXPECT_EQ(gui::vbColour(c.number, palette), c.expected) << std::hex << c.number;
}

TEST_F(MainWindowTest, LampDrawsItsFillColourOnlyWhileLit)
{
    window->show();
    auto *dsr = widget<gui::LampWidget>("shpDSR");
    auto *usb = widget<gui::LampWidget>("shpUSB");
    ASSERT_TRUE(dsr && usb);
    // The default look, taken before any change; the last step expects a solid kButtonFace lamp to
    // look the same.
    const QColor unlit = centrePixel(dsr);
    form.shpDSR.setFillStyle(form::Lamp::kTransparent);
    // What a transparent lamp paints, whatever its fill colour; the transparent step is compared
    // against it.
    const QColor dark = centrePixel(dsr);

    struct Step {
        uint32_t colour;
        int style;
        QColor shown;
    } steps[] = {
        {kRed, form::Lamp::kSolid, QColor(255, 0, 0)},
        {kGreen, form::Lamp::kSolid, QColor(0, 255, 0)},
        {kGreen, form::Lamp::kTransparent, dark},
        // Off keeps the colour: lit again, it shows green without being told.
        {kGreen, form::Lamp::kSolid, QColor(0, 255, 0)},
        {kYellow, form::Lamp::kSolid, QColor(255, 255, 0)},
        {kButtonFace, form::Lamp::kSolid, unlit},
    };
    // Each step sets the colour and then the style on both lamps, and both must paint the same
    // centre pixel.
    for (const Step &s : steps) {
        form.shpDSR.setFillColor(s.colour);
        form.shpDSR.setFillStyle(s.style);
        form.shpUSB.setFillColor(s.colour);
        form.shpUSB.setFillStyle(s.style);
        EXPECT_EQ(centrePixel(dsr), s.shown) << std::hex << s.colour << " style " << s.style;
        EXPECT_EQ(centrePixel(usb), s.shown) << std::hex << s.colour << " style " << s.style;
    }
    // Guards the transparent step: if the dark look were green, that step could not tell a lit
    // lamp from an unlit one.
    EXPECT_NE(dark, QColor(0, 255, 0));
}

TEST_F(MainWindowTest, LabelsAndFrequencyDisplaysShowTheirModelsText)
{
    auto *status = widget<QLabel>("lblStatus");
    auto *ip = widget<QLabel>("lblIP");
    auto *vfoA = widget<QLineEdit>("txtVFOA");
    auto *vfoB = widget<QLineEdit>("txtVFOB");
    ASSERT_TRUE(status && ip && vfoA && vfoB);
    EXPECT_EQ(ip->text(), QStringLiteral("This PC local IP:"));
    // A new form starts with an empty status line.
    EXPECT_EQ(status->text(), QString());

    form.setStatus(QStringLiteral("winsock closed"));
    EXPECT_EQ(status->text(), QStringLiteral("winsock closed"));
    // Status texts are plain text, never markup.
    form.setStatus(QStringLiteral("<b>port 9877</b>"));
    EXPECT_EQ(status->text(), QStringLiteral("<b>port 9877</b>"));
    // Plain text keeps the angle brackets as characters instead of turning them into bold markup.
    EXPECT_EQ(status->textFormat(), Qt::PlainText);

    form.txtVFOA.setText(QStringLiteral("014074.00"));
    form.txtVFOB.setText(QStringLiteral("007100.00"));
    EXPECT_EQ(vfoA->text(), QStringLiteral("014074.00"));
    EXPECT_EQ(vfoB->text(), QStringLiteral("007100.00"));
    // The frequency boxes are read-only: the model writes them and the user cannot type in them.
    EXPECT_TRUE(vfoA->isReadOnly());
    form.txtVFOA.setText(QString());
    EXPECT_EQ(vfoA->text(), QString());

    // A text too long for its label ends in an ellipsis and shows whole as a tip.
    const QString longHost =
        QStringLiteral("This PC host name: a-very-long-host-name.in-a-deep.sub-domain.example.org");
    form.lblHost.setText(longHost);
    auto *host = widget<QLabel>("lblHost");
    ASSERT_TRUE(host);
    // U+2026 is the single ellipsis character, not three dots.
    EXPECT_TRUE(host->text().endsWith(QChar(0x2026)));
    // The shortened text must actually fit the label's width, measured with the label's own font.
    EXPECT_LE(host->fontMetrics().horizontalAdvance(host->text()), host->width());
    EXPECT_EQ(host->toolTip(), longHost);
    form.lblHost.setText(QStringLiteral("This PC host name: shack-pc"));
    EXPECT_EQ(host->text(), QStringLiteral("This PC host name: shack-pc"));
    // A text that fits clears the tip, so a stale full text does not linger after a long one.
    EXPECT_EQ(host->toolTip(), QString());
}

TEST_F(MainWindowTest, TheStatusBarSitsBelowTheControlsAndDrawsEachFieldWholeOrWithItsTip)
{
    window->show();
    settle();
    QWidget *client = window->centralWidget();
    auto *bar = widget<QWidget>("statusBar");
    auto *link = widget<QLabel>("sbLink");
    auto *rtt = widget<QLabel>("sbRoundTrip");
    auto *risk = widget<QLabel>("sbKeyRisk");
    auto *rigctl = widget<QLabel>("sbRigctl");
    ASSERT_TRUE(bar && link && rtt && risk && rigctl);
    // The client area keeps its fixed pixel size; the status bar takes room below it rather than
    // squeezing the controls.
    EXPECT_EQ(client->size(), QSize(434, 233)) << "the controls keep their layout";
    // The bar's top row is not above the client's last row, so the bar sits beneath the controls.
    EXPECT_GE(bar->geometry().top(), client->geometry().bottom());

    // show() takes the field text and a tip; the third argument, used further down, turns on the
    // bold red warning look.
    form.statusBar.link.show(QStringLiteral("Link: connected to 192.168.100.200:9877, authenticated"),
                             QStringLiteral("both ends proved the key"));
    form.statusBar.roundTrip.show(QStringLiteral("RTT 12 ms"));
    form.statusBar.rigctl.show(QStringLiteral("Rig control 127.0.0.1:4532: 2 clients"));
    settle();
    EXPECT_EQ(link->text(), form.statusBar.link.text());
    EXPECT_EQ(link->toolTip(), QStringLiteral("both ends proved the key"));
    EXPECT_EQ(rtt->text(), QStringLiteral("RTT 12 ms"));
    EXPECT_EQ(rigctl->text(), form.statusBar.rigctl.text());
    EXPECT_LE(link->geometry().right(), rtt->geometry().left()) << "side by side, not over each other";

    // Too long for its room: cut with "…", and whole in the tip.
    const QString longText = QStringLiteral("Link: connected to a-very-long-host-name.in-a-deep.sub-domain."
                                            "example.org:9877, seed format: the link key differs");
    form.statusBar.link.show(longText, QStringLiteral("why"), true);
    settle();
    EXPECT_TRUE(link->text().endsWith(QChar(0x2026)));
    // When the text is cut, the tip holds the whole text, a blank line, and then the given tip.
    EXPECT_EQ(link->toolTip(), longText + QStringLiteral("\n\nwhy"));
    EXPECT_TRUE(link->font().bold());
    // A red channel above 150 in the text colour, together with bold, is how the warning flag
    // shows.
    EXPECT_GT(link->palette().color(QPalette::WindowText).red(), 150);

    form.statusBar.keyRisk.show(QStringLiteral("RISK: default link key"), QStringLiteral("advice"), true);
    settle();
    EXPECT_EQ(risk->text(), QStringLiteral("RISK: default link key"));
    // clear() empties the field and drops the warning look, so bold goes off too.
    form.statusBar.keyRisk.clear();
    settle();
    EXPECT_EQ(risk->text(), QString());
    EXPECT_FALSE(risk->font().bold());
}

TEST_F(MainWindowTest, TheStatusLineKeepsItsWholeTextAndTimeOneHoverAway)
{
    auto *status = widget<QLabel>("lblStatus");
    ASSERT_TRUE(status);
    const QString text =
        QStringLiteral("link lost: connection refused by station.example.org:9877; connecting "
                       "again in 2 s (try 3)");
    form.setStatus(text);
    EXPECT_TRUE(status->text().endsWith(QChar(0x2026)));
    // The tip begins with a clock time in hh:mm:ss form followed by two spaces, then the full
    // status text.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  ")).match(status->toolTip()).hasMatch())
        << status->toolTip().toStdString();
    EXPECT_TRUE(status->toolTip().endsWith(text));
    form.setStatus(QStringLiteral("ok"));
    // Each new status replaces the tip, with the same time prefix and two spaces before the text.
    EXPECT_TRUE(status->toolTip().endsWith(QStringLiteral("  ok")));
}

TEST_F(MainWindowTest, WindowFollowsTitleIconPositionStateAndFocusOfItsModel)
{
    // A new form's caption is the form name with a trailing space.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quenlar "));
    form.window.setCaption(QStringLiteral("Ostrel - Operator"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ostrel - Operator"));

    form.window.setIconFile(kResources + QStringLiteral("/Ostrel1.ico"));
    // Kept so that later failed loads can be checked against the same icon by cache key.
    const QIcon receiving = window->windowIcon();
    EXPECT_FALSE(receiving.availableSizes().isEmpty());
    // A missing file or one holding no picture leaves the icon as it was.
    form.window.setIconFile(kResources + QStringLiteral("/missing.ico"));
    // An equal cache key means the window still holds the very same icon, not just one that looks
    // alike.
    EXPECT_EQ(window->windowIcon().cacheKey(), receiving.cacheKey());
    // A path in the rig's program folder rather than the resources folder must also leave the icon
    // unchanged.
    form.window.setIconFile(QDir(rig.programFolder).filePath(QStringLiteral("Ostrel.ico")));
    EXPECT_EQ(window->windowIcon().cacheKey(), receiving.cacheKey());

    // The model works in twips, at 15 per pixel here: 1500 and 3000 become 100 and 200 pixels.
    form.window.Move(1500, 3000);
    EXPECT_EQ(window->pos(), QPoint(100, 200));

    window->show();
    settle();
    // setFocus names a control by its object name.
    form.window.setFocus(QStringLiteral("cmdConnect"));
    EXPECT_EQ(window->focusWidget(), widget<QPushButton>("cmdConnect"));
    form.window.setFocus(QStringLiteral("cmdPTT"));
    EXPECT_EQ(window->focusWidget(), widget<QPushButton>("cmdPTT"));
    // The same request again takes the focus back after the user moved it.
    widget<QPushButton>("cmdExit")->setFocus();
    form.window.setFocus(QStringLiteral("cmdPTT"));
    EXPECT_EQ(window->focusWidget(), widget<QPushButton>("cmdPTT"));
    // Other changes of the window leave the focus where it is.
    widget<QPushButton>("cmdExit")->setFocus();
    form.window.setCaption(QStringLiteral("Ostrel - Station"));
    EXPECT_EQ(window->focusWidget(), widget<QPushButton>("cmdExit"));

    form.window.setWindowState(form::WindowModel::Minimized);
    // windowState is a set of flags, so the minimised bit is tested with &.
    EXPECT_TRUE(window->windowState() & Qt::WindowMinimized);
    form.window.setWindowState(form::WindowModel::Normal);
    EXPECT_FALSE(window->windowState() & Qt::WindowMinimized);
}

TEST_F(MainWindowTest, UsersMoveIsReportedInTwipsWithoutMovingBack)
{
    window->show();
    settle();
    // A move of 30, 40 pixels reaches the model as 450 and 600 twips, at 15 per pixel, and the
    // model must not push the window back.
    window->move(30, 40);
    settle();
    EXPECT_FLOAT_EQ(form.window.Left(), 450.0f);
    EXPECT_FLOAT_EQ(form.window.Top(), 600.0f);
    EXPECT_EQ(window->pos(), QPoint(30, 40));
}

TEST_F(MainWindowTest, ActivationAndCloseBoxReachTheirHandlers)
{
    window->show();
    QEvent activate(QEvent::WindowActivate);
    // Sending WindowActivate directly reaches the handler without relying on the window system to
    // focus the window.
    QCoreApplication::sendEvent(window.get(), &activate);
    EXPECT_EQ(events.log, QStringList{"activated"});
    // close() returns true, so the closing handler did not refuse, and the window ends up hidden.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(events.log, (QStringList{"activated", "closing"}));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, ButtonsClickTheirHandlers)
{
    // cmdPTT is skipped here because it reports press and release instead of clicks; it is tested
    // on its own below.
    for (const form::Button *button : form.buttons()) {
        if (button == &form.cmdPTT)
            continue;
        events.log.clear();
        auto *b = widget<QPushButton>(button->name());
        ASSERT_TRUE(b);
        // click() emits the button's clicked signal, as a full press and release would.
        b->click();
        EXPECT_EQ(events.log, QStringList{QStringLiteral("click ") + button->name()});
        // The caption may wrap onto two lines but keeps its words and access key.
        EXPECT_EQ(b->text().replace(QLatin1Char('\n'), QLatin1Char(' ')), button->caption());
    }
}

TEST_F(MainWindowTest, PttButtonReportsPressAndReleaseOfAnyMouseButtonAndNeverClicks)
{
    window->show();
    auto *ptt = widget<QPushButton>("cmdPTT");
    ASSERT_TRUE(ptt);
    // Left, right and middle buttons all count, although a plain QPushButton answers only the
    // left.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        events.log.clear();
        sendMouse(ptt, QEvent::MouseButtonPress, button, ptt->rect().center());
        EXPECT_EQ(events.log, QStringList{"pttDown"});
        // isDown shows the pressed look while the mouse button is held.
        EXPECT_TRUE(ptt->isDown());
        // Released far outside the button: still a release.
        sendMouse(ptt, QEvent::MouseButtonRelease, button, QPoint(-200, -200));
        EXPECT_EQ(events.log, (QStringList{"pttDown", "pttUp"}));
        EXPECT_FALSE(ptt->isDown());
    }
    // Its access key and a keyboard click do nothing either.
    events.log.clear();
    ptt->click();
    // Neither a click nor pttDown or pttUp was logged.
    EXPECT_TRUE(events.log.isEmpty());
}

TEST_F(MainWindowTest, SpacebarWithKeyPreviewKeysOnceAndDoesNotPressTheFocusedButton)
{
    // With key preview on, the window sees keys before the focused control, and the space key then
    // reaches only the space handlers.
    form.window.setKeyPreview(true);
    window->show();
    settle();
    for (const char *name : {"cmdConnect", "cmdPTT"}) {
        events.log.clear();
        auto *button = widget<QPushButton>(name);
        ASSERT_TRUE(button);
        button->setFocus();
        sendKey(button, QEvent::KeyPress, false);
        // The focused button must not look pressed, which shows the key was taken before the
        // button handled it.
        EXPECT_FALSE(button->isDown());
        // A held key: the system repeats it as release and press pairs.
        for (int i = 0; i < 3; ++i) {
            sendKey(button, QEvent::KeyRelease, true);
            // The repeats are auto-repeat events, so the three pairs add nothing: only one
            // spaceDown and one spaceUp may reach the log.
            sendKey(button, QEvent::KeyPress, true);
        }
        sendKey(button, QEvent::KeyRelease, false);
        settle();
        EXPECT_EQ(events.log, (QStringList{"spaceDown", "spaceUp"})) << name;
    }
    // The window itself with nothing focused.
    events.log.clear();
    sendKey(window.get(), QEvent::KeyPress, false);
    sendKey(window.get(), QEvent::KeyRelease, false);
    EXPECT_EQ(events.log, (QStringList{"spaceDown", "spaceUp"}));

    // Focus lost while the key is held: its release would go to another window.
    events.log.clear();
    sendKey(window.get(), QEvent::KeyPress, false);
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(window.get(), &deactivate);
    sendKey(window.get(), QEvent::KeyRelease, false);
    // Whether it is reported on deactivation or on the late release, exactly one spaceUp follows
    // the one spaceDown.
    EXPECT_EQ(events.log, (QStringList{"spaceDown", "spaceUp"}));
}

TEST_F(MainWindowTest, SpacebarIsLeftAloneWithoutKeyPreviewAndInOtherWindows)
{
    auto *connect = widget<QPushButton>("cmdConnect");
    ASSERT_TRUE(connect);
    window->show();
    sendKey(connect, QEvent::KeyPress, false);
    sendKey(connect, QEvent::KeyRelease, false);
    // With preview off, a space sent to the button presses and releases it like any Qt button, so
    // the ordinary click handler runs.
    EXPECT_EQ(events.log, QStringList{"click cmdConnect"});

    form.window.setKeyPreview(true);
    events.log.clear();
    QLineEdit elsewhere; // a prompt's text field, say
    elsewhere.show();
    // Preview covers only this window: a key sent to another top-level widget reaches that widget
    // and types the space.
    sendKey(&elsewhere, QEvent::KeyPress, false);
    sendKey(&elsewhere, QEvent::KeyRelease, false);
    EXPECT_TRUE(events.log.isEmpty());
    EXPECT_EQ(elsewhere.text(), QStringLiteral(" "));

    form.window.setKeyPreview(false);
    sendKey(connect, QEvent::KeyPress, false);
    sendKey(connect, QEvent::KeyRelease, false);
    EXPECT_EQ(events.log, QStringList{"click cmdConnect"});
}

TEST_F(MainWindowTest, EveryControlFitsItsTextAndNoneOverlaps)
{
    window->show();
    // The widest text the frequency box must hold; filling the box with it gives the width check
    // below a real case.
    form.txtVFOA.setText(QString::fromLatin1(gui::FormGeometry::kWidestFrequency));
    form.lblIP.setText(QStringLiteral("This PC local IP: 192.168.100.200"));
    QWidget *client = window->centralWidget();
    EXPECT_EQ(client->size(), QSize(434, 233));

    // The layout is measured for a font with Arial's metrics, which the program installs with.
    const QString family = QFontInfo(client->font()).family();
    EXPECT_TRUE(family == QLatin1String("Liberation Sans") || family == QLatin1String("Arial"))
        << family.toStdString() << ": install fonts-liberation2";

    struct Box {
        QString name;
        QRect area;
    };
    std::vector<Box> boxes;
    // Direct children only, so the parts inside a control are not counted as boxes of their own.
    for (QWidget *w : client->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        QRect area = w->geometry();
        // circleRect is in the lamp's own coordinates, so it is shifted by the widget's position
        // into the client's coordinates.
        if (auto *lamp = qobject_cast<gui::LampWidget *>(w))
            area = lamp->circleRect().translated(w->pos());
        EXPECT_TRUE(client->rect().contains(area)) << w->objectName().toStdString();
        boxes.push_back({w->objectName(), area});

        if (auto *label = qobject_cast<QLabel *>(w)) {
            const QSize text = label->fontMetrics().size(0, label->text());
            EXPECT_LE(text.width(), label->width()) << w->objectName().toStdString();
            EXPECT_LE(text.height(), label->height()) << w->objectName().toStdString();
            // No label may be cut to an ellipsis at the sizes used here.
            EXPECT_FALSE(label->text().endsWith(QChar(0x2026))) << w->objectName().toStdString();
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            // buttonTextRoom gives the part of a button's rectangle that is left for text. The
            // caption, measured with its mnemonic ampersand hidden, must fit inside it.
            const QRect room = gui::FormGeometry::buttonTextRoom(button->geometry());
            const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
            EXPECT_LE(text.width(), room.width()) << w->objectName().toStdString();
            EXPECT_LE(text.height(), room.height()) << w->objectName().toStdString();
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            // The text must fit with eight pixels to spare.
            EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()), edit->width() - 8);
        }
    }
    // The extra two are the two frequency boxes, so any stray child widget changes the count and
    // fails.
    EXPECT_EQ(boxes.size(), form.buttons().size() + form.labels().size() + 2 + form.lamps().size());
    // Each pair is checked once, because j starts after i: n boxes give n(n-1)/2 checks.
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(boxes[i].area.intersects(boxes[j].area))
                << boxes[i].name.toStdString() << " overlaps " << boxes[j].name.toStdString();

    // Every menu title is in view, none behind the bar's overflow button.
    QMenuBar *bar = window->menuBar();
    // A size hint wider than the bar would mean some titles cannot all fit.
    EXPECT_LE(bar->sizeHint().width(), bar->width());
    for (QAction *a : bar->actions())
        EXPECT_LE(bar->actionGeometry(a).right(), bar->width()) << a->text().toStdString();
    // qt_menubar_ext_button is Qt's internal name for the overflow button; it may not exist at all
    // when nothing overflows.
    auto *overflow = bar->findChild<QWidget *>(QStringLiteral("qt_menubar_ext_button"));
    EXPECT_TRUE(overflow == nullptr || !overflow->isVisible());
}

// The notices on screen, with the given text if one is given.
QList<QMessageBox *> openBoxes(const QString &text = QString())
{
    // Only visible top-level boxes count. An empty filter matches any box, so a box whose text is
    // empty can only be found without a filter.
    QList<QMessageBox *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            if (text.isEmpty() || box->text() == text)
                boxes << box;
    return boxes;
}

// Every notice box there is, on screen or not.
QList<QMessageBox *> anyBoxes()
{
    QList<QMessageBox *> boxes;
    // allWidgets includes hidden widgets and widgets not yet shown, so this finds a box even
    // before it appears.
    for (QWidget *w : QApplication::allWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w))
            boxes << box;
    return boxes;
}

TEST_F(MainWindowTest, ACriticalNoticeIsOneBoxPerTitleShowingTheNewestWord)
{
    window->show();
    gui::QtDialogs dialogs;
    dialogs.setParentWindow(window.get());
    // The same title and critical icon each time; only the number in the text changes.
    const auto pttError = [&](int n) {
        dialogs.message(QStringLiteral("release refused, try %1").arg(n), QStringLiteral("PTT Error"),
                        platform::Dialogs::Icon::Critical);
    };
    // A far end repeating its word a hundred times in one arrival: one box, the last word in it.
    for (int n = 1; n <= 100; ++n)
        pttError(n);
    // No box exists yet: each message call only queued its notice.
    EXPECT_TRUE(anyBoxes().isEmpty()) << "a box was made inside the handler";
    // Running the queued work opens a single box holding the newest text, number 100.
    QCoreApplication::processEvents();
    ASSERT_EQ(openBoxes().size(), 1);
    QMessageBox *box = openBoxes().front();
    EXPECT_EQ(box->text(), QStringLiteral("release refused, try 100"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);

    // While it is on screen a newer word replaces the text; another title has a box of its own.
    pttError(101);
    dialogs.message(QStringLiteral("other"), QStringLiteral("Port Error"), platform::Dialogs::Icon::Critical);
    QCoreApplication::processEvents();
    EXPECT_EQ(openBoxes().size(), 2);
    EXPECT_EQ(box->text(), QStringLiteral("release refused, try 101"));

    // Closed, the next one opens again.
    box->accept();
    // Posted deferred deletions are flushed so that a box queued for deletion by its close is gone
    // before the next notice.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pttError(102);
    QCoreApplication::processEvents();
    ASSERT_EQ(openBoxes(QStringLiteral("release refused, try 102")).size(), 1);
    // Closes every remaining box so none is left for the next test.
    for (QMessageBox *open : openBoxes())
        open->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(MainWindowTest, ANoticeOpensFromTheLoopAndIsNotStackedWhileTheSameOneIsOnScreen)
{
    window->show();
    gui::QtDialogs dialogs;
    dialogs.setParentWindow(window.get());
    const QString ptt = QStringLiteral("Cannot PTTON until connected to station.");
    const QString report = QStringLiteral("VB6 runtime error (form load): 13 - Type mismatch");
    auto pttError = [&] {
        dialogs.message(ptt, QStringLiteral("PTTON Error"), platform::Dialogs::Icon::None);
    };

    // One handler reports the same notice twice and another one: it returns before any box exists.
    pttError();
    pttError();
    dialogs.message(report, QStringLiteral("Ostrel"), platform::Dialogs::Icon::Information);
    EXPECT_TRUE(anyBoxes().isEmpty()) << "a box was made inside the handler";
    QCoreApplication::processEvents();
    ASSERT_EQ(openBoxes().size(), 2);
    ASSERT_EQ(openBoxes(ptt).size(), 1);
    QMessageBox *first = openBoxes(ptt).front();
    // Window-modal: the box blocks only the main window it belongs to, not other top-level
    // windows.
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_EQ(first->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("PTTON Error"));
    ASSERT_EQ(openBoxes(report).size(), 1);
    EXPECT_EQ(openBoxes(report).front()->icon(), QMessageBox::Information);

    // While it is on screen, the same notice is not stacked.
    pttError();
    QCoreApplication::processEvents();
    EXPECT_EQ(openBoxes(ptt).size(), 1);

    // Once it is closed, the same notice shows again, from the loop.
    first->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After the first box closes, only the report box is left.
    EXPECT_EQ(openBoxes().size(), 1);
    pttError();
    // Still one: the new notice waits for the loop, as before.
    EXPECT_EQ(openBoxes().size(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(openBoxes().size(), 2);
    for (QMessageBox *box : openBoxes())
        box->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Dialogs gone before the loop came back open nothing.
    {
        gui::QtDialogs gone;
        gone.setParentWindow(window.get());
        gone.message(ptt, QStringLiteral("PTTON Error"), platform::Dialogs::Icon::None);
    }
    QCoreApplication::processEvents();
    // anyBoxes counts hidden boxes too, so not even an unshown box was made.
    EXPECT_TRUE(anyBoxes().isEmpty());
}

// Answers the next input prompt from inside its modal loop; after five seconds it closes any
// modal dialog instead, so the test cannot hang.
class PromptAnswerer {
public:
    // Every 20 ms, looks for a visible input dialog among the top-level widgets; on finding one it
    // stops polling and hands the dialog to answer, once.
    explicit PromptAnswerer(std::function<void(QInputDialog *)> answer)
    {
        // The captured this stays valid because the timer is a member: it stops firing when the
        // answerer is destroyed.
        QObject::connect(&m_poll, &QTimer::timeout, [this, answer] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *prompt = qobject_cast<QInputDialog *>(w); prompt && prompt->isVisible()) {
                    m_poll.stop();
                    answer(prompt);
                    return;
                }
            // 250 tries at 20 ms make the five seconds; after that any modal dialog is closed, so
            // the blocked call returns.
            if (++m_tries > 250) {
                m_poll.stop();
                if (QWidget *modal = QApplication::activeModalWidget())
                    modal->close();
            }
        });
        // The timer fires only while an event loop runs, which is the prompt's own modal loop
        // opened by the dialogs call that follows.
        m_poll.start(20);
    }

private:
    QTimer m_poll;
    // Number of polls made without finding a prompt.
    int m_tries = 0;
};

TEST_F(MainWindowTest, PromptReturnsTheAnswerOrNothingOnCancel)
{
    gui::QtDialogs dialogs;
    dialogs.setParentWindow(window.get());
    QString asked, title, offered;
    // Set up before the call, because the call blocks in the prompt's loop until the prompt is
    // answered.
    PromptAnswerer answer([&](QInputDialog *prompt) {
        asked = prompt->labelText();
        title = prompt->windowTitle();
        offered = prompt->textValue();
        prompt->setTextValue(QStringLiteral("ham.example.org"));
        prompt->accept();
    });
    EXPECT_EQ(dialogs.input(QStringLiteral("Enter the IP address or host name to connect to:"),
                            QStringLiteral("Ostrel"), QStringLiteral("old.example.org")),
              QStringLiteral("ham.example.org"));
    EXPECT_EQ(asked, QStringLiteral("Enter the IP address or host name to connect to:"));
    EXPECT_EQ(title, QStringLiteral("Ostrel"));
    EXPECT_EQ(offered, QStringLiteral("old.example.org"));

    // A second answerer for the next prompt; the first one stopped itself after answering.
    PromptAnswerer cancel([](QInputDialog *prompt) { prompt->reject(); });
    // Cancelling returns an empty string rather than the offered text.
    EXPECT_EQ(
        dialogs.input(QStringLiteral("Timeout in ms"), QStringLiteral("Ostrel"), QStringLiteral("30000")),
        QString());
}

TEST_F(MainWindowTest, ASecretIsTypedUnseenAndCancelIsToldFromAnEmptyAnswer)
{
    gui::QtDialogs dialogs;
    dialogs.setParentWindow(window.get());
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    bool promptSelectable = false;
    PromptAnswerer answer([&](QInputDialog *prompt) {
        echo = prompt->textEchoMode();
        // The prompt's own label, found among the dialog's labels by its text, must allow
        // selecting with the mouse.
        for (QLabel *label : prompt->findChildren<QLabel *>())
            promptSelectable |= label->text() == prompt->labelText() &&
                                (label->textInteractionFlags() & Qt::TextSelectableByMouse);
        prompt->setTextValue(QStringLiteral("a phrase of several words"));
        prompt->accept();
    });
    EXPECT_EQ(dialogs.secret(QStringLiteral("Enter a new encryption key."), QStringLiteral("Ostrel")),
              std::optional<QString>(QStringLiteral("a phrase of several words")));
    EXPECT_EQ(echo, QLineEdit::Password);
    EXPECT_TRUE(promptSelectable) << "a key offered in the prompt can be copied";

    PromptAnswerer empty([](QInputDialog *prompt) { prompt->accept(); });
    // Accepting with nothing typed gives an empty string held in the optional, while cancelling
    // gives no value at all.
    EXPECT_EQ(dialogs.secret(QStringLiteral("Again"), QStringLiteral("Ostrel")),
              std::optional<QString>(QString()));
    PromptAnswerer cancel([](QInputDialog *prompt) { prompt->reject(); });
    EXPECT_EQ(dialogs.secret(QStringLiteral("Again"), QStringLiteral("Ostrel")), std::nullopt);
}

TEST_F(MainWindowTest, AChoiceOffersItsItemsFromTheCurrentOneAndReturnsTheIndexChosen)
{
    gui::QtDialogs dialogs;
    dialogs.setParentWindow(window.get());
    const QStringList items{"/dev/serial/by-id/usb-FTDI_A (ttyUSB0): FTDI", "/dev/ttyS0", "/dev/ttyS1"};
    QStringList offered;
    QString first;
    PromptAnswerer answer([&](QInputDialog *prompt) {
        offered = prompt->comboBoxItems();
        first = prompt->textValue();
        prompt->setTextValue(items[2]);
        prompt->accept();
    });
    // Index 1 makes the second item current at first; the answer picks items[2], so 2 comes back.
    EXPECT_EQ(dialogs.choose(QStringLiteral("Serial devices present:"), QStringLiteral("Ostrel"), items, 1),
              2);
    EXPECT_EQ(offered, items);
    EXPECT_EQ(first, items[1]);
    PromptAnswerer cancel([](QInputDialog *prompt) { prompt->reject(); });
    // Cancelling returns -1. The empty list also gives -1, and since the cancel answerer has
    // already stopped, that call must return without waiting on a prompt.
    EXPECT_EQ(dialogs.choose(QStringLiteral("Slot:"), QStringLiteral("Ostrel"), items, 0), -1);
    EXPECT_EQ(dialogs.choose(QStringLiteral("Slot:"), QStringLiteral("Ostrel"), {}, 0), -1);
}

TEST(QtDialogsFilter, WindowsFileFiltersBecomeQtFilters)
{
    struct Case {
        const char *given, *expected;
    } cases[] = {
        {"Executable File (*.exe)|*.exe|All files (*.*)|*.*", "Executable File (*.exe);;All files (*)"},
        {"Programs|*.exe;*.com", "Programs (*.exe *.com)"},
        {"Executables (*)", "Executables (*)"},
        {"", ""},
    };
    // Description and pattern alternate between bars, and each pair becomes "description
    // (patterns)" joined by ;;. A description that already has brackets keeps them. Semicolons
    // between patterns become spaces and *.* becomes *. A filter without bars, or an empty one,
    // passes unchanged.
    for (const Case &c : cases)
        EXPECT_EQ(gui::QtDialogs::qtFilter(QString::fromLatin1(c.given)), QString::fromLatin1(c.expected))
            << c.given;
}

TEST(WindowIcons, BothIconFilesLoadInEveryCommonSizeAndDifferInColour)
{
    // There is no fixture here, so the application is set up before any icon or image is made.
    ensureQtApp();
    QColor centre[2];
    int i = 0;
    for (const char *name : {"Ostrel.ico", "Ostrel1.ico"}) {
        const QIcon icon(kResources + QLatin1Char('/') + QLatin1String(name));
        const QList<QSize> sizes = icon.availableSizes();
        // Both files must contain each of the 16, 32 and 48 pixel square sizes.
        for (int s : {16, 32, 48})
            EXPECT_TRUE(sizes.contains(QSize(s, s))) << name << " " << s;
        // The badge's colour, above the microphone.
        const QImage image = icon.pixmap(QSize(48, 48)).toImage();
        ASSERT_EQ(image.size(), QSize(48, 48)) << name;
        // Pixel (24, 4) is centred horizontally and four rows from the top of the 48-pixel image.
        centre[i++] = image.pixelColor(24, 4);
    }
    // A colour counts as red or blue here when that channel is more than twice the other; for
    // example, red 200 with blue 90 passes.
    EXPECT_GT(centre[0].red(), 2 * centre[0].blue()) << "transmitting icon is red";
    EXPECT_GT(centre[1].blue(), 2 * centre[1].red()) << "receiving icon is calm blue";
}

} // namespace
