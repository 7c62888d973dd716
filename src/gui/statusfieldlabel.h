#pragma once

#include "form/statusbar.h"

#include <QLabel>

namespace gui {

// Draws one field of the status bar: its text, cut with "…" only where the bar is too narrow,
// and then whole in the tip together with the field's own explanation; a warning in red.
class StatusFieldLabel : public QLabel {
    Q_OBJECT
public:
    StatusFieldLabel(const form::StatusField &field, QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showField();

    const form::StatusField &m_field;
    form::Subscription m_subscription;
};

} // namespace gui
