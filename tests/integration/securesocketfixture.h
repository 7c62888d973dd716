#pragma once

// The secure socket tests' shared pieces: a server and a client on loopback, each with its
// events recorded.

#include "qtapp.h"
#include "support/eventloop.h"

#include "platform/qt/qtsocket.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace securetest {

using platform::QtSocket;
using platform::Socket;
namespace linkcause = platform::linkcause;

const QString kLoopback = QStringLiteral("127.0.0.1");
const QByteArray kKey(32, 'k');
const QByteArray kOtherKey(32, 'x');
const QByteArray kPlainAlert("\x15\x03\x03\x00\x02\x02\x46", 7);

using fakes::settle;
using fakes::waitFor;

// Bytes 0..255 over and over, shifted every block so that a lost or doubled block shows.
inline QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i + i / 256) & 0xff);
    return bytes;
}

// Records a socket's events in order; by default a request is answered as the program does
// (Close, then Accept) and arrivals are read at once.
class Events {
public:
    explicit Events(QtSocket &socket) : m_socket(socket)
    {
        onRequest = [this](int32_t id) {
            m_socket.Close();
            m_socket.Accept(id);
        };
        Socket::Events events;
        events.connect = [this] { log.emplace_back("connect"); };
        events.connectionRequest = [this](int32_t id) {
            log.emplace_back("request");
            onRequest(id);
        };
        events.dataArrival = [this](int32_t) {
            log.emplace_back("data");
            if (readAtOnce)
                received += m_socket.GetData().toLatin1();
        };
        events.close = [this] { log.emplace_back("close"); };
        events.error = [this](int32_t number, const QString &description) {
            log.emplace_back("error");
            errorNumber = number;
            errorDescription = description;
        };
        events.refused = [this](int32_t number, const QString &description, const QString &peer) {
            log.emplace_back("refused");
            refusals.push_back({number, description, peer});
        };
        socket.setEvents(events);
    }

    bool saw(const std::string &event) const { return std::find(log.begin(), log.end(), event) != log.end(); }

    struct Refusal {
        int32_t number;
        QString description;
        QString peer;
    };
    std::vector<std::string> log;
    QByteArray received;
    int32_t errorNumber = 0;
    QString errorDescription;
    std::vector<Refusal> refusals;
    bool readAtOnce = true;
    std::function<void(int32_t)> onRequest;

private:
    QtSocket &m_socket;
};

class SecureSocketTest : public ::testing::Test {
protected:
    SecureSocketTest() { ensureQtApp(); }

    void listen(const QByteArray &psk = kKey)
    {
        server.setPresharedKey(psk);
        server.setLocalPort(0);
        server.Listen();
    }

    // A raw connection to the server that sends what it is told, from one of this machine's
    // loopback addresses.
    std::unique_ptr<QTcpSocket> rawConnection(const QString &from = QStringLiteral("127.0.0.1"))
    {
        auto raw = std::make_unique<QTcpSocket>();
        EXPECT_TRUE(raw->bind(QHostAddress(from), 0));
        raw->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(server.LocalPort()));
        EXPECT_TRUE(raw->waitForConnected(2000));
        return raw;
    }

    QtSocket server{QHostAddress::LocalHost};
    Events serverEvents{server};
    QtSocket client{QHostAddress::LocalHost};
    Events clientEvents{client};
};
} // namespace securetest
