#pragma once

#include <QString>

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
    // The status names the cause and the other end: "network error: connection refused by host:port".
    void wskServer1_Error(int32_t number, const QString &description);

    // The TCP port a client connects on; 0, told to the user, when out of range.
    int32_t clientPort();
    // The client's connect once host and port are known.
    void connectTo(const QString &host, int32_t port);
    // The server's listen, as the button and the automatic start do it.
    void listen();
    // Heartbeat timers off and the heartbeat lamp back to neutral.
    void stopHeartbeat();

private:
    void modeError(const char *text);

    form::frmQuenlar &m_form;
    std::function<void()> m_onLinkEnd;
};

} // namespace securelink
