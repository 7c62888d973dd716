#pragma once

#include "form/frmquenlar.h"
#include "app/optionmenus.h"
#include "form/portmenus.h"
#include "app/startup.h"
#include "app/uievents.h"
#include "audio/audiocontrol.h"
#include "cat/catdisplay.h"
#include "cat/polling.h"
#include "cat/shuttlekeys.h"
#include "cat/vforelay.h"
#include "link/dispatcher.h"
#include "link/heartbeat.h"
#include "link/linkcontrol.h"
#include "link/linksender.h"
#include "ptt/footswitch.h"
#include "ptt/pttsources.h"
#include "ptt/stationkeying.h"
#include "ptt/transmittimeout.h"

#include <QHash>

#include <functional>

namespace app {

using form::Button;
using form::Environment;
using form::frmQuenlar;
using form::MenuItem;
using form::PortMenus;

// The main form with its handlers, wired to the form's components and to the window's events.
class Program : public UiEvents {
public:
    explicit Program(Environment env);

    frmQuenlar &form() { return m_form; }
    Startup &startup() { return m_startup; }
    PortMenus &portMenus() { return m_ports; }
    OptionMenus &optionMenus() { return m_options; }
    securelink::LinkControl &linkControl() { return m_link; }
    securelink::Dispatcher &dispatcher() { return m_dispatcher; }
    securelink::Heartbeat &heartbeat() { return m_heartbeat; }
    securelink::LinkSender &sender() { return m_sender; }
    ptt::Footswitch &footswitch() { return m_footswitch; }
    ptt::PttSources &pttSources() { return m_pttSources; }
    ptt::StationKeying &keying() { return m_keying; }
    cat::CatDisplay &catDisplay() { return m_catDisplay; }
    cat::VfoRelay &vfoRelay() { return m_vfoRelay; }
    audio::AudioControl &audio() { return m_audio; }

    // Runs the window's load handler: the program's one entry.
    void load()
    {
        m_startup.Form_Load();
        m_sender.prepare();
    }

    void menuItemClicked(const MenuItem &item) override;
    void buttonClicked(const Button &button) override;
    void pttMouseDown() override { m_pttSources.cmdPTT_MouseDown(); }
    void pttMouseUp() override { m_pttSources.cmdPTT_MouseUp(); }
    void spaceKeyDown() override { m_pttSources.Form_KeyDown(ptt::PttSources::kSpace); }
    void spaceKeyUp() override { m_pttSources.Form_KeyUp(ptt::PttSources::kSpace); }
    void windowActivated() override { m_startup.Form_Activate(); }
    void windowClosing() override { m_startup.Form_Unload(); }

private:
    void wireMenus();
    void wireComponents();

    frmQuenlar m_form;
    OptionMenus m_options;
    PortMenus m_ports;
    Startup m_startup;
    securelink::LinkSender m_sender;
    ptt::StationKeying m_keying;
    ptt::Footswitch m_footswitch;
    ptt::PttSources m_pttSources;
    ptt::TransmitTimeout m_timeout;
    securelink::LinkControl m_link;
    securelink::Heartbeat m_heartbeat;
    securelink::Dispatcher m_dispatcher;
    cat::CatDisplay m_catDisplay;
    cat::VfoRelay m_vfoRelay;
    cat::Polling m_polling;
    cat::ShuttleKeys m_shuttle;
    audio::AudioControl m_audio;
    QHash<const MenuItem *, std::function<void()>> m_menuHandlers;
    QHash<const Button *, std::function<void()>> m_buttonHandlers;
};

}  // namespace app
