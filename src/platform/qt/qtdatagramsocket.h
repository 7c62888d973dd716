#pragma once

#include "platform/datagramsocket.h"

#include <QHostAddress>
#include <QObject>

#include <memory>

class QSocketNotifier;

namespace platform {

// The keep-alive datagrams on a plain UDP socket watched by the event loop. Each arrival is
// read to the last datagram waiting (up to a bound per turn of the loop), so the watch never
// waits for a datagram that already came.
class QtDatagramSocket : public DatagramSocket {
public:
    // A server binds this address (the program: every address; tests: loopback or a namespace's).
    explicit QtDatagramSocket(const QHostAddress &bindAddress = QHostAddress::Any);
    ~QtDatagramSocket() override;
    QtDatagramSocket(const QtDatagramSocket &) = delete;
    QtDatagramSocket &operator=(const QtDatagramSocket &) = delete;

    bool bind(int32_t port) override;
    bool bound() const override;
    void close() override;
    void sendTo(const QByteArray &data, const QString &host, int32_t port) override;
    std::vector<Datagram> take() override;

private:
    QHostAddress m_bindAddress;
    QObject m_context;
    int m_fd = -1;
    bool m_v6 = false; // a dual-stack IPv6 socket: IPv4 peers go as mapped addresses
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace platform
