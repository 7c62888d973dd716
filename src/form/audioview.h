#pragma once

#include "form/controls.h"
#include "form/formservices.h"
#include "form/values.h"
#include "platform/launcher.h"

namespace form {

class AudioWindows;

// What the audio side reads and writes of the form: the audio windows, the program launcher,
// the file dialog and the audio source with its two menu items.
struct AudioView : FormServices {
    AudioView(frmQuenlar &form); // implicit: the program and the tests pass the form

    AudioWindows &audioWindows() const;
    platform::Launcher &launcher() const;
    platform::Dialogs &dialogs() const;

    bool mumbleAudio() const { return audiosource == AudioSource::Mumble; }
    bool sonobusAudio() const { return audiosource == AudioSource::Sonobus; }

    MenuItem &mnuMumbleAudio, &mnuSonobusAudio;
    AudioSource &audiosource;
};

} // namespace form
