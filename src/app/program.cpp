#include "app/program.h"

#include "app/keyrisk.h"
#include "app/powersettings.h"

#include <QDateTime>

#include <algorithm>

namespace app {

using namespace form;

Program::Program(Environment env)
    : m_form(std::move(env)), m_sender(m_form),
      m_txLog({[this] { return linkNow(); }, [this] { return radioNow(); },
               [] { return QDateTime::currentMSecsSinceEpoch(); }},
              m_form.dataFolder().isEmpty() ? ptt::TransmissionLog::defaultPath()
                                            : m_form.dataFolder() + QStringLiteral("/transmissions.tsv")),
      m_timeout(m_form), m_heartbeat(m_form, [this] { m_link.heartbeatLost(); }), m_polling(m_form, m_sender),
      m_options(m_form), m_ports(m_form),
      m_link(
          m_form, m_heartbeat, [this] { return linkEnded(); },
          // Back after an outage: the displays catch up now, not at the next poll.
          [this] { m_polling.PollTimer_Timer(); }),
      m_secureLink(m_form, m_link), m_startup(m_form, m_options, m_ports, m_link, m_rigctl, m_secureLink),
      m_keying(m_form, m_sender, m_timeout), m_hold(m_form, m_sender), m_deadMan(m_form, m_keying, m_sender),
      m_datagrams(m_form, m_form.datagrams()), m_operatorPtt(m_form, m_hold, m_timeout),
      m_footswitch(m_form, m_operatorPtt, m_ports), m_pttSources(m_form, m_operatorPtt, m_keying),
      m_dispatcher(m_form, m_heartbeat), m_echo(m_form), m_catDisplay(m_form),
      m_vfoRelay(m_form, m_sender, m_catDisplay, m_ports), m_shuttle(m_form, m_sender, m_form.keys()),
      m_audio(m_form, m_sender), m_portReturn(m_form, m_ports),
      m_rigctl(m_form, m_sender, m_form.rigctlServer(),
               {[this] { m_operatorPtt.press(ptt::PttSource::RigControl); },
                [this] { m_operatorPtt.release(ptt::PttSource::RigControl); },
                [this] { return m_operatorPtt.keyed(); },
                [this] {
                    return !m_remotePower.heard() || m_remotePower.power() == cat::Power::Unknown ? -1
                           : m_remotePower.power() == cat::Power::On                              ? 1
                                                                                                  : 0;
                },
                [this](bool on) { return m_remotePower.rigctlSet(on, m_operatorPtt.keyed()); }}),
      m_statusFields(m_form, m_link, m_dispatcher, m_echo, m_rigctl, m_datagrams), m_powerLine(m_form),
      m_powerStation(m_form, m_sender,
                     {[this] { return m_powerLine.pulse(); }, [this] { return m_keying.keyed(); },
                      [this] { return static_cast<int64_t>(m_form.powerpulse.count()); }}),
      m_remotePower(m_form, m_sender)
{
    m_keying.attachLog(&m_txLog);
    m_timeout.attach(m_keying, m_operatorPtt);
    wireMenus();
    wireComponents();
    wirePower();
    m_ports.showDevicePaths();
}

void Program::load()
{
    m_startup.Form_Load();
    readPowerSettings(m_form);
    m_txLog.setRotation(m_form.txlogsize, m_form.txlogkeep);
    // The timers' owners run as the settings just read say.
    m_polling.apply();
    m_shuttle.apply();
    // Looked up now, off the event loop, so that a start asked for later finds it ready.
    m_audio.lookUpMumbleVersion();
    warnIfDefaultLinkKey(m_form);
    // Whether or not the start listened or connected: a barred link says why.
    m_link.showBar();
    m_sender.prepare();
    applyPower();
    m_statusFields.refresh();
    // The store has logged each finding; a window shows them together, once. Headless
    // dialogs show nothing, so the log does not say it twice.
    const QStringList &problems = m_form.settings().problems();
    if (!problems.isEmpty())
        m_form.dialogs().message(problems.join(QStringLiteral("\n\n")), QStringLiteral("Settings file"),
                                 platform::Dialogs::Icon::Warning);
}

void Program::wireMenus()
{
    for (int16_t n = 1; n <= 16; ++n) {
        m_menuHandlers.insert(m_form.mnuPortsCom[n - 1].get(), [this, n] { m_ports.mnuPortsCom_Click(n); });
        m_menuHandlers.insert(m_form.mnuVFOCom[n - 1].get(), [this, n] { m_ports.mnuVFOCom_Click(n); });
    }
    m_menuHandlers.insert(&m_form.mnuPortsAssign, [this] { m_ports.mnuPortsAssign_Click(); });
    m_menuHandlers.insert(&m_form.mnuVFOAssign, [this] { m_ports.mnuVFOAssign_Click(); });
    const std::pair<MenuItem *, void (OptionMenus::*)()> options[] = {
        {&m_form.mnuTCPPort1, &OptionMenus::mnuTCPPort1_Click},
        {&m_form.mnuTCPPort2, &OptionMenus::mnuTCPPort2_Click},
        {&m_form.mnuNetClient, &OptionMenus::mnuNetClient_Click},
        {&m_form.mnuNetServer, &OptionMenus::mnuNetServer_Click},
        {&m_form.mnuNetAutoconnect, &OptionMenus::mnuNetAutoconnect_Click},
        {&m_form.mnuMinimized, &OptionMenus::mnuMinimized_Click},
        {&m_form.mnuTimeout, &OptionMenus::mnuTimeout_Click},
        {&m_form.mnuDefineTCP1, &OptionMenus::mnuDefineTCP1_Click},
        {&m_form.mnuDefineTCP2, &OptionMenus::mnuDefineTCP2_Click},
        {&m_form.mnuChangeKey, &OptionMenus::mnuChangeKey_Click},
        {&m_form.mnuSecureLink, &OptionMenus::mnuSecureLink_Click},
        {&m_form.mnuPoll, &OptionMenus::mnuPoll_Click},
        {&m_form.mnuPollTimer, &OptionMenus::mnuPollTimer_Click},
        {&m_form.mnuDebounce, &OptionMenus::mnuDebounce_Click},
        {&m_form.mnuRTTYOffset, &OptionMenus::mnuRTTYOffset_Click},
        {&m_form.mnuRTTYOffsetValue, &OptionMenus::mnuRTTYOffsetValue_Click},
        {&m_form.mnuUserGuide, &OptionMenus::mnuUserGuide_Click},
        {&m_form.mnuViewReadme, &OptionMenus::mnuViewReadme_Click},
        {&m_form.mnuHelpAbout, &OptionMenus::mnuHelpAbout_Click},
    };
    for (const auto &[item, handler] : options)
        m_menuHandlers.insert(item, [this, handler = handler] { (m_options.*handler)(); });
    m_menuHandlers.insert(&m_form.mnuClient, [this] { changeRole(true); });
    m_menuHandlers.insert(&m_form.mnuServer, [this] { changeRole(false); });
    m_menuHandlers.insert(&m_form.mnuFSEnabled, [this] { m_footswitch.mnuFSEnabled_Click(); });
    m_menuHandlers.insert(&m_form.mnuDTRPTT, [this] { m_footswitch.mnuDTRPTT_Click(); });
    m_menuHandlers.insert(&m_form.mnuRTSPTT, [this] { m_footswitch.mnuRTSPTT_Click(); });
    m_menuHandlers.insert(&m_form.mnuVFOEnabled, [this] { m_vfoRelay.mnuVFOEnabled_Click(); });
    m_menuHandlers.insert(&m_form.mnuRigctl, [this] { m_rigctl.mnuRigctl_Click(); });
    m_menuHandlers.insert(&m_form.mnuMumbleAudio, [this] { m_audio.mnuMumbleAudio_Click(); });
    m_menuHandlers.insert(&m_form.mnuSonobusAudio, [this] { m_audio.mnuSonobusAudio_Click(); });
    m_buttonHandlers.insert(&m_form.cmdConfigAudio, [this] { m_audio.cmdConfigAudio_Click(); });

    m_buttonHandlers.insert(&m_form.cmdExit, [this] { m_startup.cmdExit_Click(); });
    m_buttonHandlers.insert(&m_form.cmdConnect, [this] { m_link.cmdConnect_Click(); });
    m_buttonHandlers.insert(&m_form.cmdDisconnect, [this] { m_link.cmdDisconnect_Click(); });
    m_buttonHandlers.insert(&m_form.cmdListen, [this] { m_link.cmdListen_Click(); });
    m_buttonHandlers.insert(&m_form.cmdShutdown, [this] { m_link.cmdShutdown_Click(); });
}

void Program::changeRole(bool toOperator)
{
    // One transition: what the old role holds on the port is let go before the new role's lines
    // are set, so that no click on a menu keys a station's radio or leaves it keyed.
    m_form.trap(QStringLiteral("role change"), [&] {
        if (toOperator && m_form.isStation()) {
            m_deadMan.reset();
            m_keying.leaveStation();
        } else if (!toOperator && m_form.isOperator()) {
            m_operatorPtt.leaveOperator();
        }
    });
    if (toOperator)
        m_options.mnuClient_Click();
    else
        m_options.mnuServer_Click();
}

link::EndRelease Program::linkEnded()
{
    // What cannot fail goes first; the radio's line may throw, and the link control traps it.
    link::EndRelease release;
    release.pttWasHeld = m_hold.linkEnded();
    m_deadMan.reset();
    m_datagrams.connectionEnded();
    m_polling.stop();
    m_keying.releaseOnLinkEnd();
    release.refused = m_keying.refusedRelease();
    m_powerStation.connectionChanged();
    m_remotePower.linkEnded();
    return release;
}

void Program::wireComponents()
{
    m_form.wskServer1.setEvents({
        [this] {
            m_dispatcher.reset();
            m_echo.reset();
            m_deadMan.reset();
            m_link.wskServer1_Connect();
            m_datagrams.connectionStarted();
            m_polling.apply();
            m_powerStation.connectionChanged();
            m_remotePower.connected();
            warnIfDefaultLinkKey(m_form);
            m_statusFields.refresh();
        },
        [this](int32_t requestID) {
            m_dispatcher.reset();
            m_echo.reset();
            m_deadMan.reset();
            m_link.wskServer1_ConnectionRequest(requestID);
            m_datagrams.connectionStarted();
            m_polling.apply();
            m_powerStation.connectionChanged();
            m_remotePower.connected();
            warnIfDefaultLinkKey(m_form);
            m_statusFields.refresh();
        },
        [this](int32_t) {
            m_dispatcher.wskServer1_DataArrival();
            // Bytes that ended the connection (the other end turning this one away) are no return.
            if (m_form.wskServer1.State() == platform::Socket::Connected)
                m_link.peerHeard();
            m_statusFields.refresh();
        },
        [this] {
            m_link.wskServer1_Close();
            m_statusFields.refresh();
        },
        [this](int32_t number, const QString &description) {
            m_link.wskServer1_Error(number, description);
            m_statusFields.refresh();
        },
        [this](int32_t number, const QString &description, const QString &peer) {
            m_link.wskServer1_Refused(number, description, peer);
            m_statusFields.refresh();
        },
    });
    m_dispatcher.setOnBroken([this](int32_t cause) { m_link.endConnection(cause); });
    link::Dispatcher::Operations ops;
    ops.catDisplayUpdate = [this](const QString &text) {
        m_catDisplay.update(text);
        m_rigctl.catArrived(text);
    };
    // The dead-man watches before the line rises: whatever fails after it, something releases.
    ops.radioKey = [this] {
        m_deadMan.pttOnArrived();
        m_keying.RadioKey(true);
    };
    ops.radioUnkey = [this] {
        m_deadMan.pttOffArrived();
        m_keying.RadioUnkey(true);
    };
    ops.pttKeepAlive = [this] { m_deadMan.keepAliveArrived(); };
    // A keep-alive by either path feeds the dead-man alike.
    m_datagrams.setOnKeepAlive([this] {
        if (m_form.FSEnabled)
            m_deadMan.keepAliveArrived();
    });
    m_hold.setOnHeld([this](bool held) { m_datagrams.holdChanged(held); });
    ops.stationReleased = [this] { m_hold.stationReleased(); };
    ops.stationPttLine = [this](const link::PttLineReport &report) { m_hold.stationReported(report); };
    ops.mumbleConnect = [this] { return m_audio.MumbleConnectForOtherEnd() != 0; };
    ops.mumbleDisconnect = [this] { return m_audio.MumbleDisconnect() != 0; };
    ops.sonobusConnect = [this] { return m_audio.SonobusConnectForOtherEnd() != 0; };
    ops.sonobusDisconnect = [this] { return m_audio.SonobusDisconnect() != 0; };
    ops.linkEcho = [this](const QString &message) { return m_echo.take(message); };
    ops.pttSource = [this](const QString &source) { m_txLog.keyedBy(source); };
    ops.powerRequest = [this](const QString &message) { m_powerStation.request(message); };
    ops.catToRadio = [this](const QString &text) { m_powerStation.sentToRadio(text); };
    ops.powerState = [this](const QString &word) { m_remotePower.stateArrived(word); };
    ops.powerRefused = [this](const QString &why) { m_remotePower.refusedArrived(why); };
    m_dispatcher.setOperations(std::move(ops));

    // A device pulled out while open is closed by the port, told once, and opened again when it
    // comes back. A station's radio is released meanwhile: the port must not come back keyed; an
    // operator's footswitch is released, its state unknown until its port is back and it is seen up.
    m_ports.setOnFsOpened([this] { m_footswitch.portOpened(); });
    m_form.MSComm1.setOnLost([this](const QString &reason) {
        m_footswitch.portLost();
        platform::trapQuietly(QStringLiteral("radio release on the lost FS port"),
                              [this] { m_keying.releaseOnLinkEnd(ptt::Ending::PortLost); });
        m_portReturn.lost(PortReturn::Fs, reason);
    });
    m_form.MSComm2.setOnLost([this](const QString &reason) { m_portReturn.lost(PortReturn::Vfo, reason); });
    // Who holds a busy device is found after the refusal was told: the name follows on the status line.
    for (platform::SerialPort *port : {&m_form.MSComm1, &m_form.MSComm2})
        port->setOnHolderFound([this](const QString &description) { m_form.setStatus(description); });
    m_startup.setOnPortNotOpened([this](PortReturn::Port port) { m_portReturn.notOpened(port); });
}

void Program::menuItemClicked(const MenuItem &item)
{
    const auto handler = m_menuHandlers.constFind(&item);
    if (handler != m_menuHandlers.constEnd())
        (*handler)();
    // A menu may have changed the link key or the mode: the texts sealed ahead and the
    // authenticated link's key follow, and the rig control server runs at the Remote Operator only.
    m_sender.prepare();
    m_secureLink.apply();
    m_rigctl.apply();
    m_polling.apply();
    m_shuttle.apply();
    m_link.modeMayHaveChanged();
    applyPower();
    m_statusFields.refresh();
}

void Program::menuOpening(const Menu &menu)
{
    // Devices come and go: a port menu shows which are there as it opens.
    if (std::find(menu.items.begin(), menu.items.end(), &m_form.mnuPortsAssign) != menu.items.end() ||
        std::find(menu.items.begin(), menu.items.end(), &m_form.mnuVFOAssign) != menu.items.end())
        m_ports.showDevicePaths();
}

void Program::buttonClicked(const Button &button)
{
    const auto handler = m_buttonHandlers.constFind(&button);
    if (handler != m_buttonHandlers.constEnd())
        (*handler)();
    m_statusFields.refresh();
}

} // namespace app
