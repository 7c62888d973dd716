/*
 * Handles the text that arrives on the VFO serial port and the menu option that turns the remote
 * VFO on and off. At the operator, the logging program's text gathers in m_vfobuffer until a ";"
 * arrives and then goes over the link whole. At the station, the radio's text goes through the
 * display's parser and the optional answer hook, then to the link and the display. The menu
 * handler flips the option, sets the lamp and status, and rereads the chosen port.
 */
#include "cat/vforelay.h"

#include "cat/catdisplay.h"
#include "form/catview.h"
#include "form/portmenus.h"
#include "link/linksender.h"

namespace cat {

using form::Lamp;
using namespace form::colour;

void VfoRelay::MSComm2_OnComm()
{
    m_form.trap(QStringLiteral("MSComm2_OnComm"), [&] {
        const bool connected = m_form.wskServer1.State() == platform::Socket::Connected;
        if (m_form.isOperator()) {
            if (!connected) {
                // The text stays in the port and goes out with the first event after the link is up.
                m_form.MsgBox(QStringLiteral("Can't send because a client is not connected yet."), QString(),
                              platform::Dialogs::Icon::Information);
                m_form.setStatus(link::notConnectedStatus());
                return;
            }
            m_vfobuffer += m_form.MSComm2.Input();
            // Once any ";" is held, the whole buffer goes, tail included: "FA00014000000;FA0"
            // sends all 17 characters at once.
            if (m_vfobuffer.contains(QLatin1Char(';'))) {
                const QString text = m_vfobuffer;
                m_vfobuffer.clear();
                m_sender.send(text);
                m_form.setRoutineStatus(QStringLiteral("vfo data sent to winsock"));
            } else if (m_vfobuffer.size() > kMaxBuffered) {
                m_vfobuffer.clear();
            }
        } else if (m_form.isStation()) {
            // The port is read and parsed, and the hook runs, before the link is checked, so the
            // hook sees every whole answer even while no client is connected.
            QString answer = m_display.parsecat(m_form.MSComm2.Input());
            const bool whole = answer != QLatin1String("incomplete") && !answer.isEmpty();
            if (whole && m_onAnswer)
                answer = m_onAnswer(answer);
            if (!connected) {
                m_form.setStatus(link::notConnectedStatus());
                return;
            }
            // An answer the hook emptied, which is one the station asked for itself, is neither
            // sent nor shown.
            if (answer == QLatin1String("incomplete") || answer.isEmpty())
                return;
            m_sender.send(answer);
            m_display.update(answer);
        }
    });
}

void VfoRelay::mnuVFOEnabled_Click()
{
    m_form.trap(QStringLiteral("mnuVFOEnabled"), [&] {
        const form::Switch vfo = m_form.vfoEnabled();
        vfo.flip(m_form);
        if (vfo.off()) {
            m_form.shpVFOEnabled.setFillColor(kRed);
            m_form.shpVFOEnabled.setFillStyle(Lamp::kTransparent);
            m_form.setStatus(QStringLiteral("remote VFO disabled"));
        } else {
            m_form.shpVFOEnabled.setFillColor(kGreen);
            m_form.shpVFOEnabled.setFillStyle(Lamp::kSolid);
            m_form.setStatus(QStringLiteral("remote VFO enabled"));
            // The port setting is reread on each enable; when it is empty, the message is shown
            // and no port is opened.
            m_form.vfoport = m_form.GetSetting(form::settings::kVfoPort);
            if (m_form.vfoport.isEmpty()) {
                m_form.MsgBox(QString::fromLatin1(kNoVfoPort), QStringLiteral("VFO Com Port error"));
                return;
            }
            // A name that portNumber turns into 0 leaves the port menu untouched.
            if (const int16_t n = form::PortMenus::portNumber(m_form.vfoport))
                m_ports.mnuVFOCom_Click(n);
        }
    });
}

} // namespace cat
