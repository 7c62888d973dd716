// The datagram socket on real UDP sockets over loopback: every datagram that comes is handed on,
// the later ones as well as the first, and the sender is named as sendTo takes it back.
#include "qtapp.h"
#include "support/eventloop.h"

#include "platform/qt/qtdatagramsocket.h"

#include <QHostAddress>

#include <gtest/gtest.h>

#include <vector>

#include <unistd.h>

namespace {

using platform::DatagramSocket;
using platform::QtDatagramSocket;

struct Receiver {
    explicit Receiver(QtDatagramSocket &socket) : socket(socket)
    {
        socket.setOnArrival([this] {
            for (DatagramSocket::Datagram &d : this->socket.take())
                got.push_back(std::move(d));
        });
    }
    QtDatagramSocket &socket;
    std::vector<DatagramSocket::Datagram> got;
};

// A free UDP port on loopback, found by binding port 0 and letting go.
int32_t boundPort(QtDatagramSocket &socket)
{
    for (int32_t port = 20000 + int32_t(::getpid() % 20000); port < 65000; port += 7)
        if (socket.bind(port))
            return port;
    return 0;
}

} // namespace

TEST(QtDatagramSocket, EveryDatagramArrivesOneByOneAndInABurstAndIsAnsweredToItsSender)
{
    ensureQtApp();
    QtDatagramSocket server(QHostAddress(QHostAddress::LocalHost)), client;
    const int32_t port = boundPort(server);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(client.bind(0));
    Receiver atServer(server), atClient(client);

    // One at a time, each waited for: the watch must see the tenth as it saw the first.
    for (int i = 0; i < 10; ++i) {
        client.sendTo(QByteArray(48, char('a' + i)), QStringLiteral("127.0.0.1"), port);
        ASSERT_TRUE(fakes::waitFor([&] { return atServer.got.size() == size_t(i + 1); }, 2000))
            << "datagram " << i << " did not arrive";
    }
    EXPECT_EQ(atServer.got.back().data, QByteArray(48, 'j'));
    EXPECT_EQ(atServer.got.back().host, QStringLiteral("127.0.0.1"));

    // A burst, sent before the loop turns: all of it, in order (within what the kernel keeps).
    for (int i = 0; i < 150; ++i)
        client.sendTo(QByteArray::number(i), QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(fakes::waitFor([&] { return atServer.got.size() == 160; }, 5000)) << atServer.got.size();
    EXPECT_EQ(atServer.got.back().data, QByteArray("149"));

    // The answer goes back to where the datagrams came from, over the server's own port.
    const DatagramSocket::Datagram &from = atServer.got.front();
    server.sendTo(QByteArray("answer"), from.host, from.port);
    ASSERT_TRUE(fakes::waitFor([&] { return !atClient.got.empty(); }, 2000));
    EXPECT_EQ(atClient.got.front().data, QByteArray("answer"));
    EXPECT_EQ(atClient.got.front().port, port);

    // Closed: nothing more, and sending is harmless.
    server.close();
    EXPECT_FALSE(server.bound());
    server.sendTo(QByteArray("x"), from.host, from.port);
    client.sendTo(QByteArray("late"), QStringLiteral("127.0.0.1"), port);
    fakes::settle(100);
    EXPECT_EQ(atServer.got.size(), 160u);
}

TEST(QtDatagramSocket, AnIpv6PeerIsReachedFromTheDualStackSocket)
{
    ensureQtApp();
    QtDatagramSocket server(QHostAddress(QHostAddress::LocalHostIPv6)), client;
    const int32_t port = boundPort(server);
    if (port == 0)
        GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_TRUE(client.bind(0));
    Receiver atServer(server);
    client.sendTo(QByteArray("six"), QStringLiteral("::1"), port);
    ASSERT_TRUE(fakes::waitFor([&] { return !atServer.got.empty(); }, 2000));
    EXPECT_EQ(atServer.got.front().host, QStringLiteral("::1"));
}
