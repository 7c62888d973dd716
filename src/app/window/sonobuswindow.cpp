/*
 * Builds the SonoBus settings window: one edit for the program location, with a Browse button
 * beside it, above the start, stop, remote and exit buttons. Each button commits the location
 * edit, then runs its AudioControl handler. Typing writes into form.txtLocation at once, a change
 * in that box is written back into the edit, and losing focus commits the text and calls
 * txtLocation_LostFocus. The window model's notifications drive caption, showing, hiding and focus
 * requests through showWindow.
 */
#include "app/window/sonobuswindow.h"

#include "app/window/formgeometry.h"
#include "audio/audiocontrol.h"
#include "audio/audiowindows.h"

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

SonobusWindow::SonobusWindow(audio::frmConfig_Sonobus &form, audio::AudioControl &control, QWidget *parent)
    : QWidget(parent, Qt::Window), m_form(form), m_control(control)
{
    setObjectName(QStringLiteral("frmConfig_Sonobus"));
    setFont(FormGeometry::sansFont(kFontPixels));

    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(QStringLiteral("Sonobus Audio Control"), this);
    heading->setObjectName(QStringLiteral("lblAudioConfig"));
    heading->setFont(FormGeometry::sansFont(kHeadingPixels, true));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    const QString tip = QStringLiteral("Enter the location of the sonobus program.");
    // The edit takes the box's text and name; showWindow matches that name against the model's
    // focusedControl.
    m_location = new QLineEdit(form.txtLocation.text(), this);
    m_location->setObjectName(form.txtLocation.name());
    m_location->setToolTip(tip);
    auto *caption = new QLabel(QStringLiteral("Exe Location"), this);
    caption->setToolTip(tip);
    auto *row = new QHBoxLayout;
    // The edit takes all the stretch (factor 1); Browse keeps its own width at the right.
    row->addWidget(m_location, 1);
    row->addWidget(addButton(QStringLiteral("cmdBrowse"), QStringLiteral("Browse"),
                             &audio::AudioControl::sonobusBrowse_Click));
    // A form layout even for one row, so the caption sits to the left of the edit.
    auto *rows = new QFormLayout;
    rows->addRow(caption, row);
    layout->addLayout(rows);

    // Four across, so that every caption shows whole; "E&xit" below, at the right.
    auto *buttons = new QGridLayout;
    buttons->addWidget(addButton(QStringLiteral("cmdConnect"), QStringLiteral("&Start"),
                                 &audio::AudioControl::sonobusStart_Click),
                       0, 0);
    buttons->addWidget(addButton(QStringLiteral("cmdDisconnect"), QStringLiteral("S&top"),
                                 &audio::AudioControl::sonobusStop_Click),
                       0, 1);
    buttons->addWidget(addButton(QStringLiteral("cmdConnectRemote"), QStringLiteral("&Remote Start"),
                                 &audio::AudioControl::sonobusRemoteStart_Click),
                       0, 2);
    buttons->addWidget(addButton(QStringLiteral("cmdDisconnectRemote"), QStringLiteral("R&emote Stop"),
                                 &audio::AudioControl::sonobusRemoteStop_Click),
                       0, 3);
    buttons->addWidget(addButton(QStringLiteral("cmdExit"), QStringLiteral("E&xit"),
                                 &audio::AudioControl::sonobusExit_Click),
                       1, 3);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    // Width is fixed at kWidth and height at what the laid-out rows ask for, so the window never
    // resizes.
    setFixedWidth(kWidth);
    setFixedHeight(sizeHint().height());

    // What is typed is the field's text at once; it becomes the window's value when the field
    // loses the focus.
    app::TextBox &model = form.txtLocation;
    // The lambda holds the box by reference: the form's box must outlive this connection.
    connect(m_location, &QLineEdit::textEdited, this, [&model](const QString &text) { model.setText(text); });
    QPointer<QLineEdit> guarded(m_location);
    // Written back only when the texts differ, so text the user just typed, already equal, is not
    // reset and the cursor stays.
    model.subscribe([guarded, &model] {
        if (guarded && guarded->text() != model.text())
            guarded->setText(model.text());
    });
    // Focus-out is caught in eventFilter and leads to lostFocus.
    m_location->installEventFilter(this);

    // The subscription holds a QPointer rather than this, so a notification after the window is
    // destroyed is skipped.
    QPointer<SonobusWindow> self(this);
    form.window.subscribe([self] {
        if (self)
            self->showWindow();
    });
    // Brings the window in line with the model's current state now rather than at its next
    // notification.
    showWindow();
}

QPushButton *SonobusWindow::addButton(const QString &name, const QString &caption,
                                      void (audio::AudioControl::*handler)())
{
    auto *button = new QPushButton(caption, this);
    button->setObjectName(name);
    // Not auto-default, so a button that takes focus does not become the one Enter presses.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, handler] {
        // Commits the location first so the handler sees its latest text, even when an access key
        // pressed the button without moving focus.
        leaveField();
        (m_control.*handler)();
    });
    return button;
}

void SonobusWindow::lostFocus()
{
    // The text is written before txtLocation_LostFocus runs, so that handler reads the edit's
    // final value.
    m_form.txtLocation.setText(m_location->text());
    m_form.txtLocation_LostFocus();
}

void SonobusWindow::leaveField()
{
    // Only when the location edit holds focus; otherwise there is nothing uncommitted to write.
    if (m_location && focusWidget() == m_location)
        lostFocus();
}

bool SonobusWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_location && event->type() == QEvent::FocusOut)
        lostFocus();
    // The event always goes on to the base filter, so the edit still handles its own focus-out.
    return QWidget::eventFilter(watched, event);
}

void SonobusWindow::closeEvent(QCloseEvent *event)
{
    // The close box does what "E&xit" does; the window closes only if the model hid it.
    leaveField();
    m_control.sonobusExit_Click();
    // Decided after the handler runs, since it is the handler that hides the model.
    event->setAccepted(!m_form.window.Visible());
}

void SonobusWindow::showWindow()
{
    const WindowModel &w = m_form.window;
    setWindowTitle(w.Caption());

    // Compares the model with the widget's real visibility, so repeated notifications neither
    // re-show nor re-raise a window already up.
    if (w.Visible() && !isVisible()) {
        // The first showing stands over the main window, whole on its screen; later ones
        // where the user left it.
        if (!m_placed && parentWidget()) {
            // Set before placing so later showings keep wherever the user moved the window.
            m_placed = true;
            const QWidget *main = parentWidget()->window();
            QRect at(QPoint(), size());
            at.moveCenter(main->geometry().center());
            if (const QScreen *screen = main->screen()) {
                const QRect room = screen->availableGeometry();
                at.moveLeft(qMax(room.left(), qMin(at.left(), room.right() + 1 - at.width())));
                // Clamps into the screen's free area; bottom()+1 is the first pixel past the edge.
                // Example: room 0–1079, height 300, centred top 900: min(900, 1080−300=780)=780,
                // so the window ends on 1079.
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

    // focusRequests is a counter compared with the last one seen, so each request, such as Browse
    // naming the same field again, is honoured once.
    if (w.focusRequests() != m_focusRequestsSeen) {
        m_focusRequestsSeen = w.focusRequests();
        if (w.focusedControl() == m_location->objectName())
            m_location->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace app
