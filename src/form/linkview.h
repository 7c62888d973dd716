#pragma once

#include "form/controls.h"
#include "form/formservices.h"
#include "form/values.h"
#include "platform/serialport.h"
#include "platform/socket.h"
#include "platform/timer.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace form {

// What the link reads and writes of the form: the socket, the heartbeat's settings, the network
// lamps, the link key and the switches that decide what goes out.
struct LinkView : FormServices {
    LinkView(frmQuenlar &form); // implicit: the program and the tests pass the form

    QString InputBox(const QString &prompt, const QString &title = QString(),
                     const QString &defaultAnswer = QString()) const;
    void clearRadioDisplay() const;

    bool isOperator() const { return mode == Role::Operator; }
    bool isStation() const { return mode == Role::Station; }
    bool isClient() const { return netmode == NetRole::Client; }
    bool isServer() const { return netmode == NetRole::Server; }

    WindowModel &window;
    Button &cmdPTT;
    Lamp &shpPort1, &shpHB;

    platform::Socket &wskServer1;
    platform::SerialPort &MSComm2;

    const Role &mode;
    const NetRole &netmode;
    const QString &port;
    const bool &poll, &FSEnabled, &VFOEnabled, &reconnect;
    const std::chrono::milliseconds &reconnectmax;
    const QString &hbmsg;
    QString &Password;
    int16_t &hbcount;
    const std::chrono::milliseconds &hbtxint, &hbrxint;
    const int &hbmaximum;
    const std::chrono::milliseconds &pttkeepalive, &pttdatagram;
};

} // namespace form
