#pragma once

#include "form/controls.h"

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>

#include <vector>

namespace form {
class frmQuenlar;
}

namespace gui {

using form::frmQuenlar;

// Places the form's controls in pixels and picks fonts with which every fixed caption fits.
class FormGeometry {
public:
    // Twips to pixels; neighbouring controls that touch in twips touch in pixels.
    static QRect pixels(const form::Placement &at);

    // A button caption broken at blanks into lines no wider than width, as the buttons of the
    // program always wrapped theirs; the "&" access key stays where it was.
    static QString wrapCaption(const QString &caption, const QFontMetrics &metrics, int width);

    // The room a button leaves for its caption.
    static QRect buttonTextRoom(const QRect &button);

    // Sans serif families in order of choice: Arial's metrics first, then narrow before wide.
    static QFont sansFont(int pixelSize, bool bold = false);

    struct Fonts {
        QFont ui;       // labels and buttons
        QFont menu;     // menus, which have room to be larger
        QFont vfo;      // the frequency displays
        QFont vfoLabel; // "A" and "B"
    };
    // The largest fonts, up to the sizes the window was designed for, that fit the form.
    static Fonts chooseFonts(const frmQuenlar &form);

    // The widest text a frequency display must show whole.
    static constexpr const char *kWidestFrequency = "-888888.88";
};

} // namespace gui
