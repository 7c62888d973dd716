#include "app/program.h"

#include "app/keyrisk.h"

#include <algorithm>

namespace app {

using namespace form;

Program::Program(Environment env)
    : m_form(std::move(env)), m_options(m_form), m_ports(m_form),
      m_link(
          m_form, [this] { linkEnded(); },
          // Back after an outage: the displays catch up now, not at the next poll.
          [this] { m_polling.PollTimer_Timer(); }),
      m_secureLink(m_form, m_link), m_startup(m_form, m_options, m_ports, m_link, m_rigctl, m_secureLink),
      m_sender(m_form), m_keying(m_form, m_sender), m_hold(m_form, m_sender),
      m_deadMan(m_form, m_keying, m_sender), m_operatorPtt(m_form, m_hold),
      m_footswitch(m_form, m_operatorPtt, m_ports), m_pttSources(m_form, m_operatorPtt, m_keying),
      m_timeout(m_form, m_keying, m_operatorPtt), m_heartbeat(m_form, [this] { linkEnded(); }),
      m_dispatcher(m_form, m_heartbeat), m_echo(m_form), m_catDisplay(m_form),
      m_vfoRelay(m_form, m_sender, m_catDisplay, m_ports), m_polling(m_form, m_sender),
      m_shuttle(m_form, m_sender, m_form.keys()), m_audio(m_form, m_sender), m_portReturn(m_form, m_ports),
      m_rigctl(m_form, m_sender, m_form.rigctlServer(),
               {[this] { m_operatorPtt.press(ptt::PttSource::RigControl); },
                [this] { m_operatorPtt.release(ptt::PttSource::RigControl); },
                [this] { return m_operatorPtt.keyed(); }}),
      m_statusFields(m_form, m_link, m_dispatcher, m_echo, m_rigctl)
{
    wireMenus();
    wireComponents();
    m_ports.showDevicePaths();
}

void Program::load()
{
    m_startup.Form_Load();
    m_audio.lookUpMumbleVersion();
    warnIfDefaultLinkKey(m_form);
    // Whether or not the start listened or connected: a barred link says why.
    m_link.showBar();
    m_sender.prepare();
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
        {&m_form.mnuClient, &OptionMenus::mnuClient_Click},
        {&m_form.mnuServer, &OptionMenus::mnuServer_Click},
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

void Program::linkEnded()
{
    m_keying.releaseOnLinkEnd();
    // A PTT still held at the operator keys nothing when the link is back: the next press does.
    if (m_hold.linkEnded() && m_form.isOperator())
        m_form.setStatus(QStringLiteral("PTT released: the link ended"));
    m_deadMan.reset();
}

void Program::wireComponents()
{
    m_form.wskServer1.setEvents({
        [this] {
            m_dispatcher.reset();
            m_echo.reset();
            m_deadMan.reset();
            m_link.wskServer1_Connect();
            warnIfDefaultLinkKey(m_form);
            m_statusFields.refresh();
        },
        [this](int32_t requestID) {
            m_dispatcher.reset();
            m_echo.reset();
            m_deadMan.reset();
            m_link.wskServer1_ConnectionRequest(requestID);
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
    m_heartbeat.setClientEnd(
        {[this] { return m_link.retrying(); }, [this](const QString &cause) { m_link.clientLost(cause); }});
    m_form.MSComm1.setOnComm([this] { m_footswitch.MSComm1_OnComm(); });
    m_form.MSComm2.setOnComm([this] { m_vfoRelay.MSComm2_OnComm(); });
    link::Dispatcher::Operations ops;
    ops.catDisplayUpdate = [this](const QString &text) {
        m_catDisplay.update(text);
        m_rigctl.catArrived(text);
    };
    ops.radioKey = [this] {
        m_keying.RadioKey(true);
        m_deadMan.pttOnArrived();
    };
    ops.radioUnkey = [this] {
        m_deadMan.pttOffArrived();
        m_keying.RadioUnkey(true);
    };
    ops.pttKeepAlive = [this] { m_deadMan.keepAliveArrived(); };
    ops.stationReleased = [this] { m_hold.stationReleased(); };
    ops.stationPttLine = [this](const QString &text) { m_hold.stationReported(text); };
    ops.mumbleConnect = [this] { return m_audio.MumbleConnectForOtherEnd() != 0; };
    ops.mumbleDisconnect = [this] { return m_audio.MumbleDisconnect() != 0; };
    ops.sonobusConnect = [this] { return m_audio.SonobusConnect() != 0; };
    ops.sonobusDisconnect = [this] { return m_audio.SonobusDisconnect() != 0; };
    ops.linkEcho = [this](const QString &message) { return m_echo.take(message); };
    m_dispatcher.setOperations(std::move(ops));

    m_form.DebounceTimerKey->setOnTick([this] { m_footswitch.DebounceTimerKey_Timer(); });
    m_form.DebounceTimerDekey->setOnTick([this] { m_footswitch.DebounceTimerDekey_Timer(); });
    m_form.Timer1->setOnTick([this] { m_timeout.Timer1_Timer(); });
    m_form.tmrHBTx->setOnTick([this] { m_heartbeat.tmrHBTx_Timer(); });
    m_form.tmrHBRx->setOnTick([this] { m_heartbeat.tmrHBRx_Timer(); });
    m_form.PollTimer->setOnTick([this] { m_polling.PollTimer_Timer(); });
    m_form.tmrKeycheck->setOnTick([this] { m_shuttle.tmrKeycheck_Timer(); });

    // A device pulled out while open is closed by the port, told once, and opened again when it
    // comes back. A station's radio is released meanwhile: the port must not come back keyed; an
    // operator's footswitch is released, its state unknown until its port is back and it is seen up.
    m_ports.setOnFsOpened([this] { m_footswitch.portOpened(); });
    m_form.MSComm1.setOnLost([this](const QString &reason) {
        m_footswitch.portLost();
        platform::trapQuietly(QStringLiteral("radio release on the lost FS port"),
                              [this] { m_keying.releaseOnLinkEnd(); });
        m_portReturn.lost(PortReturn::Fs, reason);
    });
    m_form.MSComm2.setOnLost([this](const QString &reason) { m_portReturn.lost(PortReturn::Vfo, reason); });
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
    m_link.modeMayHaveChanged();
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
