#pragma once

#include "form/linkview.h"

#include <QString>

#include "link/linktexts.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class Timer;
}

namespace securelink {

// The four link buttons and the socket's connect, request, close, error and refused events.
class LinkControl {
public:
    // onLinkEnd: what every end of the link leads to elsewhere (the station's release).
    LinkControl(const form::LinkView &form, std::function<void()> onLinkEnd);
    ~LinkControl();

    void cmdConnect_Click();
    void cmdDisconnect_Click();
    void cmdListen_Click();
    void cmdShutdown_Click();

    void wskServer1_Connect();
    void wskServer1_ConnectionRequest(int32_t requestID);
    void wskServer1_Close();
    // The status names the cause and the other end: "network error: connection refused by host:port";
    // the authenticated link's causes have their own texts and advice in the log.
    void wskServer1_Error(int32_t number, const QString &description);
    // The authenticated link turned a newcomer away; the connected peer, if any, stays.
    void wskServer1_Refused(int32_t number, const QString &description, const QString &peer);
    // Ends the connection for a cause found in its data, as the other end's close does: a server
    // listens again. The status and the log tell the cause.
    void endConnection(int32_t cause);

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

    form::LinkView m_form;
    std::function<void()> m_onLinkEnd;
    RefusalLog m_refusals;
    std::unique_ptr<platform::Timer> m_refusalSummary; // sums up the refusals held back
};

} // namespace securelink
