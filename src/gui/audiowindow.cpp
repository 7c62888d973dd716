/*
 * Builds the common body of the audio settings windows. The constructor puts the heading at the
 * top of a vertical column; a subclass then adds its rows with addField and calls finish, which
 * adds the button grid, fixes the size and starts following the window model. Each field is kept
 * in step with its text box in both directions, and leaving it by focus loss, by a button or by
 * the close box stores the text and runs the field's handler. showWindow shows, hides, titles and
 * focuses the window from the model.
 */
#include "gui/audiowindow.h"

#include "audio/audiocontrol.h"
#include "form/controls.h"
#include "gui/formgeometry.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace gui {

using namespace form;

namespace {
// Pixel sizes of the body font and of the heading font.
constexpr int kFontPixels = 13;
constexpr int kHeadingPixels = 17;
} // namespace

// Qt::Window makes this a window of its own even with a parent, and the column created with this
// as its parent becomes the widget's layout.
AudioWindow::AudioWindow(const QString &objectName, const QString &heading, const WindowModel &window,
                         audio::AudioControl &control, Handler exit, QWidget *parent)
    : QWidget(parent, Qt::Window), m_window(window), m_control(control), m_exit(exit),
      m_column(new QVBoxLayout(this))
{
    setObjectName(objectName);
    setFont(FormGeometry::sansFont(kFontPixels));
    auto *title = new QLabel(heading, this);
    title->setObjectName(QStringLiteral("lblAudioConfig"));
    title->setFont(FormGeometry::sansFont(kHeadingPixels, true));
    title->setAlignment(Qt::AlignCenter);
    m_column->addWidget(title);
}

QLineEdit *AudioWindow::addField(QFormLayout *rows, TextBox &box, const QString &label,
                                 const QString &toolTip, std::function<void()> lostFocus, QWidget *beside)
{
    auto *edit = new QLineEdit(box.text(), this);
    // The edit takes the box's name, so showWindow can find it by the model's focusedControl.
    edit->setObjectName(box.name());
    edit->setToolTip(toolTip);
    auto *caption = new QLabel(label, this);
    caption->setToolTip(toolTip);
    if (beside) {
        auto *row = new QHBoxLayout;
        // The stretch of 1 gives the edit the room the widget beside it leaves.
        row->addWidget(edit, 1);
        row->addWidget(beside);
        rows->addRow(caption, row);
    } else {
        rows->addRow(caption, edit);
    }

    // textEdited fires only on the user's typing, not on setText, so the update below does not
    // send the text back to the box again.
    connect(edit, &QLineEdit::textEdited, this, [&box](const QString &text) { box.setText(text); });
    m_subscriptions.push_back(box.subscribe([edit, &box] {
        // The comparison skips setText when the box already holds the edit's text, as it does
        // after the user's own typing, so the cursor is not disturbed.
        if (edit->text() != box.text())
            edit->setText(box.text());
    }));
    // The filter lets eventFilter see this edit's focus-out events.
    edit->installEventFilter(this);
    m_fields.insert(edit, Field{&box, std::move(lostFocus)});
    return edit;
}

QPushButton *AudioWindow::addButton(const QString &name, const QString &caption, Handler handler)
{
    auto *button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setAutoDefault(false);
    audio::AudioControl *control = &m_control;
    connect(button, &QPushButton::clicked, this, [this, control, handler] {
        // The field under the focus is left first, so its text is stored and its handler runs
        // before the button's action uses the value.
        leaveField();
        (control->*handler)();
    });
    return button;
}

void AudioWindow::finish(const Buttons &handlers)
{
    auto *buttons = new QGridLayout;
    buttons->addWidget(addButton(QStringLiteral("cmdConnect"), QStringLiteral("&Start"), handlers.start), 0,
                       0);
    buttons->addWidget(addButton(QStringLiteral("cmdDisconnect"), QStringLiteral("S&top"), handlers.stop), 0,
                       1);
    buttons->addWidget(
        addButton(QStringLiteral("cmdConnectRemote"), QStringLiteral("&Remote Start"), handlers.remoteStart),
        0, 2);
    buttons->addWidget(
        addButton(QStringLiteral("cmdDisconnectRemote"), QStringLiteral("R&emote Stop"), handlers.remoteStop),
        0, 3);
    // The four buttons sit in row 0 and "E&xit" in row 1, column 3; its handler is the one the
    // close box runs.
    buttons->addWidget(addButton(QStringLiteral("cmdExit"), QStringLiteral("E&xit"), m_exit), 1, 3);
    m_column->addSpacing(6);
    m_column->addLayout(buttons);

    setFixedWidth(kWidth);
    // The height comes from the finished layout, so every row must be added before finish.
    setFixedHeight(sizeHint().height());

    m_subscriptions.push_back(m_window.subscribe([this] { showWindow(); }));
    // One call at once shows the model's present state, since the subscription reacts only to
    // later changes.
    showWindow();
}

void AudioWindow::lostFocus(QLineEdit *edit)
{
    // value gives an empty Field for an unknown edit, so both callers check contains first.
    const Field field = m_fields.value(edit);
    field.box->setText(edit->text());
    field.lostFocus();
}

void AudioWindow::leaveField()
{
    auto *edit = qobject_cast<QLineEdit *>(focusWidget());
    if (edit && m_fields.contains(edit))
        lostFocus(edit);
}

bool AudioWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        auto *edit = qobject_cast<QLineEdit *>(watched);
        if (edit && m_fields.contains(edit))
            lostFocus(edit);
    }
    // The event is passed on, so the edit still handles its own focus change.
    return QWidget::eventFilter(watched, event);
}

void AudioWindow::closeEvent(QCloseEvent *event)
{
    // The close box does what "E&xit" does; the window closes only if the model hid it.
    leaveField();
    (m_control.*m_exit)();
    // If the exit handler left the model visible, the event is refused and the window stays open.
    event->setAccepted(!m_window.Visible());
}

void AudioWindow::showWindow()
{
    setWindowTitle(m_window.Caption());

    // Showing and hiding happen only on a change of state, so an already shown window is not
    // raised again on every notification.
    if (m_window.Visible() && !isVisible()) {
        // The first showing stands over the main window, whole on its screen; later ones
        // where the user left it.
        if (!m_placed && parentWidget()) {
            m_placed = true;
            const QWidget *main = parentWidget()->window();
            QRect at(QPoint(), size());
            at.moveCenter(main->geometry().center());
            if (const QScreen *screen = main->screen()) {
                const QRect room = screen->availableGeometry();
                // The window is kept whole on the screen: with room from 0 to 1919, a width of 420
                // and a centred left of 1700, the left becomes min(1700, 1500) = 1500.
                at.moveLeft(qMax(room.left(), qMin(at.left(), room.right() + 1 - at.width())));
                at.moveTop(qMax(room.top(), qMin(at.top(), room.bottom() + 1 - at.height())));
            }
            move(at.topLeft());
        }
        show();
        raise();
        activateWindow();
    } else if (!m_window.Visible() && isVisible()) {
        hide();
    }

    // A new request count moves the focus once to the field named by focusedControl; a
    // notification that leaves the count unchanged moves nothing.
    if (m_window.focusRequests() != m_focusRequestsSeen) {
        m_focusRequestsSeen = m_window.focusRequests();
        for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) {
            if (it.key()->objectName() == m_window.focusedControl())
                it.key()->setFocus(Qt::OtherFocusReason);
        }
    }
}

} // namespace gui
