#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace form {
class frmQuenlar;
class PortMenus;
} // namespace form

namespace app {

// A serial port whose device went away while open (a USB adapter dropping out): told once, and
// opened again as the port menus open it once a device is found at the same path, so an
// unattended station hears again by itself. The link runs on meanwhile.
class PortReturn {
public:
    enum Port { Fs, Vfo };

    PortReturn(form::frmQuenlar &form, form::PortMenus &ports) : m_form(form), m_ports(ports) {}
    ~PortReturn();
    PortReturn(const PortReturn &) = delete;
    PortReturn &operator=(const PortReturn &) = delete;

    // The port has been closed because its device went away.
    void lost(Port port, const QString &reason);

private:
    struct Waiting {
        int16_t number;
        QString path;
        bool refusalTold = false;
    };

    void appeared(Port port);
    void stopWaiting(Port port);
    QString name(Port port) const;

    form::frmQuenlar &m_form;
    form::PortMenus &m_ports;
    std::optional<Waiting> m_waiting[2];
};

} // namespace app
