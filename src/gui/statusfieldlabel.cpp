/*
 * Shows one status-bar field in a QLabel that follows its model. The subscription redraws the
 * label and asks the layout to measure it again on each change. A resize redraws too, because how
 * much text fits depends on the width. sizeHint asks for the whole text and minimumSizeHint for
 * none of it, so the bar may squeeze the label and showField cuts the text to what fits.
 */
#include "gui/statusfieldlabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace gui {

StatusFieldLabel::StatusFieldLabel(const form::StatusField &field, QWidget *parent)
    : QLabel(parent), m_field(field)
{
    setObjectName(field.name());
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The subscription lives as long as the label; updateGeometry is needed because sizeHint
    // follows the text.
    m_subscription = field.subscribe([this] {
        showField();
        updateGeometry();
    });
    showField();
}

QSize StatusFieldLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Example: text 100 px wide with margin 0 asks for 104 px.
    return {metrics.horizontalAdvance(m_field.text()) + 2 * margin() + 4, metrics.height() + 2};
}

QSize StatusFieldLabel::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).height() + 2};
}

void StatusFieldLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    showField();
}

void StatusFieldLabel::showField()
{
    // Font and palette are set only when they differ, so an unchanged field sets nothing.
    if (font().bold() != m_field.warning()) {
        QFont f = font();
        f.setBold(m_field.warning());
        setFont(f);
    }
    // Outside a warning the colour is the parent's, so a parent is required here.
    const QColor ink =
        m_field.warning() ? QColor(0xb0, 0x00, 0x00) : parentWidget()->palette().color(QPalette::WindowText);
    if (palette().color(QPalette::WindowText) != ink) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, ink);
        setPalette(p);
    }
    const QString &text = m_field.text();
    const QString shown = fontMetrics().elidedText(text, Qt::ElideRight, contentsRect().width());
    setText(shown);
    QString tip = m_field.toolTip();
    // Example: when the text was cut, the tip becomes the whole text, a blank line, then the
    // field's own tip.
    if (shown != text)
        tip = tip.isEmpty() ? text : text + QStringLiteral("\n\n") + tip;
    setToolTip(tip);
}

} // namespace gui
