#pragma once

#include "app/window/audiowindow.h"

namespace audio {
class frmConfig_Sonobus;
} // namespace audio

namespace app {

// The SonoBus window: draws the program location of its model and forwards edits, lost focus
// and buttons.
class SonobusWindow : public AudioWindow {
    Q_OBJECT
public:
    SonobusWindow(audio::frmConfig_Sonobus &form, audio::AudioControl &control, QWidget *parent = nullptr);
};

} // namespace app
