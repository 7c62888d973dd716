#pragma once

#include "form/catview.h"

#include "cat/heldrigstate.h"
#include "cat/requestthrottle.h"
#include "cat/rigctlprotocol.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace platform {
class LineServer;
class Timer;
} // namespace platform
namespace link {
class LinkSender;
}

namespace cat {

// The Hamlib rig control server at the Remote Operator: programs that speak the rigctld
// protocol (Hamlib's NET rigctl, rig model 2) read the radio from the CAT state the operator
// holds, tune it with K3 commands over the link and key the station as the footswitch does.
// Each client connection has a protocol session of its own; "&Hamlib Rig Control Server"
// switches it.
class RigControlServer {
public:
    // The operator's one PTT, pressed as the rig control client's source; pttKeyed tells whether
    // the station is keyed by this operator, whichever source keyed it.
    struct Operations {
        std::function<void()> pttPress, pttRelease; // may throw as the link sender does
        std::function<bool()> pttKeyed;
        // The station's radio power (1, 0, -1 not known), and a request to switch it (an error number).
        std::function<int()> powerState;
        std::function<int(bool on)> setPower;
    };

    static constexpr int kMaxConnections = 32;
    // Without polling, held answers older than this are asked for again before a read.
    static constexpr int kFreshWithoutPollingMs = 1000;
    // Requests for the radio's state go out at most this often, unless a set came between.
    static constexpr int kRequestSpacingMs = 1000;
    // A port another program holds is tried again this often.
    static constexpr int kTakenRetryMs = 5000;

    // server may be null: the program then has no rig control server.
    RigControlServer(const form::CatView &form, link::LinkSender &sender, platform::LineServer *server,
                     Operations ops, RigctlSession::Limits limits = {});
    ~RigControlServer();

    RigControlServer(const RigControlServer &) = delete;
    RigControlServer &operator=(const RigControlServer &) = delete;

    // Listens or stops as the switch, the address, the port and the mode say now; a server
    // already listening where it should goes on undisturbed, and one that could not listen
    // there tries again only once switched off and on (by the menu or the mode).
    void apply();
    void mnuRigctl_Click();
    // CAT text that came back over the link: its IF, FB and reading answers are held for the
    // clients, and a refusal ("?;") ends the reads waiting on the radio.
    void catArrived(const QString &text);

    bool listening() const { return m_listening; }
    int connections() const { return static_cast<int>(m_connections.size()); }
    // Where it listens ("127.0.0.1:4532"), empty when it does not.
    QString where() const;
    // It should listen but could not, and waits to be switched or given another port.
    bool failed() const { return !m_listening && !m_failedOn.isEmpty(); }

private:
    class Connection;
    friend class Connection;

    bool start(const QString &address, int port);
    void stop();
    // One more try at a port another program held.
    void retryTaken();
    // Logs the taken port's warning, once, naming its holder where that was found.
    void tellTaken(const QString &holder);
    void onConnected(int32_t id);
    void onReceived(int32_t id, const QByteArray &bytes);
    void onClosed(int32_t id);
    void onWritable(int32_t id);
    // Writes a session's answers; a session that has finished is closed.
    void deliver(int32_t id, const QByteArray &answers);
    // Answers the reads that can be answered; those still waiting ask again when askAgain.
    void pollAll(bool askAgain = true);
    void rearm();

    // The backend every connection shares.
    RigState rigState() const;
    bool sendCat(const QByteArray &commands);
    bool requestState(unsigned also = 0);
    bool setPtt(int32_t id, bool on, bool clientGone);
    bool pttOn() const;
    bool linkUp() const;

    form::CatView m_form;
    link::LinkSender &m_sender;
    platform::LineServer *m_server;
    Operations m_ops;
    RigctlSession::Limits m_limits;
    std::unique_ptr<platform::Timer> m_wake;  // the earliest deadline of a waiting read
    std::unique_ptr<platform::Timer> m_retry; // the next try at a taken port
    HeldRigState m_held;
    std::map<int32_t, std::unique_ptr<Connection>> m_connections;
    bool m_listening = false;
    QString m_address;
    int m_port = 0;
    QString m_failedOn;         // the address and port it could not listen on, not tried again by itself
    QString m_untold;           // a taken port's warning, waiting for its holder to be looked up
    bool m_turningAway = false; // the connection limit has been told of
    bool m_toldHttp = false;    // an HTTP request has been told of
    RequestThrottle m_asked{kRequestSpacingMs}; // "IF;FB;", "MD$;" and "SM;" this server sent
    int32_t m_pttBy = -1;                       // the connection whose "T 1" keyed the station last
};

} // namespace cat
