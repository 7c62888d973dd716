#pragma once

#include "platform/serialdevices.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace form {

class frmQuenlar;

// The "&FS Port" and "&VFO Port" menus: store the choice, reopen the port, move the check mark.
class PortMenus {
public:
    explicit PortMenus(frmQuenlar &form) : m_form(form) {}

    void mnuPortsCom_Click(int16_t n);
    void mnuVFOCom_Click(int16_t n);

    // What the two menu items do, without their error notice: store the choice, open the port
    // with its line settings, move the check mark. A failure throws, the steps before it done.
    void openFs(int16_t n);
    void openVfo(int16_t n);
    // Told each time the FS port has opened, before its line settings.
    void setOnFsOpened(std::function<void()> handler) { m_onFsOpened = std::move(handler); }

    // "Assign device…": a serial device present, chosen from a list, put in a slot of the
    // menu (key "COMn" of section "ports"), and that slot opened as its own item opens it.
    void mnuPortsAssign_Click();
    void mnuVFOAssign_Click();

    // Each item names in its tooltip the device its port number stands for, and whether that
    // device is missing; it shows it beside the number unless no device was named for the slot,
    // the slot is not in use and its default device is missing.
    void showDevicePaths();
    // A device path as a menu shows it: a long one keeps its start and its end.
    static QString shortPath(const QString &path);

    // The port a stored number names: its leading numeric part when that is a whole number
    // from 1 to 16, else 0 (no port).
    static int16_t portNumber(const QString &stored);

private:
    enum class Family { Fs, Vfo };
    void assign(Family family);
    // The device a list offers first: the one in the slot or else the first with a stable name.
    static int preselected(const std::vector<platform::SerialDevice> &devices, const QString &inSlot);
    // The present device slot n stands for (the one the user named, else its default); empty
    // when that device is not here.
    QString heldBy(const std::vector<platform::SerialDevice> &devices, int16_t n) const;
    // The slot offered first: the one naming path already, the port's own if free, else a free one.
    int16_t offeredSlot(const std::vector<platform::SerialDevice> &devices, const QString &path,
                        int16_t current) const;

    frmQuenlar &m_form;
    std::function<void()> m_onFsOpened;
};

} // namespace form
