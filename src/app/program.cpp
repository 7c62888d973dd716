#include "app/program.h"

namespace app {

Program::Program(Environment env)
    : m_form(std::move(env)), m_options(m_form), m_ports(m_form), m_startup(m_form, m_options, m_ports)
{
    for (int16_t n = 1; n <= 16; ++n) {
        m_menuHandlers.insert(m_form.mnuPortsCom[n - 1].get(), [this, n] { m_ports.mnuPortsCom_Click(n); });
        m_menuHandlers.insert(m_form.mnuVFOCom[n - 1].get(), [this, n] { m_ports.mnuVFOCom_Click(n); });
    }
    m_menuHandlers.insert(&m_form.mnuTCPPort1, [this] { m_options.mnuTCPPort1_Click(); });
    m_menuHandlers.insert(&m_form.mnuTCPPort2, [this] { m_options.mnuTCPPort2_Click(); });

    m_buttonHandlers.insert(&m_form.cmdExit, [this] { m_startup.cmdExit_Click(); });
    wirePorts();
}

void Program::wirePorts()
{
    // A device pulled out while open is closed by the port and told once here.
    m_form.MSComm1.setOnLost([this](const QString &reason) {
        m_form.MsgBox(QStringLiteral("FS port ") + m_form.MSComm1.devicePath(m_form.MSComm1.CommPort()) +
                          QStringLiteral(" was closed: ") + reason,
                      QStringLiteral("FS Com Port error"));
    });
    m_form.MSComm2.setOnLost([this](const QString &reason) {
        m_form.MsgBox(QStringLiteral("VFO port ") + m_form.MSComm2.devicePath(m_form.MSComm2.CommPort()) +
                          QStringLiteral(" was closed: ") + reason,
                      QStringLiteral("VFO Com Port error"));
    });
}

void Program::menuItemClicked(const MenuItem &item)
{
    const auto handler = m_menuHandlers.constFind(&item);
    if (handler != m_menuHandlers.constEnd())
        (*handler)();
}

void Program::buttonClicked(const Button &button)
{
    const auto handler = m_buttonHandlers.constFind(&button);
    if (handler != m_buttonHandlers.constEnd())
        (*handler)();
}

}  // namespace app
