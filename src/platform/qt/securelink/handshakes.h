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

// A secure server's newcomers, each handshaking in the background against its deadline, so
// that none can hold the server: only one that proves the key is handed on. Connections that
// have not proven it cannot keep the rightful peer out: when the slots are full the oldest
// gives way to a newcomer (told "station busy" if nothing was answered yet), and one address
// holds only a few of them. An address that failed to prove the key waits before its next
// handshake is served, one at a time (AddressWaits); other addresses are served at once.
class Handshakes {
public:
    static constexpr int kMaxAtOnce = 8;
    static constexpr int kMaxPerAddress = 3;
    // A handshake takes one round trip and a few milliseconds of work; counted from when it is
    // served.
    static constexpr int kDeadlineMs = 1000;

    struct Handlers {
        // The newcomer proved the key; its socket and channel are the receiver's now.
        std::function<void(std::unique_ptr<SecureChannel> channel)> authenticated;
        // It failed, timed out or gave way to a newer one; it is closed already. peer is "host:port".
        std::function<void(int32_t cause, const QString &description, const QString &peer)> refused;
    };

    Handshakes(Handlers handlers, int lingerMs);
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
        bool served = false; // its handshake runs; until then it waits for its address's turn
    };

    // Room for one more from host: its oldest gives way past kMaxPerAddress, the oldest of all
    // past kMaxAtOnce.
    void makeRoom(const QString &host);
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
    uint64_t m_lastID = 0;
    std::map<uint64_t, Newcomer> m_newcomers;
    AddressWaits m_waits;
    QSet<QString> m_turnsDue; // hosts whose turn a timer is set for
    QElapsedTimer m_clock;
    // Receiver of every newcomer's signals and timers: its end cancels them all.
    QObject m_context;
};

} // namespace securelink
