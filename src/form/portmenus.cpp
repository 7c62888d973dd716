#include "form/portmenus.h"

#include "form/frmquenlar.h"
#include "platform/vb.h"

namespace form {

namespace {

constexpr uint32_t kDsrOn = colour::kRed;
constexpr uint32_t kDsrOff = colour::kGreen;

void checkOnly(std::array<std::unique_ptr<MenuItem>, 16> &items, int16_t n)
{
    for (int i = 1; i <= 16; ++i)
        items[i - 1]->setChecked(i == n);
}

} // namespace

void PortMenus::mnuPortsCom_Click(int16_t n)
{
    // The one item without a blank before the parenthesis keeps its own report text.
    const QString context = n == 7 ? QStringLiteral("VB6 runtime error(com7): ")
                                   : QStringLiteral("VB6 runtime error (com%1): ").arg(n);
    platform::trapErrors(
        QStringLiteral("FS port %1").arg(n), [&] { openFs(n); },
        [&](const platform::RuntimeError &e) {
            m_form.MsgBox(context + e.report(), QString(), platform::Dialogs::Icon::Information);
        });
}

void PortMenus::mnuVFOCom_Click(int16_t n)
{
    const QString context = QStringLiteral("VB6 runtime error (vfo com%1): ").arg(n);
    platform::trapErrors(
        QStringLiteral("VFO port %1").arg(n), [&] { openVfo(n); },
        [&](const platform::RuntimeError &e) {
            m_form.MsgBox(context + e.report(), QString(), platform::Dialogs::Icon::Information);
        });
}

void PortMenus::openFs(int16_t n)
{
    m_form.SaveSetting(settings::kComPort, QString::number(n));
    m_form.comport = QString::number(n);
    if (m_form.MSComm1.PortOpen())
        m_form.MSComm1.setPortOpen(false);
    m_form.MSComm1.setCommPort(n);
    m_form.MSComm1.setPortOpen(true);
    if (m_onFsOpened)
        m_onFsOpened();
    m_form.shpDSR.setFillColor(m_form.MSComm1.DSRHolding() ? kDsrOn : kDsrOff);
    checkOnly(m_form.mnuPortsCom, n);
    m_form.MSComm1.setSettings(QStringLiteral("9600,N,8,1"));
}

void PortMenus::openVfo(int16_t n)
{
    m_form.SaveSetting(settings::kVfoPort, QString::number(n));
    m_form.vfoport = QString::number(n);
    if (m_form.MSComm2.PortOpen())
        m_form.MSComm2.setPortOpen(false);
    m_form.MSComm2.setCommPort(n);
    m_form.MSComm2.setPortOpen(true);
    checkOnly(m_form.mnuVFOCom, n);
    m_form.MSComm2.setSettings(QStringLiteral("38400,N,8,1"));
}

int16_t PortMenus::portNumber(const QString &stored)
{
    const double n = platform::vb::Val(stored);
    return (n >= 1 && n <= 16 && n == static_cast<int>(n)) ? static_cast<int16_t>(n) : 0;
}

void PortMenus::showDevicePaths()
{
    for (int16_t n = 1; n <= 16; ++n) {
        m_form.mnuPortsCom[n - 1]->setToolTip(m_form.MSComm1.devicePath(n));
        m_form.mnuVFOCom[n - 1]->setToolTip(m_form.MSComm2.devicePath(n));
    }
}

} // namespace form
