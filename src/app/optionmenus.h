#pragma once

namespace app {

class frmQuenlar;

// The option menus' handlers: network port choice and the values kept with it.
class OptionMenus {
public:
    explicit OptionMenus(frmQuenlar &form) : m_form(form) {}

    void mnuTCPPort1_Click();
    void mnuTCPPort2_Click();

private:
    void choosePort(int which);

    frmQuenlar &m_form;
};

}  // namespace app
