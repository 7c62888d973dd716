#pragma once

#include "form/settingkeys.h"

#include <QString>

#include <functional>

namespace form {
class frmQuenlar;
}

namespace app {

// The "&Mode", "&Options", "&Network Port", "&RTTY" and "&Help" items: each saves its value
// the moment it changes and updates check marks, captions, lamps and timers.
class OptionMenus {
public:
    explicit OptionMenus(form::frmQuenlar &form) : m_form(form) {}

    void mnuClient_Click();
    void mnuServer_Click();
    void mnuNetClient_Click();
    void mnuNetServer_Click();
    void mnuNetAutoconnect_Click();
    void mnuMinimized_Click();
    void mnuRTTYOffset_Click();
    void mnuPoll_Click();
    void mnuTCPPort1_Click();
    void mnuTCPPort2_Click();
    // Start-up's choice of the TCP port read from the settings: the menus' action, but the stored
    // line stays as it is.
    void useTcpPort(int which) { choosePort(which, false); }

    void mnuTimeout_Click();
    void mnuDefineTCP1_Click();
    void mnuDefineTCP2_Click();
    void mnuPollTimer_Click();
    void mnuDebounce_Click();
    void mnuRTTYOffsetValue_Click();
    void mnuChangeKey_Click();
    // The switch only; the program gives the socket its key (app/securelinksetting.h).
    void mnuSecureLink_Click();

    void mnuUserGuide_Click();
    void mnuViewReadme_Click();
    void mnuHelpAbout_Click();

private:
    void choosePort(int which, bool save = true);
    // Asks for a value; an empty answer does nothing, one outside low..high shows the error
    // box, a valid one goes to apply exactly as typed. Non-numeric answers raise 13.
    // Asks for a value of `key` and applies one within the key's range; says errorText otherwise.
    void askValue(const QString &prompt, const form::settings::Key &key, const QString &errorText,
                  const QString &errorTitle, const std::function<void(const QString &)> &apply);
    // what: the document as a user names it ("user guide").
    void openDocument(const QString &fileName, const QString &what);

    form::frmQuenlar &m_form;
};

} // namespace app
