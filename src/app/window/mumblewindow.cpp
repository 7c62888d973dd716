/*
 * Builds the Mumble settings window as a live view of its form model. Each line edit mirrors one
 * text box of the form: typing writes into the box at once, a change in the box is written back
 * into the edit, and losing focus commits the text and reports the field to the form. Each button
 * first commits the field being edited, then runs its AudioControl handler. The window model's
 * notifications drive caption, showing, hiding and focus requests through showWindow. m_fields
 * maps each edit to its Field, the key that lostFocus and focus requests both use.
 */
#include "app/window/mumblewindow.h"

#include "app/window/formgeometry.h"
#include "audio/audiocontrol.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace app {

namespace {
// Pixel sizes handed to FormGeometry::sansFont for the body text and, in bold, the heading.
constexpr int kFontPixels = 13;
constexpr int kHeadingPixels = 17;
} // namespace

MumbleWindow::MumbleWindow(audio::frmConfig_Audio &form, audio::AudioControl &control, QWidget *parent)
    : QWidget(parent, Qt::Window), m_form(form), m_control(control)
{
    // Each edit later takes its model box's name, and showWindow finds the edit to focus by
    // comparing that name with the model's focusedControl.
    setObjectName(QStringLiteral("frmConfig_Audio"));
    setFont(FormGeometry::sansFont(kFontPixels));

    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(QStringLiteral("Mumble Audio Control"), this);
    heading->setObjectName(QStringLiteral("lblAudioConfig"));
    heading->setFont(FormGeometry::sansFont(kHeadingPixels, true));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    auto *rows = new QFormLayout;
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    addField(rows, Field::Server, QStringLiteral("Mumble Server"),
             QStringLiteral("Enter host name of Mumble server to connect to."));
    addField(rows, Field::Port, QStringLiteral("Mumble Port"),
             QStringLiteral("Enter Mumble port. Default is 64738."));
    addField(rows, Field::User, QStringLiteral("Mumble User"),
             QStringLiteral("Enter Mumble user name. Usually your callsign."));
    // Only the window masks the password; the box still receives the text exactly as typed.
    addField(rows, Field::Password, QStringLiteral("Mumble Password"),
             QStringLiteral("Enter Mumble channel password."))
        ->setEchoMode(QLineEdit::Password);
    addField(rows, Field::Channel, QStringLiteral("Mumble Channel"),
             QStringLiteral(
                 "Enter Mumble channel name. If there are spaces in the channel name, use %20 instead of "
                 "a space."));
    // The Browse button is made before its field so it can be passed as the widget beside the
    // Location edit, which puts both on one row.
    QPushButton *browse = addButton(QStringLiteral("cmdBrowse"), QStringLiteral("Browse"),
                                    &audio::AudioControl::mumbleBrowse_Click);
    addField(rows, Field::Location, QStringLiteral("Exe Location"),
             QStringLiteral("Enter the location of the mumble program."), browse);
    layout->addLayout(rows);

    // Four across, so that every caption shows whole; "E&xit" below, at the right.
    auto *buttons = new QGridLayout;
    buttons->addWidget(addButton(QStringLiteral("cmdConnect"), QStringLiteral("&Start"),
                                 &audio::AudioControl::mumbleStart_Click),
                       0, 0);
    buttons->addWidget(addButton(QStringLiteral("cmdDisconnect"), QStringLiteral("S&top"),
                                 &audio::AudioControl::mumbleStop_Click),
                       0, 1);
    buttons->addWidget(addButton(QStringLiteral("cmdConnectRemote"), QStringLiteral("&Remote Start"),
                                 &audio::AudioControl::mumbleRemoteStart_Click),
                       0, 2);
    buttons->addWidget(addButton(QStringLiteral("cmdDisconnectRemote"), QStringLiteral("R&emote Stop"),
                                 &audio::AudioControl::mumbleRemoteStop_Click),
                       0, 3);
    buttons->addWidget(
        addButton(QStringLiteral("cmdExit"), QStringLiteral("E&xit"), &audio::AudioControl::mumbleExit_Click),
        1, 3);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    // Width is fixed at kWidth and height at what the laid-out rows ask for, so the window never
    // resizes.
    setFixedWidth(kWidth);
    setFixedHeight(sizeHint().height());

    // The subscription holds a QPointer rather than this: if the window is destroyed before the
    // model notifies again, the pointer reads null and the call is skipped.
    QPointer<MumbleWindow> self(this);
    form.window.subscribe([self] {
        if (self)
            self->showWindow();
    });
    // Brings the window in line with the model's current state now rather than at its next
    // notification.
    showWindow();
}

// Location falls out of the switch to the final return, so every Field value yields a box and the
// function has no path without a return.
TextBox &MumbleWindow::box(Field field)
{
    switch (field) {
    case Field::Server:
        return m_form.txtServer;
    case Field::Port:
        return m_form.txtPort;
    case Field::User:
        return m_form.txtUser;
    case Field::Password:
        return m_form.txtPassword;
    case Field::Channel:
        return m_form.txtChannel;
    case Field::Location:
        break;
    }
    return m_form.txtLocation;
}

// The edit starts with the box's text and name; when beside is given it shares the row, with the
// edit taking all the stretch (factor 1).
QLineEdit *MumbleWindow::addField(QFormLayout *rows, Field field, const QString &label,
                                  const QString &toolTip, QWidget *beside)
{
    TextBox &model = box(field);
    auto *edit = new QLineEdit(model.text(), this);
    edit->setObjectName(model.name());
    edit->setToolTip(toolTip);
    auto *caption = new QLabel(label, this);
    caption->setToolTip(toolTip);
    if (beside) {
        auto *row = new QHBoxLayout;
        row->addWidget(edit, 1);
        row->addWidget(beside);
        rows->addRow(caption, row);
    } else {
        rows->addRow(caption, edit);
    }

    // What is typed is the field's text at once; it becomes the window's value when the field
    // loses the focus.
    connect(edit, &QLineEdit::textEdited, this, [&model](const QString &text) { model.setText(text); });
    QPointer<QLineEdit> guarded(edit);
    // The box's change is written back only when the texts differ, so an edit the user just typed
    // into, already equal, is not reset and keeps its cursor.
    model.subscribe([guarded, &model] {
        if (guarded && guarded->text() != model.text())
            guarded->setText(model.text());
    });
    // Focus-out is caught in eventFilter, and m_fields marks the edit as one of this window's
    // fields.
    edit->installEventFilter(this);
    m_fields.insert(edit, field);
    return edit;
}

QPushButton *MumbleWindow::addButton(const QString &name, const QString &caption,
                                     void (audio::AudioControl::*handler)())
{
    auto *button = new QPushButton(caption, this);
    button->setObjectName(name);
    // Not auto-default, so a button that takes focus does not become the one Enter presses.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, handler] {
        // Commits the field first so the handler sees its latest text and the form's LostFocus has
        // run, even when an access key pressed the button without moving focus.
        leaveField();
        (m_control.*handler)();
    });
    return button;
}

void MumbleWindow::lostFocus(QLineEdit *edit)
{
    // m_fields.value returns a default Field for an unknown edit; both callers check contains
    // first.
    const Field field = m_fields.value(edit);
    box(field).setText(edit->text());
    m_form.LostFocus(field);
}

// Commits the field that holds focus, if it is one of this window's; before a button handler or
// closing.
void MumbleWindow::leaveField()
{
    auto *edit = qobject_cast<QLineEdit *>(focusWidget());
    if (edit && m_fields.contains(edit))
        lostFocus(edit);
}

bool MumbleWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        auto *edit = qobject_cast<QLineEdit *>(watched);
        if (edit && m_fields.contains(edit))
            lostFocus(edit);
    }
    // The event always goes on to the base filter, so the edit still handles its own focus-out.
    return QWidget::eventFilter(watched, event);
}

void MumbleWindow::closeEvent(QCloseEvent *event)
{
    // The close box does what "E&xit" does; the window closes only if the model hid it.
    leaveField();
    m_control.mumbleExit_Click();
    // Decided after the handler runs, since it is the handler that hides the model.
    event->setAccepted(!m_form.window.Visible());
}

void MumbleWindow::showWindow()
{
    const WindowModel &w = m_form.window;
    setWindowTitle(w.Caption());

    // Compares the model with the widget's real visibility, so repeated notifications neither
    // re-show nor re-raise a window already up.
    if (w.Visible() && !isVisible()) {
        // The first showing stands over the main window, whole on its screen; later ones
        // where the user left it.
        if (!m_placed && parentWidget()) {
            // Set before placing so that later showings keep wherever the user moved the window.
            m_placed = true;
            const QWidget *main = parentWidget()->window();
            QRect at(QPoint(), size());
            at.moveCenter(main->geometry().center());
            if (const QScreen *screen = main->screen()) {
                const QRect room = screen->availableGeometry();
                // Clamps into the screen's free area; right()+1 is the first pixel past the edge.
                // Example: room 0–1919, width 400, centred left 1700: min(1700,
                // 1920−400=1520)=1520, max(0,1520)=1520, so the right edge lands on 1919. A window
                // wider than the room is pinned to its left edge.
                at.moveLeft(qMax(room.left(), qMin(at.left(), room.right() + 1 - at.width())));
                at.moveTop(qMax(room.top(), qMin(at.top(), room.bottom() + 1 - at.height())));
            }
            move(at.topLeft());
        }
        show();
        raise();
        activateWindow();
    } else if (!w.Visible() && isVisible()) {
        hide();
    }

    // focusRequests is a counter compared with the last one seen, so each request is honoured
    // once, even when it names the same control as before.
    if (w.focusRequests() != m_focusRequestsSeen) {
        m_focusRequestsSeen = w.focusRequests();
        for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) {
            // No edit whose name matches means nothing takes focus.
            if (it.key()->objectName() == w.focusedControl())
                it.key()->setFocus(Qt::OtherFocusReason);
        }
    }
}

} // namespace app
