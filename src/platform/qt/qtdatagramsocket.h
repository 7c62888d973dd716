#pragma once

#include "platform/datagramsocket.h"

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

namespace platform {

// The keep-alive datagrams on Qt's UDP socket. Arrivals are raised from the event loop.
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
    QUdpSocket *m_socket = nullptr;
};

} // namespace platform
