#pragma once

#include <cstdint>
#include <functional>

namespace form {
class frmQuenlar;
}

namespace securelink {

// The four link buttons and the socket's connect, request, close and error events.
class LinkControl {
public:
    // onLinkEnd: what every end of the link leads to elsewhere (the station's release).
    LinkControl(form::frmQuenlar &form, std::function<void()> onLinkEnd)
        : m_form(form), m_onLinkEnd(std::move(onLinkEnd))
    {
    }

    void cmdConnect_Click();
    void cmdDisconnect_Click();
    void cmdListen_Click();
    void cmdShutdown_Click();

    void wskServer1_Connect();
    void wskServer1_ConnectionRequest(int32_t requestID);
    void wskServer1_Close();
    void wskServer1_Error();

    // Lamps of the radio's state dark and both frequency displays empty.
    void clearRadioDisplay();
    // Heartbeat timers off and the heartbeat lamp back to neutral.
    void stopHeartbeat();

private:
    void modeError(const char *text);

    form::frmQuenlar &m_form;
    std::function<void()> m_onLinkEnd;
};

}  // namespace securelink
