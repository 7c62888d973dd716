#pragma once

#include "platform/datagramsocket.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace fakes {

// A datagram socket whose other end the test plays: it keeps what was sent and delivers what
// the test hands it.
class FakeDatagramSocket : public platform::DatagramSocket {
public:
    bool bind(int32_t port) override
    {
        if (refuseBind)
            return false;
        boundPort = port;
        m_bound = true;
        return true;
    }
    bool bound() const override { return m_bound; }
    void close() override { m_bound = false; }
    void sendTo(const QByteArray &data, const QString &host, int32_t port) override
    {
        if (m_bound)
            sent.push_back({data, host, port});
    }
    std::vector<Datagram> take() override
    {
        std::vector<Datagram> taken;
        taken.swap(m_inbox);
        return taken;
    }

    // Test side: one datagram from host:port arrives.
    void deliver(const QByteArray &data, const QString &host = QStringLiteral("192.0.2.20"),
                 int32_t port = 40000)
    {
        if (!m_bound)
            return;
        m_inbox.push_back({data, host, port});
        arrived();
    }

    std::vector<Datagram> sent;
    int32_t boundPort = -1;
    bool refuseBind = false;

private:
    bool m_bound = false;
    std::vector<Datagram> m_inbox;
};

} // namespace fakes
