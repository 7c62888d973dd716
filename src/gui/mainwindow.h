#pragma once

#include "gui/formgeometry.h"

#include <QHash>
#include <QMainWindow>
#include <QString>

class QPushButton;

namespace form {
class frmQuenlar;
}
namespace app {
class UiEvents;
}

namespace gui {

using app::UiEvents;
using form::frmQuenlar;

// The program's one window: it draws the form's controls and forwards what the user does.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(frmQuenlar &form, UiEvents &events, QWidget *parent = nullptr);
    ~MainWindow() override;

Q_SIGNALS:
    // The unload sequence has run: the program ends, whatever notices are still open.
    void closed();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    // Key preview: the spacebar of any widget of this window, before that widget sees it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void fitMenuBar();
    void buildButtons();
    void buildTexts();
    void buildLamps();
    void buildStatusBar();
    void showWindow();
    QPoint modelPosition() const;

    frmQuenlar &m_form;
    UiEvents &m_events;
    const FormGeometry::Fonts m_fonts;
    QWidget *m_client = nullptr;
    QHash<QString, QPushButton *> m_buttons;
    bool m_keyPreview = false;
    bool m_spaceHeld = false;
    QString m_shownIcon;
    int m_shownState = 0;
    unsigned m_focusRequestsSeen = 0;
    // Of the form's controls, shown by this window's widgets: they end before the widgets go.
    std::vector<form::Subscription> m_subscriptions;
};

} // namespace gui
