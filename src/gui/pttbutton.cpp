#include "gui/pttbutton.h"

#include <QMouseEvent>

namespace gui {

void PttButton::mousePressEvent(QMouseEvent *event)
{
    // Drawn pressed while held; the button's own press handling would end in a click.
    setDown(true);
    event->accept();
    Q_EMIT mouseDown();
}

void PttButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that took the press, wherever the pointer is now,
    // so letting go outside the button still releases.
    if (event->buttons() == Qt::NoButton)
        setDown(false);
    event->accept();
    Q_EMIT mouseUp();
}

void PttButton::mouseMoveEvent(QMouseEvent *event)
{
    // Stays drawn pressed while the pointer wanders off: the radio is still keyed.
    event->accept();
}

} // namespace gui
