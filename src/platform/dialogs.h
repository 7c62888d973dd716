#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// Message boxes, input prompts and the file dialog: the window's in the program, a
// logging one without a display, a recording one in tests.
class Dialogs {
public:
    enum class Icon { None, Information, Warning, Critical };

    virtual ~Dialogs() = default;

    // A notice with an OK button; it does not block the caller. One with the same title and
    // text as a notice still on screen is not shown again.
    virtual void message(const QString &text, const QString &title, Icon icon) = 0;

    // A modal one-line prompt; returns the answer, or "" for Cancel.
    virtual QString input(const QString &prompt, const QString &title, const QString &defaultAnswer) = 0;

    // A modal one-line prompt whose answer is not shown as it is typed; nothing for Cancel, so
    // that an empty answer can be told from it.
    virtual std::optional<QString> secret(const QString &prompt, const QString &title) = 0;

    // A modal choice of one of items, current chosen at first; its index, or -1 for Cancel.
    virtual int choose(const QString &prompt, const QString &title, const QStringList &items,
                       int current) = 0;

    // A modal file-open dialog; returns the chosen file or "" when cancelled.
    virtual QString openFile(const QString &title, const QString &initialDir, const QString &filter) = 0;
};

} // namespace platform
