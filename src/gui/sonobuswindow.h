#pragma once

#include "gui/audiowindow.h"

namespace form {
class frmConfig_Sonobus;
} // namespace form

namespace gui {

// The SonoBus window: draws the program location of its model and forwards edits, lost focus
// and buttons.
class SonobusWindow : public AudioWindow {
    Q_OBJECT
public:
    SonobusWindow(form::frmConfig_Sonobus &form, audio::AudioControl &control, QWidget *parent = nullptr);
};

} // namespace gui
