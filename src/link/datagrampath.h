#pragma once

#include "form/linkview.h"

#include <QByteArray>
#include <QString>

#include "link/keepalivedatagram.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class DatagramSocket;
class Timer;
} // namespace platform

namespace link {

// The keep-alive's second path: UDP datagrams beside the TCP stream, so that a lost segment,
// which holds back every keep-alive behind it on TCP, cannot starve the station's dead-man.
// While PTT is held the operator sends one every `pttdatagram` ms; the station feeds its
// dead-man with each authentic, fresh one. Nothing of it goes on the TCP stream: a peer
// without it never answers, and the link runs on TCP alone as it always has.
//
// The client end opens the path (a few datagrams at connect), the server answers to the
// address they came from. Each end answers the other's datagrams until they say that both know
// both ways work (kHeard, kConfirmed), so one lost confirmation cannot leave a way unproven. Each end draws a
// nonce per connection; a datagram counts only when it names the receiver's nonce and carries a number above
// all taken before (ReplayGuard).
class DatagramPath {
public:
    enum class State { Off, Opening, Both, TcpOnly };
    // Opening datagrams of a client, and the time the path has to show before it is told
    // that keep-alives run on TCP only.
    static constexpr int kOpeningTries = 10;
    static constexpr int kOpeningGapMs = 500;
    static constexpr int kShowAfterMs = kOpeningTries * kOpeningGapMs;
    static constexpr int kRefreshMs = 15000; // a station client's NAT mapping kept open
    static constexpr int kAnswerGapMs = 250; // at most one answer to unbound datagrams in this

    using Derive = std::function<QByteArray(const QString &linkKey)>;
    // socket: none, and the path is off for good. derive: crypto::datagramKey unless given.
    DatagramPath(const form::LinkView &form, platform::DatagramSocket *socket, Derive derive = {});
    ~DatagramPath();
    DatagramPath(const DatagramPath &) = delete;
    DatagramPath &operator=(const DatagramPath &) = delete;

    // At the station: an authentic, fresh keep-alive of a held PTT arrived.
    void setOnKeepAlive(std::function<void()> onKeepAlive) { m_onKeepAlive = std::move(onKeepAlive); }

    // A connection is up (either end): a fresh nonce, and a client opens the path.
    void connectionStarted();
    // The connection ended: nothing more goes out or counts.
    void connectionEnded();
    // At the operator: PTT held or let go.
    void holdChanged(bool held);

    State state() const;
    // The UDP port the path runs on, 0 while off.
    int32_t port() const;

private:
    bool enabled() const;
    bool ensureKey();
    void arrived();
    void take(const QByteArray &data, const QString &host, int32_t port);
    bool answerDue();
    bool opening() const;
    void send(uint64_t peerNonce);
    void schedule();
    void tick();

    form::LinkView m_form;
    platform::DatagramSocket *m_socket;
    Derive m_derive;
    std::function<void()> m_onKeepAlive;
    std::unique_ptr<platform::Timer> m_tick;
    std::optional<QString> m_keyFrom; // the link key m_key was derived from
    QByteArray m_key;
    bool m_connected = false;
    bool m_held = false;
    bool m_proven = false;    // a datagram naming this connection's nonce came
    bool m_peerHears = false; // and the other end says it takes ours
    int m_tries = 0;
    int64_t m_since = 0;       // when this connection started
    int64_t m_lastAnswer = -1; // the last answer to an unbound datagram
    uint64_t m_nonce = 0, m_peerNonce = 0, m_sequence = 0;
    QString m_peerHost;
    int32_t m_peerPort = 0;
    ReplayGuard m_guard;
};

} // namespace link
