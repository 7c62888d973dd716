#include "qtapp.h"
#include "support/eventloop.h"
#include "testkit/freeport.h"

#include "platform/qt/qtclock.h"
#include "platform/qt/qtsocket.h"
#include "platform/runtimeerror.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using platform::QtSocket;
using platform::RuntimeError;
using platform::Socket;

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

using fakes::settle;
using fakes::waitFor;
using testkit::freePort;

// Bytes 0..255 as the socket carries them: one character per byte.
QString everyByte(int repeat = 1)
{
    QByteArray bytes;
    for (int r = 0; r < repeat; ++r)
        for (int b = 0; b < 256; ++b)
            bytes.append(static_cast<char>(b));
    return QString::fromLatin1(bytes);
}

// Handles one socket's events as the program does (a request is answered by Close, then Accept;
// arrivals are read at once) and records them in order. An event raised from inside another,
// that is from inside a call a handler made, is a fault.
class Recorder {
public:
    explicit Recorder(QtSocket &socket) : m_socket(socket)
    {
        onRequest = [this](int32_t id) {
            try {
                m_socket.Close();
                m_socket.Accept(id);
            } catch (const RuntimeError &e) {
                log.push_back("accept failed: " + e.report().toStdString());
            }
        };
        Socket::Events events;
        events.connect = [this] { record("connect", [] {}); };
        events.connectionRequest = [this](int32_t id) {
            requestIDs.push_back(id);
            record("request", [&] { onRequest(id); });
        };
        events.dataArrival = [this](int32_t total) {
            record("data", [&] {
                EXPECT_GT(total, 0);
                received += m_socket.GetData();
            });
        };
        events.close = [this] {
            stateAtClose = m_socket.State();
            record("close", [&] {
                if (onClose)
                    onClose();
            });
        };
        events.error = [this](int32_t number, const QString &description) {
            errorNumber = number;
            errorDescription = description;
            record("error", [] {});
        };
        socket.setEvents(events);
    }

    bool saw(const std::string &event) const { return std::find(log.begin(), log.end(), event) != log.end(); }

    std::vector<std::string> log;
    QString received;
    std::vector<int32_t> requestIDs;
    int32_t errorNumber = 0;
    QString errorDescription;
    int16_t stateAtClose = -1;
    bool nested = false;
    std::function<void(int32_t)> onRequest;
    std::function<void()> onClose;

private:
    template <typename Body> void record(const char *event, Body body)
    {
        log.emplace_back(event);
        nested = nested || m_depth > 0;
        ++m_depth;
        body();
        --m_depth;
    }

    QtSocket &m_socket;
    int m_depth = 0;
};

class QtAppTest : public ::testing::Test {
protected:
    QtAppTest() { ensureQtApp(); }
};

// A loopback server and a client, each handled as the program handles its socket.
class QtSocketTest : public QtAppTest {
protected:
    void listen()
    {
        server.setLocalPort(0); // a free port of the system's choosing
        server.Listen();
    }

    void connectPair()
    {
        listen();
        client.Connect(kLoopback, server.LocalPort());
        ASSERT_TRUE(waitFor(
            [&] { return client.State() == Socket::Connected && server.State() == Socket::Connected; }));
    }

    QtSocket server{QHostAddress::LocalHost};
    Recorder serverEvents{server};
    QtSocket client{QHostAddress::LocalHost};
    Recorder clientEvents{client};
};

TEST_F(QtSocketTest, ConnectsAndCarriesEveryByteValueBothWays)
{
    listen();
    EXPECT_EQ(server.State(), Socket::Listening);
    ASSERT_GT(server.LocalPort(), 0);

    client.Connect(kLoopback, server.LocalPort());
    EXPECT_EQ(client.State(), Socket::Connecting);
    EXPECT_TRUE(clientEvents.log.empty());
    ASSERT_TRUE(
        waitFor([&] { return client.State() == Socket::Connected && server.State() == Socket::Connected; }));
    EXPECT_EQ(clientEvents.log, std::vector<std::string>{"connect"});
    EXPECT_EQ(serverEvents.log, std::vector<std::string>{"request"});
    ASSERT_EQ(serverEvents.requestIDs.size(), 1u);
    EXPECT_GT(serverEvents.requestIDs[0], 0);

    const QString bytes = everyByte();
    client.SendData(bytes);
    server.SendData(bytes);
    ASSERT_TRUE(
        waitFor([&] { return serverEvents.received.size() >= 256 && clientEvents.received.size() >= 256; }));
    EXPECT_EQ(serverEvents.received, bytes);
    EXPECT_EQ(clientEvents.received, bytes);
    EXPECT_FALSE(serverEvents.nested);
    EXPECT_FALSE(clientEvents.nested);
}

TEST_F(QtSocketTest, AStreamOfMegabytesArrivesWholeAndInOrder)
{
    connectPair();
    const QString chunk = everyByte(256); // 64 KiB
    QString sent;
    for (int i = 0; i < 32; ++i) {
        const QString piece = chunk.mid(i) + chunk.left(i);
        client.SendData(piece);
        sent += piece;
    }
    ASSERT_TRUE(waitFor([&] { return serverEvents.received.size() >= sent.size(); }, 20000));
    EXPECT_EQ(serverEvents.received.size(), sent.size());
    EXPECT_TRUE(serverEvents.received == sent);
}

TEST_F(QtSocketTest, ARequestIsTakenByCloseThenAcceptOnTheSameSocket)
{
    std::vector<int16_t> states;
    serverEvents.onRequest = [&](int32_t id) {
        states.push_back(server.State());
        server.Close();
        states.push_back(server.State());
        server.Accept(id);
        states.push_back(server.State());
    };
    listen();
    client.Connect(kLoopback, server.LocalPort());
    ASSERT_TRUE(waitFor([&] { return server.State() == Socket::Connected; }));
    EXPECT_EQ(states, (std::vector<int16_t>{Socket::Listening, Socket::Closed, Socket::Connected}));
    EXPECT_FALSE(serverEvents.nested);

    // The link is the accepted request's: data flows at once.
    client.SendData(QStringLiteral("PTTON"));
    ASSERT_TRUE(waitFor([&] { return !serverEvents.received.isEmpty(); }));
    EXPECT_EQ(serverEvents.received, QStringLiteral("PTTON"));
}

TEST_F(QtSocketTest, BytesSentBeforeTheAcceptAreDeliveredAfterIt)
{
    struct Case {
        const char *name;
        bool peerClosesFirst;
    };
    for (const Case c : {Case{"peer still there", false}, Case{"peer already gone", true}}) {
        SCOPED_TRACE(c.name);
        QtSocket host{QHostAddress::LocalHost};
        Recorder hostEvents{host};
        hostEvents.onRequest = [](int32_t) {};
        host.setLocalPort(0);
        host.Listen();
        QtSocket peer{QHostAddress::LocalHost};
        Recorder peerEvents{peer};
        peer.Connect(kLoopback, host.LocalPort());
        ASSERT_TRUE(waitFor([&] { return peerEvents.saw("connect") && hostEvents.saw("request"); }));
        peer.SendData(QStringLiteral("early"));
        if (c.peerClosesFirst)
            peer.Close();
        settle(50);

        host.Close();
        host.Accept(hostEvents.requestIDs.front());
        EXPECT_EQ(host.State(), Socket::Connected);
        EXPECT_EQ(hostEvents.log, std::vector<std::string>{"request"}); // nothing from inside
        ASSERT_TRUE(waitFor([&] { return hostEvents.received == QStringLiteral("early"); }));
        settle(50);
        if (c.peerClosesFirst)
            EXPECT_EQ(hostEvents.log, (std::vector<std::string>{"request", "data", "close"}));
        else
            EXPECT_EQ(hostEvents.log, (std::vector<std::string>{"request", "data"}));
    }
}

TEST_F(QtSocketTest, OfTwoClientsKnockingAtOnceOneIsServedAndTheOtherTurnedAway)
{
    listen();
    QtSocket second{QHostAddress::LocalHost};
    Recorder secondEvents{second};
    client.Connect(kLoopback, server.LocalPort());
    second.Connect(kLoopback, server.LocalPort());
    ASSERT_TRUE(waitFor([&] {
        return server.State() == Socket::Connected && clientEvents.saw("connect") &&
               secondEvents.saw("close");
    }));
    settle(50);
    EXPECT_EQ(serverEvents.log, std::vector<std::string>{"request"});
    EXPECT_EQ(secondEvents.log, (std::vector<std::string>{"connect", "close"}));

    client.SendData(QStringLiteral("first"));
    ASSERT_TRUE(waitFor([&] { return !serverEvents.received.isEmpty(); }));
    EXPECT_EQ(serverEvents.received, QStringLiteral("first"));
    EXPECT_FALSE(clientEvents.saw("close"));
}

TEST_F(QtSocketTest, WhileConnectedTheServerTurnsOtherClientsAway)
{
    connectPair();
    QtSocket second{QHostAddress::LocalHost};
    Recorder secondEvents{second};
    second.Connect(kLoopback, server.LocalPort());
    ASSERT_TRUE(waitFor([&] { return !secondEvents.log.empty(); }));
    EXPECT_EQ(secondEvents.log, std::vector<std::string>{"error"});
    EXPECT_EQ(secondEvents.errorNumber, 10061);
    EXPECT_EQ(second.State(), Socket::Error);

    EXPECT_EQ(serverEvents.requestIDs.size(), 1u);
    client.SendData(QStringLiteral("still here"));
    ASSERT_TRUE(waitFor([&] { return !serverEvents.received.isEmpty(); }));
    EXPECT_EQ(serverEvents.received, QStringLiteral("still here"));
}

TEST_F(QtSocketTest, TheServerListensAgainAfterItsPeerCloses)
{
    serverEvents.onClose = [&] {
        server.Close();
        server.Listen();
    };
    connectPair();
    const int32_t port = server.LocalPort();

    client.Close();
    EXPECT_EQ(client.State(), Socket::Closed);
    ASSERT_TRUE(waitFor([&] { return serverEvents.saw("close"); }));
    EXPECT_EQ(serverEvents.stateAtClose, Socket::Closing);
    EXPECT_EQ(server.State(), Socket::Listening);
    EXPECT_EQ(server.LocalPort(), port);
    // Closing our own end raises nothing on our side.
    EXPECT_EQ(clientEvents.log, std::vector<std::string>{"connect"});

    QtSocket next{QHostAddress::LocalHost};
    Recorder nextEvents{next};
    next.Connect(kLoopback, port);
    ASSERT_TRUE(
        waitFor([&] { return next.State() == Socket::Connected && server.State() == Socket::Connected; }));
    ASSERT_EQ(serverEvents.requestIDs.size(), 2u);
    EXPECT_NE(serverEvents.requestIDs[0], serverEvents.requestIDs[1]);
}

TEST_F(QtSocketTest, SendDataOutsideAConnectionFailsWith40006)
{
    struct Case {
        const char *name;
        std::function<void(QtSocket &)> arrange;
    };
    serverEvents.onRequest = [](int32_t) {}; // a peer that keeps listening for every case
    listen();
    const int32_t port = server.LocalPort();
    const std::vector<Case> cases = {
        {"closed", [](QtSocket &) {}},
        {"listening",
         [](QtSocket &s) {
             s.setLocalPort(0);
             s.Listen();
         }},
        {"connecting", [&](QtSocket &s) { s.Connect(kLoopback, port); }},
        {"closed after a connection",
         [&](QtSocket &s) {
             s.Connect(kLoopback, port);
             EXPECT_TRUE(waitFor([&] { return s.State() == Socket::Connected; }));
             s.Close();
         }},
        {"failed",
         [](QtSocket &s) {
             s.Connect(kLoopback, freePort());
             EXPECT_TRUE(waitFor([&] { return s.State() == Socket::Error; }));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QtSocket socket{QHostAddress::LocalHost};
        c.arrange(socket);
        try {
            socket.SendData(QStringLiteral("PTTON"));
            ADD_FAILURE() << "SendData did not fail";
        } catch (const RuntimeError &e) {
            EXPECT_EQ(e.number(), 40006);
            EXPECT_EQ(e.description(), QStringLiteral("Wrong protocol or connection state for "
                                                      "the requested transaction or request"));
        }
    }
}

TEST_F(QtSocketTest, ARefusedConnectionRaisesErrorWithStateNine)
{
    client.Connect(kLoopback, freePort());
    ASSERT_TRUE(waitFor([&] { return !clientEvents.log.empty(); }));
    EXPECT_EQ(clientEvents.log, std::vector<std::string>{"error"});
    EXPECT_EQ(clientEvents.errorNumber, 10061);
    EXPECT_FALSE(clientEvents.errorDescription.isEmpty());
    EXPECT_EQ(client.State(), Socket::Error);

    // As the program does: Close before connecting again.
    try {
        client.Connect(kLoopback, freePort());
        ADD_FAILURE() << "Connect on a failed socket did not fail";
    } catch (const RuntimeError &e) {
        EXPECT_EQ(e.number(), 40020);
    }
    client.Close();
    EXPECT_EQ(client.State(), Socket::Closed);
}

TEST_F(QtSocketTest, BytesSentJustBeforeCloseAllArriveBeforeTheCloseEvent)
{
    connectPair();
    const QString last = everyByte(1024); // 256 KiB: much of it still in flight at Close
    server.SendData(last);
    server.Close();
    ASSERT_TRUE(waitFor([&] { return clientEvents.saw("close"); }));
    EXPECT_EQ(clientEvents.received.size(), last.size());
    EXPECT_TRUE(clientEvents.received == last);
    EXPECT_EQ(clientEvents.log.front(), "connect");
    EXPECT_EQ(clientEvents.log.back(), "close");
    EXPECT_EQ(std::count(clientEvents.log.begin(), clientEvents.log.end(), "close"), 1);
    EXPECT_EQ(clientEvents.stateAtClose, Socket::Closing);
}

TEST_F(QtSocketTest, CloseIsHarmlessTwiceAndStopsListening)
{
    client.Close();
    client.Close();
    EXPECT_EQ(client.State(), Socket::Closed);

    listen();
    const int32_t port = server.LocalPort();
    server.Close();
    server.Close();
    EXPECT_EQ(server.State(), Socket::Closed);

    client.Connect(kLoopback, port);
    ASSERT_TRUE(waitFor([&] { return !clientEvents.log.empty(); }));
    EXPECT_EQ(clientEvents.log, std::vector<std::string>{"error"});
    EXPECT_TRUE(serverEvents.log.empty());
}

TEST_F(QtSocketTest, ARequestNeverAcceptedIsDroppedByTheNextListen)
{
    serverEvents.onRequest = [](int32_t) {};
    listen();
    client.Connect(kLoopback, server.LocalPort());
    ASSERT_TRUE(waitFor([&] { return serverEvents.saw("request") && clientEvents.saw("connect"); }));
    const int32_t id = serverEvents.requestIDs.front();

    server.Close();
    server.Listen();
    ASSERT_TRUE(waitFor([&] { return clientEvents.saw("close"); }));

    server.Close();
    try {
        server.Accept(id);
        ADD_FAILURE() << "a dropped request was accepted";
    } catch (const RuntimeError &e) {
        EXPECT_EQ(e.number(), 40020);
    }
    EXPECT_EQ(server.State(), Socket::Closed);
}

TEST_F(QtSocketTest, ListeningOnAPortInUseFailsWith10048)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    server.setLocalPort(holder.serverPort());
    try {
        server.Listen();
        ADD_FAILURE() << "Listen on a taken port did not fail";
    } catch (const RuntimeError &e) {
        EXPECT_EQ(e.number(), 10048);
        EXPECT_EQ(e.description(), QStringLiteral("Address in use"));
    }
    EXPECT_EQ(server.State(), Socket::Closed);
    settle(50);
    EXPECT_TRUE(serverEvents.log.empty());
}

TEST_F(QtSocketTest, AHandlerMayDestroyItsSocketFromInsideAnEvent)
{
    listen();
    auto doomed = std::make_unique<QtSocket>(QHostAddress::LocalHost);
    int arrivals = 0;
    int afterwards = 0;
    Socket::Events events;
    events.connect = [&] { ++afterwards; };
    events.dataArrival = [&](int32_t) {
        ++arrivals;
        doomed.reset(); // the queued Close event must not reach the dead socket
    };
    events.close = [&] { ++afterwards; };
    doomed->setEvents(events);
    doomed->Connect(kLoopback, server.LocalPort());
    ASSERT_TRUE(waitFor([&] { return server.State() == Socket::Connected && afterwards == 1; }));

    server.SendData(QStringLiteral("bye"));
    server.Close();
    ASSERT_TRUE(waitFor([&] { return !doomed; }));
    settle(100);
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(afterwards, 1);
}

TEST_F(QtSocketTest, LocalAddressIsAnIPv4AddressAndTheHostHasAName)
{
    EXPECT_FALSE(client.LocalHostName().isEmpty());
    QHostAddress ip;
    ASSERT_TRUE(ip.setAddress(client.LocalIP())) << client.LocalIP().toStdString();
    EXPECT_EQ(ip.protocol(), QAbstractSocket::IPv4Protocol);
}

class QtClockTest : public QtAppTest {
protected:
    platform::QtClock clock;
};

TEST_F(QtClockTest, ATickThatDisablesItsTimerMakesAOneShot)
{
    auto timer = clock.createTimer();
    int ticks = 0;
    timer->setOnTick([&] {
        ++ticks;
        timer->setEnabled(false);
    });
    timer->setInterval(10);
    timer->setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return ticks > 0; }));
    settle(100);
    EXPECT_EQ(ticks, 1);

    timer->setEnabled(true); // and enabling it again arms one more
    ASSERT_TRUE(waitFor([&] { return ticks > 1; }));
    settle(100);
    EXPECT_EQ(ticks, 2);
}

TEST_F(QtClockTest, ANewIntervalRestartsARunningTimerAndZeroStopsIt)
{
    auto timer = clock.createTimer();
    int ticks = 0;
    timer->setOnTick([&] { ++ticks; });
    timer->setInterval(60000);
    timer->setEnabled(true);
    timer->setInterval(10);
    ASSERT_TRUE(waitFor([&] { return ticks >= 3; }));

    timer->setInterval(0);
    const int stopped = ticks;
    settle(100);
    EXPECT_EQ(ticks, stopped);
    EXPECT_TRUE(timer->enabled());
}

} // namespace
