#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace audio {
class AudioControl;
class frmConfig_Sonobus;
} // namespace audio

namespace app {

// The SonoBus window: draws the program location of its model and forwards edits, lost focus
// and buttons.
class SonobusWindow : public QWidget {
    Q_OBJECT
public:
    SonobusWindow(audio::frmConfig_Sonobus &form, audio::AudioControl &control, QWidget *parent = nullptr);

    // The window's width in pixels, as the Mumble window's: room for a long program path.
    static constexpr int kWidth = 420;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QPushButton *addButton(const QString &name, const QString &caption,
                           void (audio::AudioControl::*handler)());
    void lostFocus();
    // A button pressed by its access key leaves the focus in the field: its lost focus runs first.
    void leaveField();
    void showWindow();

    audio::frmConfig_Sonobus &m_form;
    audio::AudioControl &m_control;
    QLineEdit *m_location = nullptr;
    unsigned m_focusRequestsSeen = 0;
    bool m_placed = false;
};

} // namespace app
