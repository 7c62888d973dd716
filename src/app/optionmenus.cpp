#include "app/optionmenus.h"

#include "app/frmquenlar.h"
#include "platform/vb.h"

namespace app {

void OptionMenus::mnuTCPPort1_Click() { choosePort(1); }
void OptionMenus::mnuTCPPort2_Click() { choosePort(2); }

void OptionMenus::choosePort(int which)
{
    m_form.trap(which == 1 ? QStringLiteral("mnutcp1") : QStringLiteral("mnutcp2"), [&] {
        if (m_form.wskServer1.State() != platform::Socket::Closed) {
            m_form.MsgBox(QStringLiteral("Can't set port unless connection is closed."),
                          QStringLiteral("Set Port Error"), platform::Dialogs::Icon::Information);
            return;
        }
        const QString key = which == 1 ? QStringLiteral("TCP Port") : QStringLiteral("TCP Port 2");
        m_form.port = m_form.GetSetting(key, which == 1 ? QStringLiteral("9877") : QStringLiteral("9878"));
        m_form.port2.clear();
        m_form.netport = QString::number(which);
        m_form.SaveSetting(key, m_form.port);
        m_form.SaveSetting(QStringLiteral("netport"), m_form.netport);
        m_form.mnuTCPPort1.setChecked(which == 1);
        m_form.mnuTCPPort2.setChecked(which == 2);
        m_form.wskServer1.setLocalPort(platform::vb::CLng(m_form.port));
    });
}

}  // namespace app
