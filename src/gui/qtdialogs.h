#pragma once

#include "platform/dialogs.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

class QMessageBox;

namespace gui {

// Message boxes, prompts and the file dialog on Qt widgets, in front of the main window.
class QtDialogs : public QObject, public platform::Dialogs {
    Q_OBJECT
public:
    explicit QtDialogs(QObject *parent = nullptr);

    // The window the dialogs belong to; until it is set they stand on their own.
    void setParentWindow(QWidget *window) { m_window = window; }

    // The box opens once control is back in the event loop. A critical notice is one box per
    // title: while one is open or about to open, a newer one with that title replaces its text.
    void message(const QString &text, const QString &title, Icon icon) override;
    QString input(const QString &prompt, const QString &title, const QString &defaultAnswer) override;
    std::optional<QString> secret(const QString &prompt, const QString &title) override;
    int choose(const QString &prompt, const QString &title, const QStringList &items, int current) override;
    QString openFile(const QString &title, const QString &initialDir, const QString &filter) override;

    // A filter in the form "Executable File (*.exe)|*.exe|All files (*.*)|*.*" in Qt's form;
    // a filter without "|" is taken as it is.
    static QString qtFilter(const QString &filter);

private:
    QMessageBox *openBox(const QString &key, const QString &text, const QString &title, Icon icon);
    void critical(const QString &text, const QString &title);

    QPointer<QWidget> m_window;
    QSet<QString> m_onScreen; // title and text of each notice open or about to open
    // Critical notices by title: the box on screen, or the newest text of one about to open.
    QHash<QString, QPointer<QMessageBox>> m_criticalBoxes;
    QHash<QString, QString> m_criticalPending;
};

} // namespace gui
