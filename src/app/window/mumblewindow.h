#pragma once

#include "audio/audiowindows.h"

#include <QHash>
#include <QWidget>

class QFormLayout;
class QLineEdit;
class QPushButton;

namespace audio {
class AudioControl;
}

namespace app {

// The Mumble window: draws the window model's fields and forwards edits, lost focus and buttons.
class MumbleWindow : public QWidget {
    Q_OBJECT
public:
    MumbleWindow(audio::frmConfig_Audio &form, audio::AudioControl &control, QWidget *parent = nullptr);

    // The window's width in pixels, wide enough for a long server name or program path.
    static constexpr int kWidth = 420;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    using Field = audio::frmConfig_Audio::Field;

    TextBox &box(Field field);
    QLineEdit *addField(QFormLayout *rows, Field field, const QString &label, const QString &toolTip,
                        QWidget *beside = nullptr);
    QPushButton *addButton(const QString &name, const QString &caption,
                           void (audio::AudioControl::*handler)());
    void lostFocus(QLineEdit *edit);
    // A button pressed by its access key leaves the focus in the field: its lost focus runs first.
    void leaveField();
    void showWindow();

    audio::frmConfig_Audio &m_form;
    audio::AudioControl &m_control;
    QHash<QLineEdit *, Field> m_fields;
    unsigned m_focusRequestsSeen = 0;
    bool m_placed = false;
};

} // namespace app
