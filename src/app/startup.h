#pragma once

#include "app/portreturn.h"
#include "app/securelink/securelinksetting.h"

#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace form {
class frmQuenlar;
class PortMenus;
} // namespace form

namespace link {
class LinkControl;
}
namespace cat {
class RigControlServer;
}

namespace app {

class OptionMenus;

// The main window's load, activate, unload and "E&xit": bring every subsystem into its saved
// state at start, and save the window's place at the end.
class Startup {
public:
    Startup(form::frmQuenlar &form, OptionMenus &options, form::PortMenus &ports, link::LinkControl &link,
            cat::RigControlServer &rigctl, securelink::SecureLinkSetting &secureLink)
        : m_form(form), m_options(options), m_ports(ports), m_link(link), m_rigctl(rigctl),
          m_secureLink(secureLink)
    {
    }

    // Told of each chosen port that did not open at start.
    void setOnPortNotOpened(std::function<void(PortReturn::Port)> handler)
    {
        m_onPortNotOpened = std::move(handler);
    }

    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    void cmdExit_Click();

private:
    // One log line with the settings file, the modes and the TCP port.
    void logStart() const;
    // After a "Setup Needed" notice: the command that answers it, for each choice.
    void tellSetup(const QList<std::pair<QString, QString>> &answers) const;
    QString configCommand() const;
    void readHeartbeat();
    void readLinkKey();
    void readTimers();
    void readKeepAlive();
    void readMode();
    void readSwitches();
    // A first start with a window asks whether this end connects or listens, and where to.
    void askNetRole();
    // Reads the rig control server's settings and starts it, before the link's steps: their
    // status is the one left in view.
    void startRigctl();
    void placeWindow();
    void readTcpPorts();
    bool openPorts(); // false: a port was not chosen, the display steps are skipped
    void showHostAndStatus();
    void readRttyAndAudio();
    void titleByMode();
    bool autoConnect(); // false: the host prompt was answered empty
    void savePosition();

    std::function<void(PortReturn::Port)> m_onPortNotOpened;
    form::frmQuenlar &m_form;
    OptionMenus &m_options;
    form::PortMenus &m_ports;
    link::LinkControl &m_link;
    cat::RigControlServer &m_rigctl;
    securelink::SecureLinkSetting &m_secureLink;
};

} // namespace app
