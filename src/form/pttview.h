#pragma once

#include "form/controls.h"
#include "form/formservices.h"
#include "form/switch.h"
#include "form/values.h"
#include "platform/serialport.h"
#include "platform/socket.h"
#include "platform/timer.h"

#include <chrono>
#include <memory>

namespace form {

// What the PTT chain reads and writes of the form: the FS port and its lamps, the PTT options
// and their menu items, the times they run by, the icon.
struct PttView : FormServices {
    PttView(frmQuenlar &form); // implicit: the program and the tests pass the form

    void loadIcon(const QString &fileName) const;
    bool readFsComPort() const;

    bool isOperator() const { return mode == Role::Operator; }
    bool isStation() const { return mode == Role::Station; }
    PttLine pttLine() const { return DTRPTT; }
    Switch fsEnabled() const { return {settings::kFsEnabled, FSEnabled, mnuFSEnabled}; }

    Lamp &shpDSR, &shpDTR, &shpFSEnabled;
    MenuItem &mnuFSEnabled, &mnuDTRPTT, &mnuRTSPTT;

    platform::SerialPort &MSComm1;
    platform::Socket &wskServer1;

    const Role &mode;
    const QString &comport;
    bool &FSEnabled;
    PttLine &DTRPTT;
    const std::chrono::milliseconds &timeout, &debouncetime, &pttkeepalive, &pttdeadman;
};

} // namespace form
