// A secure server's newcomers on real loopback connections: who gives way when a group is full,
// and the deadlines of one that says nothing and of one held for its address's turn.

#include "qtapp.h"
#include "support/eventloop.h"

#include "platform/qt/securelink/handshakes.h"
#include "platform/qt/securelink/securechannel.h"
#include "platform/securelink/tlssession.h"
#include "platform/socket.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using securelink::Handshakes;
using securelink::NewcomerLimits;
using securelink::TlsSession;
namespace linkcause = platform::linkcause;

namespace {

const QByteArray kKey(32, 'k');
const QByteArray kOtherKey(32, 'x');
const QByteArray kIdentity("ostrel-link-v1");

using fakes::settle;
using fakes::waitFor;

// Small groups, and deadlines that stay out of the way unless a test sets them.
NewcomerLimits limits(int atOnce, int perGroup, int perAddress)
{
    NewcomerLimits l;
    l.atOnce = atOnce;
    l.perGroup = perGroup;
    l.perAddress = perAddress;
    l.firstBytesMs = l.handshakeMs = l.heldMs = 10000;
    return l;
}

// A client's first flight, with key.
QByteArray hello(const QByteArray &key)
{
    TlsSession client(TlsSession::Role::Client, key, kIdentity);
    return client.feed({});
}

// A listening socket whose every connection goes to Handshakes, and raw clients of it.
class Door : public ::testing::Test {
protected:
    Door() { ensureQtApp(); }

    // A door of its own for each case: the last one's newcomers go with its server.
    void open(const NewcomerLimits &limits)
    {
        handshakes.reset();
        proven.clear();
        server = std::make_unique<QTcpServer>();
        clients.clear();
        peers.clear();
        refusals.clear();
        handshakes = std::make_unique<Handshakes>(
            Handshakes::Handlers{[this](std::unique_ptr<securelink::SecureChannel> channel) {
                                     proven.push_back(std::move(channel));
                                 },
                                 [this](int32_t cause, const QString &description, const QString &peer) {
                                     refusals.push_back({cause, description, peer});
                                 }},
            0, limits);
        ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0));
        QObject::connect(server.get(), &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server->nextPendingConnection()) {
                ++accepted;
                handshakes->start(socket, kKey, kIdentity);
            }
        });
    }

    // A client from address, once the server has taken it; its peer name as the server tells it.
    QTcpSocket *connectFrom(const QString &address)
    {
        auto raw = std::make_unique<QTcpSocket>();
        EXPECT_TRUE(raw->bind(QHostAddress(address), 0));
        raw->connectToHost(QHostAddress::LocalHost, server->serverPort());
        EXPECT_TRUE(raw->waitForConnected(2000));
        const int before = accepted;
        EXPECT_TRUE(waitFor([&] { return accepted > before; }, 2000));
        peers.push_back(QStringLiteral("%1:%2").arg(address).arg(raw->localPort()));
        clients.push_back(std::move(raw));
        return clients.back().get();
    }

    // The index of the client a refusal names, -1 for none.
    int clientOf(const QString &peer) const
    {
        const auto it = std::find(peers.begin(), peers.end(), peer);
        return it == peers.end() ? -1 : static_cast<int>(it - peers.begin());
    }

    bool gone(int i) const { return clients[i]->state() == QAbstractSocket::UnconnectedState; }

    struct Refusal {
        int32_t cause;
        QString description;
        QString peer;
    };
    std::unique_ptr<QTcpServer> server;
    std::unique_ptr<Handshakes> handshakes;
    int accepted = 0;
    std::vector<Refusal> refusals;
    std::vector<std::unique_ptr<securelink::SecureChannel>> proven;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<QString> peers;
};

// What a newcomer does before the next one comes.
enum class Does { Nothing, SendsAByte, SendsAHello };

struct Arrival {
    const char *from;
    Does does;
};

struct GiveWay {
    const char *name;
    NewcomerLimits limits;
    std::vector<Arrival> arrivals;
    int gone; // the one turned away when the last came (the last itself: the newcomer); -1: none
};

} // namespace

TEST_F(Door, WhenAGroupIsFullSilentOnesGiveWayFirstAndOneAnsweredNever)
{
    const char *a = "127.0.0.2";
    const GiveWay cases[] = {
        {"an address's oldest silent one",
         limits(10, 10, 2),
         {{a, Does::Nothing}, {a, Does::Nothing}, {a, Does::Nothing}},
         0},
        {"a silent one before an older one that spoke",
         limits(10, 10, 2),
         {{a, Does::SendsAByte}, {a, Does::Nothing}, {a, Does::Nothing}},
         1},
        {"with none silent, the oldest not answered yet",
         limits(10, 10, 2),
         {{a, Does::SendsAByte}, {a, Does::SendsAByte}, {a, Does::Nothing}},
         0},
        {"one answered stays and a silent one goes",
         limits(10, 10, 2),
         {{a, Does::SendsAHello}, {a, Does::Nothing}, {a, Does::Nothing}},
         1},
        {"with every one answered, the newcomer goes",
         limits(10, 10, 2),
         {{a, Does::SendsAHello}, {a, Does::SendsAHello}, {a, Does::Nothing}},
         2},
        {"a /24 holds its limit across addresses",
         limits(10, 3, 3),
         {{"127.0.0.2", Does::Nothing},
          {"127.0.0.3", Does::Nothing},
          {"127.0.0.4", Does::Nothing},
          {"127.0.0.5", Does::Nothing}},
         0},
        {"another /24 is not counted",
         limits(10, 3, 3),
         {{"127.0.0.2", Does::Nothing},
          {"127.0.0.3", Does::Nothing},
          {"127.0.0.4", Does::Nothing},
          {"127.0.1.2", Does::Nothing}},
         -1},
        {"all addresses hold the limit of all",
         limits(3, 3, 3),
         {{"127.0.0.2", Does::Nothing},
          {"127.0.1.2", Does::Nothing},
          {"127.0.2.2", Does::Nothing},
          {"127.0.3.2", Does::Nothing}},
         0},
        {"all addresses, answered ones kept",
         limits(3, 3, 3),
         {{"127.0.0.2", Does::SendsAHello},
          {"127.0.1.2", Does::SendsAHello},
          {"127.0.2.2", Does::Nothing},
          {"127.0.3.2", Does::Nothing}},
         2},
    };
    for (const GiveWay &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(c.limits));
        for (const Arrival &arrival : c.arrivals) {
            QTcpSocket *raw = connectFrom(QString::fromLatin1(arrival.from));
            if (arrival.does == Does::SendsAByte)
                raw->write("\x16", 1); // the start of a record, no more
            if (arrival.does == Does::SendsAHello) {
                raw->write(hello(kKey));
                EXPECT_TRUE(waitFor([&] { return raw->bytesAvailable() > 0; }, 2000))
                    << "the server answered nothing";
            }
            raw->flush();
            settle(20);
        }
        settle(50);
        const int last = static_cast<int>(c.arrivals.size()) - 1;
        if (c.gone < 0) {
            EXPECT_TRUE(refusals.empty()) << refusals.front().description.toStdString();
            EXPECT_EQ(handshakes->size(), last + 1);
            continue;
        }
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_EQ(clientOf(refusals[0].peer), c.gone) << refusals[0].peer.toStdString();
        EXPECT_EQ(refusals[0].cause, linkcause::kStationBusy);
        EXPECT_TRUE(waitFor([&] { return gone(c.gone); }, 1000));
        // Told only when it had not been answered: then in the one alert a TLS client ends on.
        if (c.arrivals[c.gone].does != Does::SendsAHello) {
            EXPECT_EQ(clients[c.gone]->readAll(), TlsSession::busyAlert());
        }
        for (int i = 0; i <= last; ++i) {
            if (i != c.gone) {
                EXPECT_FALSE(gone(i)) << "client " << i;
            }
        }
        EXPECT_EQ(handshakes->size(), last);
    }
}

TEST_F(Door, ANewcomerThatSaysNothingInTimeIsDroppedWhileOneThatSpokeHandshakesOn)
{
    NewcomerLimits l = limits(10, 10, 10);
    l.firstBytesMs = 150;
    l.handshakeMs = 1500;
    ASSERT_NO_FATAL_FAILURE(open(l));
    QTcpSocket *silent = connectFrom(QStringLiteral("127.0.0.2"));
    QTcpSocket *spoke = connectFrom(QStringLiteral("127.0.0.3"));
    spoke->write("\x16", 1);
    spoke->flush();
    // This one's byte comes while the loop is busy: still unread when its deadline is due.
    connectFrom(QStringLiteral("127.0.0.4"))->write("\x16", 1);
    clients.back()->flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    ASSERT_TRUE(waitFor([&] { return !refusals.empty(); }, 1000));
    settle(100);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(clientOf(refusals[0].peer), 0);
    EXPECT_EQ(refusals[0].cause, linkcause::kHandshakeTimeout);
    // Told as a plain end would understand it, which a silent one most likely is.
    EXPECT_TRUE(waitFor([&] { return gone(0); }, 1000));
    EXPECT_EQ(silent->readAll(), TlsSession::plainPeerAlert());
    EXPECT_FALSE(gone(1));
    EXPECT_FALSE(gone(2));

    // The ones that spoke run to their handshake's own deadline.
    ASSERT_TRUE(waitFor([&] { return refusals.size() == 3; }, 3000));
    for (size_t i = 1; i < refusals.size(); ++i)
        EXPECT_EQ(refusals[i].cause, linkcause::kHandshakeTimeout);
    EXPECT_EQ(handshakes->size(), 0);
}

TEST_F(Door, ANewcomerHeldForItsAddresssTurnIsToldBusyAtItsDeadline)
{
    NewcomerLimits l = limits(10, 10, 10);
    l.heldMs = 300;
    ASSERT_NO_FATAL_FAILURE(open(l));
    // A wrong key from the address: its next handshake waits a second.
    connectFrom(QStringLiteral("127.0.0.2"))->write(hello(kOtherKey));
    ASSERT_TRUE(waitFor([&] { return refusals.size() == 1; }, 2000));
    EXPECT_EQ(refusals[0].cause, linkcause::kKeyDiffers);

    QElapsedTimer held;
    held.start();
    QTcpSocket *next = connectFrom(QStringLiteral("127.0.0.2"));
    next->write(hello(kKey));
    ASSERT_TRUE(waitFor([&] { return refusals.size() == 2; }, 2000));
    EXPECT_GE(held.elapsed(), 250);
    EXPECT_EQ(refusals[1].cause, linkcause::kStationBusy);
    EXPECT_EQ(refusals[1].description,
              QStringLiteral("station busy: its address's turn did not come in time"));
    // Never served: all it got is the alert that the station is busy.
    EXPECT_TRUE(waitFor([&] { return gone(1); }, 1000));
    EXPECT_EQ(next->readAll(), TlsSession::busyAlert());
    EXPECT_TRUE(proven.empty());
}

TEST(Handshakes, ANewcomerGoneBeforeItWasTakenIsRefusedWithoutAnAddressToTell)
{
    ensureQtApp();
    QStringList peers;
    Handshakes handshakes({[](std::unique_ptr<securelink::SecureChannel>) {},
                           [&](int32_t, const QString &, const QString &peer) { peers << peer; }},
                          0);
    // Reset before it was accepted: the socket knows no peer any more.
    handshakes.start(new QTcpSocket, kKey, kIdentity);
    ASSERT_TRUE(waitFor([&] { return !peers.isEmpty(); }, 3000));
    EXPECT_EQ(peers, QStringList{QStringLiteral("an address gone at once")});
    EXPECT_EQ(handshakes.size(), 0);
}

TEST(Handshakes, TheDeadlineGrowsWithTheRoundTripBetweenItsFloorAndCap)
{
    struct Case {
        int roundTripMs, deadlineMs;
    } cases[] = {{0, 1000}, {1, 1025}, {80, 3000}, {200, 6000}, {280, 8000}, {5000, 8000}, {-5, 1000}};
    const NewcomerLimits l;
    for (const Case &c : cases)
        EXPECT_EQ(securelink::handshakeDeadlineMs(l.handshakeMs, c.roundTripMs, l.handshakeRttFactor,
                                                  l.handshakeCapMs),
                  c.deadlineMs)
            << c.roundTripMs << " ms round trip";
}

TEST(Handshakes, NeighboursShareTheirSlash24OrSlash64)
{
    const struct {
        const char *a, *b;
        bool shared;
    } cases[] = {
        {"192.0.2.7", "192.0.2.200", true},
        {"192.0.2.7", "192.0.3.7", false},
        {"::ffff:192.0.2.7", "192.0.2.9", true},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2:ffff::1", true},
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"2001:db8::1", "192.0.2.1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        const QString a = securelink::addressGroup(QString::fromLatin1(c.a));
        const QString b = securelink::addressGroup(QString::fromLatin1(c.b));
        EXPECT_EQ(a == b, c.shared) << a.toStdString() << " " << b.toStdString();
    }
    EXPECT_EQ(securelink::addressGroup(QStringLiteral("192.0.2.7")), QStringLiteral("192.0.2.0/24"));
    EXPECT_EQ(securelink::addressGroup(QStringLiteral("2001:db8:1:2:3:4:5:6")),
              QStringLiteral("2001:db8:1:2::/64"));
}
