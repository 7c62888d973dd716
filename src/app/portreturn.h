#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace form {
class frmQuenlar;
class PortMenus;
} // namespace form

namespace app {

// A serial port whose device went away while open (a USB adapter dropping out), or that was
// chosen but did not open at start (not plugged in yet): told once, and opened as the port menus
// open it once a device is found at its path, so an unattended station hears again by itself.
// The link runs on meanwhile.
class PortReturn {
public:
    enum Port { Fs, Vfo };

    PortReturn(form::frmQuenlar &form, form::PortMenus &ports) : m_form(form), m_ports(ports) {}
    ~PortReturn();
    PortReturn(const PortReturn &) = delete;
    PortReturn &operator=(const PortReturn &) = delete;

    // The port has been closed because its device went away.
    void lost(Port port, const QString &reason);
    // The chosen port did not open at start; why has been told already.
    void notOpened(Port port);

private:
    struct Waiting {
        int16_t number;
        QString path;
        bool wasOpen; // lost while open, not missing from the start
        bool refusalTold = false;
    };

    void wait(Port port, bool wasOpen);
    void appeared(Port port);
    void stopWaiting(Port port);
    QString name(Port port) const;

    form::frmQuenlar &m_form;
    form::PortMenus &m_ports;
    std::optional<Waiting> m_waiting[2];
};

} // namespace app
