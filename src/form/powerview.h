#pragma once

#include "form/formservices.h"
#include "form/statusbar.h"
#include "form/values.h"
#include "platform/dialogs.h"
#include "platform/launcher.h"
#include "platform/serialport.h"
#include "platform/socket.h"
#include "platform/timer.h"

#include <chrono>

namespace form {

// What switching the station's radio on and off reads and writes of the form: the FS and VFO
// ports, the power-on line's own port, the power settings and the field that shows the radio.
struct PowerView : FormServices {
    PowerView(frmQuenlar &form); // implicit: the program and the tests pass the form

    bool isOperator() const { return mode == Role::Operator; }
    bool isStation() const { return mode == Role::Station; }
    platform::Dialogs &dialogs() const;
    platform::Launcher &launcher() const;

    platform::SerialPort &MSComm1, &MSComm2;
    platform::SerialPort *powerPort; // none: the power line can be on the FS port only
    platform::Socket &wskServer1;
    StatusField &radioField;

    const Role &mode;
    const QString &comport;
    const bool &FSEnabled, &VFOEnabled;
    const PttLine &DTRPTT;
    const QString &powerport;
    const PttLine &powerline;
    const std::chrono::milliseconds &powerpulse;
    const bool &poweractivelow;
    const QString &poweroff;
};

} // namespace form
