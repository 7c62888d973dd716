// The socket's authenticated link and its read-ahead cap, on real loopback connections.

#include "securesocketfixture.h"

#include "crypto/securelink/linkpsk.h"
#include "platform/qt/qtsocket.h"
#include "platform/qt/securelink/handshakes.h"
#include "platform/qt/securelink/securechannel.h"
#include "platform/runtimeerror.h"
#include "platform/securelink/tlssession.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace securetest;
using platform::QtSocket;
using platform::Socket;
namespace linkcause = platform::linkcause;

namespace {

TEST_F(SecureSocketTest, TheKeyIsNamedAsTheLinkNamesIt)
{
    EXPECT_STREQ(QtSocket::kPskIdentity, securelink::kLinkPskIdentity);
}

TEST_F(SecureSocketTest, ClientAndServerWithTheKeyCarryEveryByteBothWays)
{
    listen();
    client.setPresharedKey(kKey);
    client.Connect(kLoopback, server.LocalPort());
    ASSERT_TRUE(waitFor([&] { return clientEvents.saw("connect") && server.State() == Socket::Connected; }));
    EXPECT_EQ(clientEvents.log, std::vector<std::string>{"connect"});
    EXPECT_EQ(serverEvents.log, std::vector<std::string>{"request"});
    EXPECT_TRUE(client.Secure());
    EXPECT_TRUE(server.Secure());
    EXPECT_EQ(server.RemoteHost(), kLoopback);

    const QByteArray bytes = pattern(300 * 1024);
    client.SendData(QString::fromLatin1(bytes));
    server.SendData(QStringLiteral("PTTON"));
    ASSERT_TRUE(waitFor(
        [&] { return serverEvents.received.size() >= bytes.size() && !clientEvents.received.isEmpty(); }));
    EXPECT_TRUE(serverEvents.received == bytes);
    EXPECT_EQ(clientEvents.received, QByteArray("PTTON"));

    // An orderly end reaches the other side as Close.
    client.Close();
    ASSERT_TRUE(waitFor([&] { return serverEvents.saw("close"); }));
    EXPECT_FALSE(serverEvents.saw("error"));
}

TEST_F(SecureSocketTest, ASquatterDoesNotHoldTheServerAndIsRefusedWithItsCause)
{
    struct Case {
        const char *name;
        std::function<void(QTcpSocket &)> behave; // what the squatter does once connected
        int32_t cause;
        QByteArray answer; // what the squatter gets back
    };
    const std::vector<Case> cases = {
        {"plain text", [](QTcpSocket &s) { s.write("U2FsdGVkX1+hbmsg"); }, linkcause::kPeerNotSecure,
         kPlainAlert},
        // Told as a plain end would be: a plain operator says nothing until its first heartbeat.
        {"silence", [](QTcpSocket &) {}, linkcause::kHandshakeTimeout, kPlainAlert},
        {"another key", {}, linkcause::kKeyDiffers, QByteArray("\x15\x03\x03\x00\x02\x02\x33", 7)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QtSocket host{QHostAddress::LocalHost};
        Events hostEvents{host};
        host.setPresharedKey(kKey);
        host.setLocalPort(0);
        host.Listen();

        // The squatter comes first: a raw socket, or for the key a client with the other one.
        std::unique_ptr<QTcpSocket> raw;
        QtSocket keyed{QHostAddress::LocalHost};
        Events keyedEvents{keyed};
        QString squatterPeer;
        if (c.behave) {
            raw = std::make_unique<QTcpSocket>();
            raw->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(host.LocalPort()));
            ASSERT_TRUE(raw->waitForConnected(2000));
            squatterPeer = QStringLiteral("127.0.0.1:%1").arg(raw->localPort());
            c.behave(*raw);
        } else {
            keyed.setPresharedKey(kOtherKey);
            keyed.Connect(kLoopback, host.LocalPort());
        }
        settle(50);

        // Meanwhile the rightful client gets in and is served.
        QtSocket rightful{QHostAddress::LocalHost};
        Events rightfulEvents{rightful};
        rightful.setPresharedKey(kKey);
        rightful.Connect(kLoopback, host.LocalPort());
        ASSERT_TRUE(
            waitFor([&] { return rightfulEvents.saw("connect") && host.State() == Socket::Connected; }));
        rightful.SendData(QStringLiteral("PTTON"));
        ASSERT_TRUE(waitFor([&] { return hostEvents.received == "PTTON"; }));

        ASSERT_TRUE(waitFor([&] { return !hostEvents.refusals.empty(); }, 8000));
        EXPECT_EQ(hostEvents.refusals.size(), 1u);
        EXPECT_EQ(hostEvents.refusals[0].number, c.cause) << hostEvents.refusals[0].description.toStdString();
        EXPECT_FALSE(hostEvents.refusals[0].description.isEmpty());
        if (raw) {
            EXPECT_EQ(hostEvents.refusals[0].peer, squatterPeer);
            ASSERT_TRUE(waitFor([&] { return raw->state() == QAbstractSocket::UnconnectedState; }));
            EXPECT_EQ(raw->readAll(), c.answer);
        } else {
            ASSERT_TRUE(waitFor([&] { return keyedEvents.saw("error"); }));
            EXPECT_EQ(keyedEvents.errorNumber, linkcause::kKeyDiffers);
            EXPECT_FALSE(keyedEvents.saw("connect"));
        }
        // The connected peer was not disturbed.
        EXPECT_EQ(std::count(hostEvents.log.begin(), hostEvents.log.end(), "request"), 1);
        EXPECT_FALSE(hostEvents.saw("close") || hostEvents.saw("error"));
        EXPECT_FALSE(rightfulEvents.saw("close") || rightfulEvents.saw("error"));
    }
}

TEST_F(SecureSocketTest, ARightfulNewcomerIsOfferedWhileAStalePeerHoldsTheConnection)
{
    listen();
    client.setPresharedKey(kKey);
    client.Connect(kLoopback, server.LocalPort());
    ASSERT_TRUE(waitFor([&] { return clientEvents.saw("connect") && server.State() == Socket::Connected; }));
    const int32_t port = server.LocalPort();

    QtSocket next{QHostAddress::LocalHost};
    Events nextEvents{next};
    next.setPresharedKey(kKey);
    next.Connect(kLoopback, port);
    ASSERT_TRUE(waitFor([&] { return nextEvents.saw("connect") && serverEvents.log.size() == 2; }));
    EXPECT_EQ(serverEvents.log, (std::vector<std::string>{"request", "request"}));
    EXPECT_EQ(server.State(), Socket::Connected);
    EXPECT_EQ(server.LocalPort(), port);

    // The newcomer has the link now; the stale peer is let go.
    next.SendData(QStringLiteral("PTTOFF"));
    ASSERT_TRUE(waitFor([&] { return serverEvents.received == "PTTOFF" && clientEvents.saw("close"); }));
}

TEST_F(SecureSocketTest, AClientTellsWhyAServerDidNotLetItIn)
{
    struct Case {
        const char *name;
        std::function<void(QTcpSocket &)> serve; // what a raw server does with the connection
        int32_t cause;
    };
    const std::vector<Case> cases = {
        {"a plain end's alert", [](QTcpSocket &s) { s.write(kPlainAlert); }, linkcause::kPeerNotSecure},
        {"a hang-up without a word", [](QTcpSocket &s) { s.disconnectFromHost(); },
         linkcause::kPeerNotSecure},
        {"plain text", [](QTcpSocket &s) { s.write("hbmsg"); }, linkcause::kPeerNotSecure},
        {"silence", [](QTcpSocket &) {}, linkcause::kHandshakeTimeout},
        // A secure server whose own deadline passed on a slow path hangs up without a word.
        {"a hang-up past the server's handshake deadline",
         [](QTcpSocket &s) { QTimer::singleShot(1200, &s, [&s] { s.disconnectFromHost(); }); },
         linkcause::kHandshakeTimeout},
        {"a busy station's alert", [](QTcpSocket &s) { s.write(securelink::TlsSession::busyAlert()); },
         linkcause::kStationBusy},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer raw;
        ASSERT_TRUE(raw.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&raw, &QTcpServer::newConnection, &raw,
                         [&] { c.serve(*raw.nextPendingConnection()); });
        QtSocket secure{QHostAddress::LocalHost};
        Events events{secure};
        secure.setPresharedKey(kKey);
        secure.Connect(kLoopback, raw.serverPort());
        ASSERT_TRUE(waitFor([&] { return events.saw("error"); }, 8000));
        EXPECT_EQ(events.log, std::vector<std::string>{"error"}); // never a connect
        EXPECT_EQ(events.errorNumber, c.cause) << events.errorDescription.toStdString();
        EXPECT_EQ(secure.State(), Socket::Error);
    }
}

// Passes bytes both ways between a client and the server; armed, it flips one bit in the
// middle of the next piece the client sends.
class Relay {
public:
    explicit Relay(int32_t serverPort) : m_serverPort(serverPort)
    {
        EXPECT_TRUE(m_listener.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_listener, &QTcpServer::newConnection, &m_listener, [this] {
            m_fromClient = m_listener.nextPendingConnection();
            m_toServer = new QTcpSocket(&m_listener);
            m_toServer->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_serverPort));
            QObject::connect(m_fromClient, &QIODevice::readyRead, &m_listener, [this] {
                QByteArray bytes = m_fromClient->readAll();
                if (flipNext && bytes.size() > 10) {
                    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
                    flipNext = false;
                }
                wire += bytes;
                m_toServer->write(bytes);
            });
            QObject::connect(m_toServer, &QIODevice::readyRead, &m_listener,
                             [this] { m_fromClient->write(m_toServer->readAll()); });
        });
    }

    int32_t port() const { return m_listener.serverPort(); }

    bool flipNext = false;
    QByteArray wire; // what the client sent

private:
    int32_t m_serverPort;
    QTcpServer m_listener;
    QTcpSocket *m_fromClient = nullptr;
    QTcpSocket *m_toServer = nullptr;
};

TEST_F(SecureSocketTest, AFlippedBitOnTheWayEndsTheConnectionAsADamagedRecord)
{
    listen();
    Relay relay(server.LocalPort());
    client.setPresharedKey(kKey);
    client.Connect(kLoopback, relay.port());
    ASSERT_TRUE(waitFor([&] { return clientEvents.saw("connect") && server.State() == Socket::Connected; }));
    client.SendData(QStringLiteral("PTTON"));
    ASSERT_TRUE(waitFor([&] { return serverEvents.received == "PTTON"; }));
    EXPECT_FALSE(relay.wire.contains("PTTON")); // nothing in the clear

    relay.flipNext = true;
    client.SendData(QString(1000, QLatin1Char('C')));
    ASSERT_TRUE(waitFor([&] { return serverEvents.saw("error"); }));
    EXPECT_EQ(serverEvents.errorNumber, linkcause::kRecordFailed)
        << serverEvents.errorDescription.toStdString();
    EXPECT_EQ(serverEvents.received, QByteArray("PTTON")); // nothing of the damaged record
    EXPECT_EQ(server.State(), Socket::Error);
    // The sender hears of it from the alert.
    ASSERT_TRUE(waitFor([&] { return clientEvents.saw("error"); }));
    EXPECT_EQ(clientEvents.errorNumber, linkcause::kRecordFailed)
        << clientEvents.errorDescription.toStdString();
}

// A client from one address that tries a key over and over, one connection at a time, and
// notes when each try is answered.
class Guesser {
public:
    Guesser(const QString &from, int32_t port, const QByteArray &key) : m_from(from), m_port(port), m_key(key)
    {
        m_clock.start();
    }

    // One step of the tries: connect, handshake, note the answer, connect again.
    void step()
    {
        if (!m_socket) {
            m_socket = std::make_unique<QTcpSocket>();
            m_socket->bind(QHostAddress(m_from), 0);
            m_socket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
            return;
        }
        if (!m_channel) {
            if (m_socket->state() == QAbstractSocket::ConnectedState) {
                m_channel = std::make_unique<securelink::SecureChannel>(
                    m_socket.get(), securelink::TlsSession::Role::Client, m_key,
                    QByteArray(QtSocket::kPskIdentity));
                m_channel->pump(nullptr, securelink::SecureChannel::kNoCap);
            } else if (m_socket->state() == QAbstractSocket::UnconnectedState) {
                m_socket.reset();
            }
            return;
        }
        m_channel->pump(nullptr, securelink::SecureChannel::kNoCap);
        const securelink::TlsSession &session = m_channel->session();
        if (session.state() == securelink::TlsSession::State::Handshaking &&
            m_socket->state() == QAbstractSocket::ConnectedState)
            return;
        answers.push_back({m_clock.elapsed(), session.cause()});
        m_channel.reset();
        m_socket.reset();
    }

    qint64 nowMs() const { return m_clock.elapsed(); }

    struct Answer {
        qint64 atMs;
        int32_t cause;
    };
    std::vector<Answer> answers;

private:
    QString m_from;
    int32_t m_port;
    QByteArray m_key;
    QElapsedTimer m_clock;
    std::unique_ptr<QTcpSocket> m_socket;
    std::unique_ptr<securelink::SecureChannel> m_channel;
};

TEST_F(SecureSocketTest, AnAddressThatGuessesTheKeyWaitsLongerEachTimeWhileTheOperatorGetsInAtOnce)
{
    listen();
    Guesser guesser(QStringLiteral("127.0.0.2"), server.LocalPort(), kOtherKey);
    auto guessFor = [&](
                        int ms, const std::function<bool()> &done = [] { return false; }) {
        return waitFor(
            [&] {
                guesser.step();
                return done();
            },
            ms);
    };
    // Until its third wrong key has been answered: by then it waits its longest, 2 s.
    ASSERT_TRUE(guessFor(8000, [&] { return guesser.answers.size() >= 3; }));

    // The rightful operator from another address is served at once meanwhile.
    QElapsedTimer operatorTime;
    operatorTime.start();
    client.setPresharedKey(kKey);
    client.Connect(kLoopback, server.LocalPort());
    EXPECT_TRUE(guessFor(2000, [&] { return clientEvents.saw("connect") && serverEvents.saw("request"); }));
    EXPECT_LT(operatorTime.elapsed(), 2000);

    // The guesser keeps on for ten seconds from its first answer.
    guessFor(static_cast<int>(10000 - (guesser.nowMs() - guesser.answers.front().atMs)) + 200);
    std::vector<qint64> within;
    for (const Guesser::Answer &a : guesser.answers) {
        EXPECT_EQ(a.cause, linkcause::kKeyDiffers);
        if (a.atMs - guesser.answers.front().atMs < 10000)
            within.push_back(a.atMs);
    }
    // Answered at about 0, 1, 3, 5, 7 and 9 s: one guess a wait, never one for each connection.
    EXPECT_LE(within.size(), 6u);
    EXPECT_GE(within.size(), 4u);
    for (size_t i = 1; i < within.size(); ++i)
        EXPECT_GE(within[i] - within[i - 1],
                  std::min<qint64>(qint64{1000} << (i - 1), securelink::AddressWaits::kMaxMs) - 100)
            << "before answer " << i + 1;
    EXPECT_EQ(server.State(), Socket::Connected);
    EXPECT_FALSE(clientEvents.saw("close") || clientEvents.saw("error")) << "the operator stays";
}

// A connected host and peer, on the authenticated link or not; the host reads only when told.
struct SlowReaderPair {
    explicit SlowReaderPair(bool secure)
    {
        hostEvents.readAtOnce = false;
        host.setPresharedKey(secure ? kKey : QByteArray());
        peer.setPresharedKey(secure ? kKey : QByteArray());
        host.setLocalPort(0);
        host.Listen();
        peer.Connect(kLoopback, host.LocalPort());
    }
    bool connected()
    {
        return waitFor([&] { return peerEvents.saw("connect") && host.State() == Socket::Connected; });
    }

    QtSocket host{QHostAddress::LocalHost};
    Events hostEvents{host};
    QtSocket peer{QHostAddress::LocalHost};
    Events peerEvents{peer};
};

// The peer writes more than the read-ahead and hangs up while this end reads nothing: the end
// is told only after every byte, however much was held when it came.
TEST_F(SecureSocketTest, AnEndThatComesWhileTheReaderIsBehindFollowsTheLastByte)
{
    for (const bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "secure" : "plain");
        SlowReaderPair pair(secure);
        ASSERT_TRUE(pair.connected());
        QtSocket &host = pair.host, &peer = pair.peer;
        Events &hostEvents = pair.hostEvents;

        const QByteArray sent = pattern(100 * 1024);
        peer.SendData(QString::fromLatin1(sent));
        peer.Close();
        settle(200);
        QByteArray received;
        ASSERT_TRUE(waitFor([&] {
            received += host.GetData().toLatin1();
            return hostEvents.saw("close");
        }));
        received += host.GetData().toLatin1();
        EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size();
        EXPECT_EQ(hostEvents.log.back(), "close");
        EXPECT_FALSE(hostEvents.saw("error"));
    }
}

// A peer sends 20 MiB as fast as it can and closes while this end reads slowly: this end never
// holds more than its read-ahead twice over, and every byte arrives, in order, before the end.
TEST_F(SecureSocketTest, ASlowReaderHoldsLittleAndLosesNothing)
{
    for (const bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "secure" : "plain");
        SlowReaderPair pair(secure);
        ASSERT_TRUE(pair.connected());
        QtSocket &host = pair.host, &peer = pair.peer;
        Events &hostEvents = pair.hostEvents;
        EXPECT_EQ(host.Secure(), secure);

        const QByteArray sent = pattern(20 * 1024 * 1024);
        peer.SendData(QString::fromLatin1(sent));
        peer.Close(); // what was written still goes out, and the end follows it
        QByteArray received;
        qsizetype mostHeld = 0;
        const QDeadlineTimer deadline(60000);
        while (received.size() < sent.size() && !deadline.hasExpired()) {
            settle(1);
            mostHeld = std::max(mostHeld, host.bytesHeld());
            received += host.GetData().toLatin1();
        }
        EXPECT_LE(mostHeld, 2 * QtSocket::kReadAhead);
        EXPECT_EQ(received.size(), sent.size());
        EXPECT_TRUE(received == sent);
        EXPECT_FALSE(hostEvents.saw("error"));
        EXPECT_TRUE(waitFor([&] { return hostEvents.saw("close"); }));
        EXPECT_TRUE(host.GetData().isEmpty());
    }
}

} // namespace
