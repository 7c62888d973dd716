#pragma once

#include <cstdint>

namespace app {

class frmQuenlar;

// The "&FS Port" and "&VFO Port" menus: store the choice, reopen the port, move the check mark.
class PortMenus {
public:
    explicit PortMenus(frmQuenlar &form) : m_form(form) {}

    void mnuPortsCom_Click(int16_t n);
    void mnuVFOCom_Click(int16_t n);

    // Each item's tooltip names the device its port number stands for.
    void showDevicePaths();

private:
    frmQuenlar &m_form;
};

}  // namespace app
