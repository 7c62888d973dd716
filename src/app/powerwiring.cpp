/*
 * Connects the radio power menus and the transmission-log folder menu to their handlers, and gives
 * the log the link and radio readings of the moment. Every answer the VFO relay gets from the
 * radio is first stored, stamped with the form's clock, in the station's rig state and then handed
 * to the power station. An operator's power clicks go to the remote power control; elsewhere the
 * power station acts inside the form's trap. linkNow and radioNow leave their fields empty when
 * there is no connection or no recent reading.
 */
#include "app/program.h"

#include "cat/rigctltables.h"
#include "platform/hostport.h"

#include <QDir>
#include <QFileInfo>

namespace app {

using namespace form;

namespace {
// The last radio answers kept for the log's frequency and mode: older ones say nothing true.
constexpr qint64 kRadioReadingMaxAgeMs = 10 * 60 * 1000;
} // namespace

void Program::wirePower()
{
    // The time stamp lets radioNow judge the answer's age; the power station's result is what the
    // relay gets back.
    m_vfoRelay.setOnRadioAnswer([this](const QString &answer) {
        m_stationRig.read(answer, m_form.nowMs());
        return m_powerStation.answered(answer);
    });
    m_menuHandlers.insert(&m_form.mnuRadioOn, [this] {
        if (m_form.isOperator()) {
            m_remotePower.mnuRadioOn_Click();
            return;
        }
        m_form.trap(QStringLiteral("mnuRadioOn"), [&] { m_powerStation.switchOn(); });
    });
    m_menuHandlers.insert(&m_form.mnuRadioOff, [this] {
        if (m_form.isOperator()) {
            // The remote power control is told whether the operator's PTT is keyed at the moment
            // of the click.
            m_remotePower.mnuRadioOff_Click(m_operatorPtt.keyed());
            return;
        }
        m_form.trap(QStringLiteral("mnuRadioOff"), [&] {
            const int chosen = m_form.dialogs().choose(
                QStringLiteral("Switch the radio off?"), QStringLiteral("Radio Power"),
                {QStringLiteral("Switch it off"), QStringLiteral("Leave it on")}, 1);
            // Index 0 is "Switch it off"; the default choice 1 and any other answer leave the
            // radio on.
            if (chosen == 0)
                m_powerStation.switchOff();
        });
    });
    m_menuHandlers.insert(&m_form.mnuTxLogFolder, [this] {
        const QString folder = QFileInfo(m_txLog.path()).absolutePath();
        // Made if no transmission has been logged yet: the viewer opens it empty.
        if (!QDir().mkpath(folder)) {
            m_form.MsgBox(QStringLiteral("Cannot make the folder ") + folder,
                          QStringLiteral("Transmission Log"));
            return;
        }
        m_form.setStatus(QStringLiteral("transmission log: ") + m_txLog.path());
        // Opening reports back later: the callback keeps its own copy of the folder and names the
        // log file on failure.
        m_form.launcher().openDocument(folder, [this, folder](bool opened) {
            if (!opened)
                m_form.MsgBox(QStringLiteral("No program could open the folder %1.\n\nThe log is %2.")
                                  .arg(folder, m_txLog.path()),
                              QStringLiteral("Transmission Log"));
        });
    });
}

void Program::applyPower()
{
    m_powerStation.apply();
    m_remotePower.show();
    // Only a station or an operator shows the radio's state; any other role has the field cleared.
    if (!m_form.isStation() && !m_form.isOperator())
        m_form.statusBar.radio.clear();
}

ptt::TransmissionLog::Link Program::linkNow() const
{
    const platform::Socket &socket = m_form.wskServer1;
    // Without a connected socket, the log gets an empty Link.
    if (socket.State() != platform::Socket::Connected)
        return {};
    return {platform::hostPort(socket.RemoteHost(), socket.RemotePort()),
            socket.Secure() ? QStringLiteral("authenticated") : QStringLiteral("seed")};
}

ptt::TransmissionLog::Radio Program::radioNow() const
{
    // Readings older than ten minutes count as none, and the log gets an empty Radio.
    const cat::RigState state = m_stationRig.freshAt(m_form.nowMs(), kRadioReadingMaxAgeMs);
    if (!state.ifKnown)
        return {};
    // An unknown mode digit gives a null pointer and an empty mode name, but the frequency is
    // still written.
    const cat::rigctl::Mode *mode = cat::rigctl::modeByDigit(state.modeDigit);
    return {QString::number(state.vfoA), mode ? QString::fromLatin1(mode->name) : QString()};
}

} // namespace app
