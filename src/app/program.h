#pragma once

#include "app/optionmenus.h"
#include "app/portreturn.h"
#include "app/securelink/securelinksetting.h"
#include "app/startup.h"
#include "app/statusfields.h"
#include "app/uievents.h"
#include "audio/audiocontrol.h"
#include "cat/catdisplay.h"
#include "cat/heldrigstate.h"
#include "cat/polling.h"
#include "cat/powerstation.h"
#include "cat/remotepower.h"
#include "cat/rigcontrolserver.h"
#include "cat/shuttlekeys.h"
#include "cat/vforelay.h"
#include "form/frmquenlar.h"
#include "form/portmenus.h"
#include "link/datagrampath.h"
#include "link/dispatcher.h"
#include "link/heartbeat.h"
#include "link/linkcontrol.h"
#include "link/linkecho.h"
#include "link/linksender.h"
#include "ptt/deadman.h"
#include "ptt/footswitch.h"
#include "ptt/operatorptt.h"
#include "ptt/powerline.h"
#include "ptt/ptthold.h"
#include "ptt/pttsources.h"
#include "ptt/stationkeying.h"
#include "ptt/transmissionlog.h"
#include "ptt/transmittimeout.h"

#include <QHash>

#include <functional>

namespace app {

// The main form with its handlers, wired to the form's components and to the window's events.
class Program : public UiEvents {
public:
    explicit Program(form::Environment env);

    form::frmQuenlar &form() { return m_form; }
    form::PortMenus &portMenus() { return m_ports; }
    OptionMenus &optionMenus() { return m_options; }
    link::LinkControl &linkControl() { return m_link; }
    link::Dispatcher &dispatcher() { return m_dispatcher; }
    link::LinkSender &sender() { return m_sender; }
    ptt::Footswitch &footswitch() { return m_footswitch; }
    ptt::PttSources &pttSources() { return m_pttSources; }
    // The operator's one press and release of PTT, for every source, and what it holds.
    ptt::OperatorPtt &operatorPtt() { return m_operatorPtt; }
    ptt::PttHold &pttHold() { return m_hold; }
    ptt::DeadMan &deadMan() { return m_deadMan; }
    ptt::TransmitTimeout &transmitTimeout() { return m_timeout; }
    link::Heartbeat &heartbeat() { return m_heartbeat; }
    cat::Polling &polling() { return m_polling; }
    cat::ShuttleKeys &shuttleKeys() { return m_shuttle; }
    cat::CatDisplay &catDisplay() { return m_catDisplay; }
    audio::AudioControl &audio() { return m_audio; }
    cat::RigControlServer &rigControlServer() { return m_rigctl; }
    link::LinkEcho &linkEcho() { return m_echo; }
    link::DatagramPath &datagramPath() { return m_datagrams; }
    StatusFields &statusFields() { return m_statusFields; }
    cat::PowerStation &powerStation() { return m_powerStation; }
    cat::RemotePower &remotePower() { return m_remotePower; }
    ptt::TransmissionLog &transmissionLog() { return m_txLog; }

    // Runs the window's load handler: the program's one entry.
    void load();

    void menuItemClicked(const form::MenuItem &item) override;
    void menuOpening(const form::Menu &menu) override;
    void buttonClicked(const form::Button &button) override;
    void pttMouseDown() override { m_pttSources.cmdPTT_MouseDown(); }
    void pttMouseUp() override { m_pttSources.cmdPTT_MouseUp(); }
    void spaceKeyDown() override { m_pttSources.Form_KeyDown(ptt::PttSources::kSpace); }
    void spaceKeyUp() override { m_pttSources.Form_KeyUp(ptt::PttSources::kSpace); }
    void windowActivated() override { m_startup.Form_Activate(); }
    void windowClosing() override { m_startup.Form_Unload(); }

private:
    void wireMenus();
    void wireComponents();
    // The radio's power at both ends and the station's transmission log (powerwiring.cpp).
    void wirePower();
    void applyPower();
    ptt::TransmissionLog::Link linkNow() const;
    ptt::TransmissionLog::Radio radioNow() const;
    // Remote Operator (true) or Remote Station chosen in the Mode menu.
    void changeRole(bool toOperator);
    // The release every end of the link performs first.
    link::EndRelease linkEnded();

    form::frmQuenlar m_form;
    link::LinkSender m_sender;
    // Before the keying that writes to it.
    ptt::TransmissionLog m_txLog;
    // The owners of the timers, before those that start and stop them.
    ptt::TransmitTimeout m_timeout;
    link::Heartbeat m_heartbeat;
    cat::Polling m_polling;
    OptionMenus m_options;
    form::PortMenus m_ports;
    link::LinkControl m_link;
    securelink::SecureLinkSetting m_secureLink;
    Startup m_startup;
    ptt::StationKeying m_keying;
    ptt::PttHold m_hold;
    ptt::DeadMan m_deadMan;
    link::DatagramPath m_datagrams;
    ptt::OperatorPtt m_operatorPtt;
    ptt::Footswitch m_footswitch;
    ptt::PttSources m_pttSources;
    link::Dispatcher m_dispatcher;
    link::LinkEcho m_echo;
    cat::CatDisplay m_catDisplay;
    cat::VfoRelay m_vfoRelay;
    cat::ShuttleKeys m_shuttle;
    audio::AudioControl m_audio;
    PortReturn m_portReturn;
    // After the PTT it keys: it goes first and releases what its clients held.
    cat::RigControlServer m_rigctl;
    StatusFields m_statusFields;
    ptt::PowerLine m_powerLine;
    cat::PowerStation m_powerStation;
    cat::RemotePower m_remotePower;
    cat::HeldRigState m_stationRig; // the radio's answers as the station reads them, for the log
    QHash<const form::MenuItem *, std::function<void()>> m_menuHandlers;
    QHash<const form::Button *, std::function<void()>> m_buttonHandlers;
};

} // namespace app
