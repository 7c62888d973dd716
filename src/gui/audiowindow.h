#pragma once

#include "form/controls.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QFormLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace audio {
class AudioControl;
}

namespace gui {

// What the two audio windows share: a heading, fields drawn from their text boxes, the five
// buttons, and showing, placing and focusing as the window model says.
class AudioWindow : public QWidget {
    Q_OBJECT
public:
    // Wide enough for a long server name or program path.
    static constexpr int kWidth = 420;

    using Handler = void (audio::AudioControl::*)();
    struct Buttons {
        Handler start, stop, remoteStart, remoteStop;
    };

protected:
    AudioWindow(const QString &objectName, const QString &heading, const form::WindowModel &window,
                audio::AudioControl &control, Handler exit, QWidget *parent);

    QVBoxLayout *column() const { return m_column; }
    // What is typed is the box's text at once; when the field loses the focus the text is
    // stored again and lostFocus runs, as the window's own handler.
    QLineEdit *addField(QFormLayout *rows, form::TextBox &box, const QString &label, const QString &toolTip,
                        std::function<void()> lostFocus, QWidget *beside = nullptr);
    QPushButton *addButton(const QString &name, const QString &caption, Handler handler);
    // The four across, so that every caption shows whole; "E&xit" below, at the right, with the
    // handler the close box has too. Then the window takes its size and follows its model.
    void finish(const Buttons &buttons);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Field {
        form::TextBox *box;
        std::function<void()> lostFocus;
    };
    void lostFocus(QLineEdit *edit);
    // A button pressed by its access key leaves the focus in the field: its lost focus runs first.
    void leaveField();
    void showWindow();

    const form::WindowModel &m_window;
    audio::AudioControl &m_control;
    Handler m_exit;
    QVBoxLayout *m_column;
    QHash<QLineEdit *, Field> m_fields;
    unsigned m_focusRequestsSeen = 0;
    bool m_placed = false;
    // Of the form's controls, shown by this window's widgets: they end before the widgets go.
    std::vector<form::Subscription> m_subscriptions;
};

} // namespace gui
