#pragma once

#include "form/linkview.h"

#include <QString>

#include "link/linktexts.h"
#include "link/reconnect.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class Timer;
}

namespace link {

class Heartbeat;

// Asked of a Network Client's user when it connects, at start-up and on Connect.
inline constexpr char kHostPrompt[] = "Enter the IP address or host name to connect to:";

// What the release at a link's end leaves to tell, after the cause's own words.
struct EndRelease {
    bool pttWasHeld = false; // the operator's PTT was held until then
    QString refused;         // the station's device refused the release: what it said
};

// The four link buttons and the socket's connect, request, close, error and refused events.
class LinkControl {
public:
    // onLinkEnd: the release every end of the link performs first, at both roles (the station's
    // radio, the operator's hold).
    // onRestored: a Network Client's link is back after an end it did not ask for.
    LinkControl(const form::LinkView &form, Heartbeat &heartbeat, std::function<EndRelease()> onLinkEnd,
                std::function<void()> onRestored = {});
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
    // The heartbeat found the other end silent for too long.
    void heartbeatLost();
    // Exit and the window's close: no more tries, and the connection ends as every other does.
    void closeForExit();

    // The TCP port a client connects on; 0, told to the user, when out of range.
    int32_t clientPort();
    // The client's connect once host and port are known.
    void connectTo(const QString &host, int32_t port);
    // The server's listen, as the button and the automatic start do it.
    void listen();

    // A Network Client's tries to connect again: after every end it did not ask for, until
    // Client Disconnect, Server Shutdown, a mode change or Exit.
    // True while an end of a client's link is answered by a try (settings "reconnect").
    bool retrying() const;
    // The client's link ended or a try failed, for cause; true when a try follows, told once per cause.
    bool clientLost(const QString &cause);
    // The other end was heard on a client's new connection: the route works both ways.
    void peerHeard();
    // Client Disconnect, Server Shutdown, Exit: no more tries.
    void stopReconnecting();
    // After a menu: a changed mode or network mode ends the tries.
    void modeMayHaveChanged();
    // The client's tries, for those who show them.
    const Reconnect &reconnect() const { return m_reconnect; }
    // Where the client connects: the host as given and the port.
    const QString &host() const { return m_host; }
    int32_t hostPort() const { return m_port; }
    // How long the route may be dead before the link counts as down: the heartbeat's bound.
    int32_t deadRouteMs() const;

    // While barred, the link does not run (the authenticated link without a key worth the name,
    // or without one it could make): a server does not listen and a client does not connect,
    // each saying why. A listening server stops; a connection keeps its mode until it ends.
    // At start it only holds the link back: the start's Listen or Connect, or showBar(), says why.
    void bar(const CauseText &why, bool atStart = false);
    // Says why the link is barred, unless the status line says so already.
    void showBar();
    // The bar is gone: the listen or connect it held back goes ahead.
    void lift();
    bool barred() const { return m_bar.has_value(); }
    // Why, while barred.
    const std::optional<CauseText> &barredFor() const { return m_bar; }

private:
    // The one way a connection ends: this end's PTT released first, whatever fails after it
    // (the release stops polling too); the heartbeat stopped; the radio's displays cleared; then the cause's
    // own steps (close, status, listen again); an operator's held PTT told; a client's try for `lost`.
    void end(const std::function<void()> &steps, const QString &lost = QString());
    // "Must be in client mode to use this button.", or server mode.
    void modeError(bool clientButton);
    void closeError();
    // The status and lamp of a server that listens.
    void listening();
    // A try of the client's: the host resolved afresh, no status of its own.
    void tryAgain();
    void connectSocket();
    enum class Held { Nothing, Listen, Connect };
    // True when the bar holds `what` back, said on the status line and in the log.
    bool heldBack(Held what);

    struct Mode {
        form::Role mode = form::Role::None;
        form::NetRole netmode = form::NetRole::None;
    };

    form::LinkView m_form;
    Heartbeat &m_heartbeat;
    std::function<EndRelease()> m_onLinkEnd;
    RefusalLog m_refusals;
    std::unique_ptr<platform::Timer> m_refusalSummary; // sums up the refusals held back
    std::function<void()> m_onRestored;
    Reconnect m_reconnect;
    std::unique_ptr<platform::Timer> m_connectDeadline; // a try that hangs is given up
    QString m_host; // where the client connects, resolved again at every try
    int32_t m_port = 0;
    Mode m_armedIn;          // the modes the tries were started in
    bool m_unproven = false; // a client's connection the other end has not been heard on yet
    std::optional<CauseText> m_bar;
    Held m_held = Held::Nothing; // what the bar held back, to go ahead when it is lifted
};

} // namespace link
