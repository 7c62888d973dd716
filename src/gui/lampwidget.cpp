#include "gui/lampwidget.h"

#include <QPainter>

namespace gui {

using namespace form;

QColor vbColour(uint32_t value, const QPalette &palette)
{
    constexpr uint32_t kSystemColour = 0x80000000u;
    if (value & kSystemColour) {
        switch (value & 0xFFu) {
        case 0x05: // window background
            return palette.color(QPalette::Base);
        case 0x08: // window text
            return palette.color(QPalette::WindowText);
        case 0x0F: // button face
            return palette.color(QPalette::Button);
        case 0x12: // button text
            return palette.color(QPalette::ButtonText);
        default:
            return palette.color(QPalette::Window);
        }
    }
    return QColor(int(value & 0xFFu), int((value >> 8) & 0xFFu), int((value >> 16) & 0xFFu));
}

LampWidget::LampWidget(const Lamp &lamp, QWidget *parent) : QWidget(parent), m_lamp(lamp)
{
    setObjectName(lamp.name());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The form may outlive the window: the subscription ends with the widget.
    m_subscription = lamp.subscribe([this] { update(); });
}

QRect LampWidget::circleRect() const
{
    const int d = qMin(width(), height());
    return QRect((width() - d) / 2, (height() - d) / 2, d, d);
}

void LampWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::WindowText), 1));
    p.setBrush(m_lamp.lit() ? QBrush(fillColour()) : Qt::NoBrush);
    // Half a pixel in, so the one-pixel outline falls on whole pixels.
    p.drawEllipse(QRectF(circleRect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace gui
