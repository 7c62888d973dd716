#pragma once

#include "form/audiowindows.h"
#include "gui/audiowindow.h"

namespace gui {

// The Mumble window: draws the window model's fields and forwards edits, lost focus and buttons.
class MumbleWindow : public AudioWindow {
    Q_OBJECT
public:
    MumbleWindow(form::frmConfig_Audio &form, audio::AudioControl &control, QWidget *parent = nullptr);

private:
    using Field = form::frmConfig_Audio::Field;

    QLineEdit *addField(QFormLayout *rows, Field field, form::TextBox &box, const QString &label,
                        const QString &toolTip, QWidget *beside = nullptr);

    form::frmConfig_Audio &m_form;
};

} // namespace gui
