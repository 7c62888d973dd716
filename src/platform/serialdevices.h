#pragma once

#include <QString>

#include <vector>

namespace platform {

// A serial device present on this computer, as a user picks one.
struct SerialDevice {
    QString path;    // what is stored: the stable by-id link where there is one, else the node
    QString node;    // the device node it stands for ("/dev/ttyUSB0")
    QString maker;   // from the system, where the device tells (USB): "FTDI"
    QString product; // "FT232R USB UART"
    QString serial;  // "A1B2C3D4"

    // One line for a list: "PATH (ttyUSB0): FTDI FT232R USB UART, serial A1B2C3D4".
    QString describe() const;
};

// Where the system tells of serial devices: the by-id links, the kernel's tty classes and the
// device nodes. Other folders stand in for them in tests, or for a stand-in device.
struct SerialDevicePlaces {
    QString byId = QStringLiteral("/dev/serial/by-id");
    QString ttyClass = QStringLiteral("/sys/class/tty");
    QString dev = QStringLiteral("/dev");
};

// The serial devices present: the by-id links first (in name order, each once), then the nodes
// with hardware behind them that no link names. A built-in UART port with no chip behind it
// (type 0) is no device.
std::vector<SerialDevice> presentSerialDevices(const SerialDevicePlaces &places = {});

// The places of this computer; OSTREL_SERIAL_BY_ID names another folder of by-id links.
SerialDevicePlaces systemSerialDevicePlaces();

} // namespace platform
