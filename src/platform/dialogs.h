#pragma once

#include <QString>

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

    // A modal file-open dialog; returns the chosen file or "" when cancelled.
    virtual QString openFile(const QString &title, const QString &initialDir, const QString &filter) = 0;
};

} // namespace platform
