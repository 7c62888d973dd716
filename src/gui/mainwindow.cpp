#include "gui/mainwindow.h"

#include "app/uievents.h"
#include "form/frmquenlar.h"
#include "gui/lampwidget.h"
#include "gui/pttbutton.h"
#include "gui/statusfieldlabel.h"

#include <QAction>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTime>

namespace gui {

using namespace form;

namespace {

constexpr double kTwipsPerPixel = frmQuenlar::kTwipsPerPixel;

void showMenuItem(QAction *action, const MenuItem &item)
{
    // A detail (a slot's device) stands where a shortcut would, right of the caption.
    action->setText(item.detail().isEmpty() ? item.caption()
                                            : item.caption() + QLatin1Char('\t') + item.detail());
    // Only a checked item is checkable, so unchecked ones look like plain commands.
    action->setCheckable(item.Checked());
    action->setChecked(item.Checked());
    action->setToolTip(item.toolTip());
}

void showLabel(QLabel *label, const TextControl &control)
{
    // A text longer than its label (a long host name) ends in "…" and shows whole as a tip.
    const QString shown = label->fontMetrics().elidedText(control.text(), Qt::ElideRight, label->width());
    label->setText(shown);
    label->setToolTip(shown == control.text() ? QString() : control.text());
}

// The status line tells the last event: whole, and when it came, one hover away.
void showStatusLine(QLabel *label, const TextControl &control)
{
    showLabel(label, control);
    label->setToolTip(control.text().isEmpty()
                          ? QString()
                          : QTime::currentTime().toString(QStringLiteral("HH:mm:ss  ")) + control.text());
}

} // namespace

MainWindow::MainWindow(frmQuenlar &form, UiEvents &events, QWidget *parent)
    : QMainWindow(parent), m_form(form), m_events(events), m_fonts(FormGeometry::chooseFonts(form))
{
    setObjectName(QStringLiteral("frmQuenlar"));
    setFont(m_fonts.ui);
    menuBar()->setFont(m_fonts.menu);

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    m_client->setFixedSize(qRound(frmQuenlar::kClientWidth / kTwipsPerPixel),
                           qRound(frmQuenlar::kClientHeight / kTwipsPerPixel));
    setCentralWidget(m_client);
    // The window keeps the size of its design, as the program's window always had.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    buildMenus();
    fitMenuBar();
    buildButtons();
    buildTexts();
    buildLamps();
    buildStatusBar();

    m_subscriptions.push_back(form.window.subscribe([this] { showWindow(); }));
    showWindow();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus()
{
    for (const Menu &menu : m_form.menus) {
        QMenu *qmenu = menuBar()->addMenu(menu.caption);
        qmenu->setObjectName(menu.name);
        qmenu->setFont(menuBar()->font());
        qmenu->setToolTipsVisible(true);
        connect(qmenu, &QMenu::aboutToShow, this, [this, &menu] { m_events.menuOpening(menu); });
        for (MenuItem *item : menu.items) {
            QAction *action = qmenu->addAction(item->caption());
            action->setObjectName(item->name());
            showMenuItem(action, *item);
            QPointer<QAction> guarded(action);
            connect(action, &QAction::triggered, this, [this, guarded, item] {
                m_events.menuItemClicked(*item);
                // Qt flips a check mark on its own, but the handler alone decides it; the
                // handler may also have closed the window, so only a live action is redrawn.
                if (guarded)
                    showMenuItem(guarded, *item);
            });
            m_subscriptions.push_back(item->subscribe([action, item] { showMenuItem(action, *item); }));
        }
    }
}

void MainWindow::fitMenuBar()
{
    // Every menu title in view, none behind the bar's overflow button: a font that runs wide
    // gets smaller until they fit. The menus themselves keep the larger font.
    constexpr int kSmallestPixels = 8;
    QFont font = menuBar()->font();
    while (menuBar()->sizeHint().width() > m_client->width() && font.pixelSize() > kSmallestPixels) {
        font.setPixelSize(font.pixelSize() - 1);
        menuBar()->setFont(font);
    }
}

void MainWindow::buildButtons()
{
    for (const Button *button : m_form.buttons()) {
        const QRect at = FormGeometry::pixels(button->placement());
        QPushButton *widget = nullptr;
        if (button == &m_form.cmdPTT) {
            auto *ptt = new PttButton(m_client);
            connect(ptt, &PttButton::mouseDown, this, [this] { m_events.pttMouseDown(); });
            connect(ptt, &PttButton::mouseUp, this, [this] { m_events.pttMouseUp(); });
            widget = ptt;
        } else {
            widget = new QPushButton(m_client);
            connect(widget, &QPushButton::clicked, this, [this, button] { m_events.buttonClicked(*button); });
        }
        widget->setObjectName(button->name());
        widget->setAutoDefault(false);
        widget->setGeometry(at);
        const QRect room = FormGeometry::buttonTextRoom(at);
        widget->setText(FormGeometry::wrapCaption(button->caption(), widget->fontMetrics(), room.width()));
        m_buttons.insert(button->name(), widget);
    }
}

void MainWindow::buildTexts()
{
    for (const TextControl *control : m_form.labels()) {
        auto *label = new QLabel(m_client);
        label->setObjectName(control->name());
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(FormGeometry::pixels(control->placement()));
        if (control == &m_form.lblVFOA || control == &m_form.lblVFOB) {
            label->setFont(m_fonts.vfoLabel);
            label->setAlignment(Qt::AlignCenter);
        } else {
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
        if (control == &m_form.lblStatus) {
            showStatusLine(label, *control);
            m_subscriptions.push_back(
                control->subscribe([label, control] { showStatusLine(label, *control); }));
        } else {
            showLabel(label, *control);
            m_subscriptions.push_back(control->subscribe([label, control] { showLabel(label, *control); }));
        }
    }

    for (const TextBox *box : {&m_form.txtVFOA, &m_form.txtVFOB}) {
        auto *edit = new QLineEdit(m_client);
        edit->setObjectName(box->name());
        edit->setGeometry(FormGeometry::pixels(box->placement()));
        edit->setFont(m_fonts.vfo);
        edit->setReadOnly(true);
        edit->setAlignment(Qt::AlignCenter);
        edit->setFocusPolicy(Qt::ClickFocus);
        // Green on black, like the radio's own display.
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, Qt::black);
        palette.setColor(QPalette::Text, Qt::green);
        edit->setPalette(palette);
        edit->setText(box->text());
        m_subscriptions.push_back(box->subscribe([edit, box] {
            edit->setText(box->text());
            edit->setCursorPosition(0);
        }));
    }
}

void MainWindow::buildLamps()
{
    for (Lamp *lamp : m_form.lamps()) {
        auto *widget = new LampWidget(*lamp, m_client);
        widget->setGeometry(FormGeometry::pixels(lamp->placement()));
    }
}

void MainWindow::buildStatusBar()
{
    // Below the controls, as wide as they are: the link and its round trip above, the path of
    // the keep-alives, the key's risk and the rig control server below, each keeping its place
    // while its state holds.
    auto *bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("statusBar"));
    bar->setSizeGripEnabled(false);
    auto *fields = new QWidget(bar);
    auto *rows = new QVBoxLayout(fields);
    rows->setContentsMargins(2, 0, 2, 2);
    rows->setSpacing(0);
    const StatusBar &model = m_form.statusBar;
    const std::pair<const StatusField *, const StatusField *> pairs[] = {
        {&model.link, &model.roundTrip}, {&model.keepAlive, &model.rigctl}, {&model.keyRisk, &model.radio}};
    for (const auto &[wide, narrow] : pairs) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *first = new StatusFieldLabel(*wide, fields);
        first->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row->addWidget(first, 1);
        if (narrow) {
            auto *second = new StatusFieldLabel(*narrow, fields);
            second->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            second->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(second, 0);
        }
        rows->addLayout(row);
    }
    bar->addWidget(fields, 1);
    setStatusBar(bar);
}

QPoint MainWindow::modelPosition() const
{
    return QPoint(qRound(m_form.window.Left() / kTwipsPerPixel),
                  qRound(m_form.window.Top() / kTwipsPerPixel));
}

void MainWindow::showWindow()
{
    const WindowModel &w = m_form.window;
    setWindowTitle(w.Caption());

    if (w.iconFile() != m_shownIcon) {
        m_shownIcon = w.iconFile();
        const QIcon icon(w.iconFile());
        // A file that is missing or holds no image leaves the icon as it was.
        if (!icon.availableSizes().isEmpty())
            setWindowIcon(icon);
    }

    if (modelPosition() != pos())
        move(modelPosition());

    if (w.WindowState() != m_shownState) {
        m_shownState = w.WindowState();
        if (m_shownState == WindowModel::Minimized)
            setWindowState(windowState() | Qt::WindowMinimized);
        else
            setWindowState(windowState() & ~Qt::WindowMinimized);
    }

    if (w.KeyPreview() != m_keyPreview) {
        m_keyPreview = w.KeyPreview();
        if (m_keyPreview)
            QCoreApplication::instance()->installEventFilter(this);
        else
            QCoreApplication::instance()->removeEventFilter(this);
    }

    if (w.focusRequests() != m_focusRequestsSeen) {
        m_focusRequestsSeen = w.focusRequests();
        if (QPushButton *button = m_buttons.value(w.focusedControl()))
            button->setFocus(Qt::OtherFocusReason);
    }
}

bool MainWindow::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate)
        m_events.windowActivated();
    // The spacebar's release goes to whatever window takes the focus: release PTT here, so a
    // transmission never outlives the key that started it.
    if (event->type() == QEvent::WindowDeactivate && m_spaceHeld) {
        m_spaceHeld = false;
        m_events.spaceKeyUp();
    }
    return handled;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    m_events.windowClosing();
    event->accept();
    Q_EMIT closed();
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // Only a move the model does not know of is the user's; whole pixels are whole twips * 15.
    if (pos() != modelPosition())
        m_form.window.movedByUser(float(pos().x() * kTwipsPerPixel), float(pos().y() * kTwipsPerPixel));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QMainWindow::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const auto *widget = qobject_cast<QWidget *>(watched);
    // Dialogs and other windows keep their spacebar.
    if (key->key() != Qt::Key_Space || !widget || widget->window() != this)
        return QMainWindow::eventFilter(watched, event);
    // X11 repeats a held key as release and press pairs: those must not end the transmission.
    if (!key->isAutoRepeat()) {
        if (event->type() == QEvent::KeyPress) {
            m_spaceHeld = true;
            m_events.spaceKeyDown();
        } else if (m_spaceHeld) { // a release whose press this window saw
            m_spaceHeld = false;
            m_events.spaceKeyUp();
        }
    }
    return true;
}

} // namespace gui
