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

// What the radio's CAT side reads and writes of the form: the VFO port, the frequency displays
// and the radio's lamps, the relay and rig control switches with their menu items, polling.
struct CatView : FormServices {
    CatView(frmQuenlar &form); // implicit: the program and the tests pass the form

    bool isOperator() const { return mode == Role::Operator; }
    bool isStation() const { return mode == Role::Station; }
    Switch vfoEnabled() const { return {settings::kVfoEnabled, VFOEnabled, mnuVFOEnabled}; }
    Switch rigctlSwitch() const { return {settings::kRigctl, rigctl, mnuRigctl}; }

    TextBox &txtVFOA, &txtVFOB;
    Lamp &shpVFOEnabled, &shpPTT, &shpSplit, &shpCW, &shpLSB, &shpUSB, &shpFM, &shpAM, &shpData;
    MenuItem &mnuVFOEnabled, &mnuRigctl;

    platform::SerialPort &MSComm2;
    platform::Socket &wskServer1;

    const Role &mode;
    const bool &poll, &rttyoffset;
    const QString &rttyoffsetvalue, &rigctlport, &rigctladdress;
    bool &VFOEnabled;
    QString &vfoport;
    bool &rigctl;
    const std::chrono::milliseconds &polltime;
};

} // namespace form
