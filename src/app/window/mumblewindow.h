#pragma once

#include "app/window/audiowindow.h"
#include "audio/audiowindows.h"

namespace app {

// The Mumble window: draws the window model's fields and forwards edits, lost focus and buttons.
class MumbleWindow : public AudioWindow {
    Q_OBJECT
public:
    MumbleWindow(audio::frmConfig_Audio &form, audio::AudioControl &control, QWidget *parent = nullptr);

private:
    using Field = audio::frmConfig_Audio::Field;

    QLineEdit *addField(QFormLayout *rows, Field field, TextBox &box, const QString &label,
                        const QString &toolTip, QWidget *beside = nullptr);

    audio::frmConfig_Audio &m_form;
};

} // namespace app
