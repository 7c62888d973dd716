#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

// The link's UDP socket beside its TCP stream: small datagrams that a lost segment cannot hold
// back. A server binds the link's port and answers to where a datagram came from; a client
// binds any port and sends to the server's.
class DatagramSocket {
public:
    struct Datagram {
        QByteArray data;
        QString host; // the sender's address, as sendTo takes it
        int32_t port = 0;
    };

    virtual ~DatagramSocket() = default;

    // Port 0: any the system hands out. False when the port cannot be had (held by another).
    virtual bool bind(int32_t port) = 0;
    virtual bool bound() const = 0;
    // Harmless when closed.
    virtual void close() = 0;
    // Best effort, as UDP is: a datagram that cannot go is lost and not told.
    virtual void sendTo(const QByteArray &data, const QString &host, int32_t port) = 0;
    // Every datagram received and not yet taken.
    virtual std::vector<Datagram> take() = 0;

    // Raised from the event loop when datagrams wait to be taken.
    void setOnArrival(std::function<void()> onArrival) { m_onArrival = std::move(onArrival); }

protected:
    void arrived() const
    {
        if (m_onArrival)
            m_onArrival();
    }

private:
    std::function<void()> m_onArrival;
};

} // namespace platform
