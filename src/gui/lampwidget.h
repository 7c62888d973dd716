#pragma once

#include "form/controls.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <cstdint>

namespace gui {

// A colour number of the program (0x00BBGGRR, or a system colour 0x800000nn) as a Qt colour.
QColor vbColour(uint32_t value, const QPalette &palette);

// Draws one lamp: a circle whose outline always shows and whose fill shows while it is lit.
class LampWidget : public QWidget {
    Q_OBJECT
public:
    LampWidget(const form::Lamp &lamp, QWidget *parent);

    // The circle inside the lamp's rectangle, centred, as wide as the rectangle is short.
    QRect circleRect() const;
    QColor fillColour() const { return vbColour(m_lamp.FillColor(), palette()); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const form::Lamp &m_lamp;
    form::Subscription m_subscription;
};

} // namespace gui
