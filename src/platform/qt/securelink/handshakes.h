#pragma once

#include "platform/qt/securelink/securechannel.h"
#include "platform/securelink/addresswaits.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QTcpSocket;

namespace securelink {

// The group an address's neighbours share: its /24 for IPv4, its /64 for IPv6 (a host usually
// has a whole /64), so that one network cannot fill every slot.
QString addressGroup(const QString &host);

// What a secure server holds for newcomers that have proven nothing yet.
struct NewcomerLimits {
    // A silent newcomer costs a socket: room for a flood of them to leave each its slot long
    // enough for a real client's first flight to cross a slow path.
    int atOnce = 64;
    int perGroup = 32; // one addressGroup
    int perAddress = 3;
    // A TLS client speaks first, at once: nothing from it by then and it is dropped.
    int firstBytesMs = 250;
    // A handshake takes one round trip and a few milliseconds of work; counted from when it
    // is served. The floor: a slow path adds handshakeRttFactor round trips, up to the cap,
    // so that a flight or two lost and sent again still make it.
    int handshakeMs = 1000;
    int handshakeRttFactor = 25;
    int handshakeCapMs = 8000;
    // The longest a newcomer waits for its address's turn, from its arrival: below the
    // client's own handshake limit, so that it is told "busy" rather than left to time out.
    int heldMs = 4500;
};

// A secure server's newcomers, each handshaking in the background against its deadlines, so
// that none can hold the server: only one that proves the key is handed on. Connections that
// have not proven it cannot keep the rightful peer out: one that says nothing in its first
// moments is dropped, and when a group's slots are full (one address, its /24 or /64, all
// addresses) the oldest silent one gives way to a newcomer, then the oldest that spoke and was
// not answered yet, told "station busy"; one the server has answered is never sent away for a
// newcomer, which is then turned away itself. An address that failed to prove the key waits
// before its next handshake is served, one at a time (AddressWaits), and none waits past
// heldMs; other addresses are served at once.
// The round trip the system has measured on this connection (its SYN exchange on), in ms; 0
// when it cannot tell.
int measuredRoundTripMs(const QTcpSocket &socket);
// A handshake deadline from its floor, the round trip and a factor, never past the cap.
int handshakeDeadlineMs(int floorMs, int roundTripMs, int factor, int capMs);

class Handshakes {
public:
    struct Handlers {
        // The newcomer proved the key; its socket and channel are the receiver's now.
        std::function<void(std::unique_ptr<SecureChannel> channel)> authenticated;
        // It failed, timed out or gave way to a newer one; it is closed already. peer is "host:port".
        std::function<void(int32_t cause, const QString &description, const QString &peer)> refused;
    };

    Handshakes(Handlers handlers, int lingerMs, NewcomerLimits limits = NewcomerLimits{});
    ~Handshakes();
    Handshakes(const Handshakes &) = delete;
    Handshakes &operator=(const Handshakes &) = delete;

    // Starts the handshake of a socket just accepted, or holds it while its address waits.
    void start(QTcpSocket *socket, const QByteArray &psk, const QByteArray &identity);
    // Drops every newcomer without a word.
    void clear();
    int size() const { return static_cast<int>(m_newcomers.size()); }
    const AddressWaits &waits() const { return m_waits; }

private:
    struct Newcomer {
        std::unique_ptr<SecureChannel> channel;
        QString peer;
        QString host;
        QString group;
        bool served = false; // its handshake runs; until then it waits for its address's turn
        bool spoke = false;  // bytes came from it
    };
    using Member = std::function<bool(const Newcomer &)>;

    // Keeps every group within its limit now that id is in; false when id itself gave way.
    bool admit(uint64_t id);
    // Who of a group gives way for the newcomer id (see the class comment).
    uint64_t victim(const Member &member, uint64_t id);
    // Whether bytes came from it, those the system holds for it included.
    bool hasSpoken(Newcomer &newcomer);
    void giveWay(uint64_t id, const QString &description);
    // Serves what host may have served now, oldest first; one timer for host's turn otherwise.
    void serveWaiting(const QString &host);
    void serve(uint64_t id);

    void pump(uint64_t id, bool peerGone);
    // atOnce: closed without waiting for anything to go out (it proved nothing in its time or
    // gave way, and a flood of them must not hold sockets open).
    void refuse(uint64_t id, int32_t cause, const QString &description, bool atOnce = false);
    int64_t nowMs() const { return m_clock.elapsed(); }

    Handlers m_handlers;
    int m_lingerMs;
    NewcomerLimits m_limits;
    uint64_t m_lastID = 0;
    std::map<uint64_t, Newcomer> m_newcomers;
    AddressWaits m_waits;
    QSet<QString> m_turnsDue; // hosts whose turn a timer is set for
    QElapsedTimer m_clock;
    // Receiver of every newcomer's signals and timers: its end cancels them all.
    QObject m_context;
};

} // namespace securelink
