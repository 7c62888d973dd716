#include "qtapp.h"
#include "support/eventloop.h"

#include "platform/qt/qtlineserver.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

using platform::LineServer;
using platform::QtLineServer;

namespace {

// A server on loopback whose events are recorded; handlers may be set per test.
class QtLineServerTest : public ::testing::Test, public QtAppFirst {
protected:
    void SetUp() override
    {
        server.setEvents({[this](int32_t id) { connected.push_back(id); },
                          [this](int32_t id, const QByteArray &bytes) {
                              largestPiece = std::max<qsizetype>(largestPiece, bytes.size());
                              received[id] += bytes;
                              if (onReceived)
                                  onReceived(id, bytes);
                          },
                          [this](int32_t id) { closed.push_back(id); },
                          {},
                          {}});
        ASSERT_TRUE(server.listen(QStringLiteral("127.0.0.1"), 0)) << server.errorString().toStdString();
    }

    std::unique_ptr<QTcpSocket> client()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(server.port()));
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    }

    QtLineServer server;
    std::vector<int32_t> connected, closed;
    std::map<int32_t, QByteArray> received;
    qsizetype largestPiece = 0;
    std::function<void(int32_t, const QByteArray &)> onReceived;
};

} // namespace

TEST_F(QtLineServerTest, ATakenPortOrABadAddressIsRefusedWithItsReason)
{
    QtLineServer second;
    std::vector<std::pair<int, QString>> found;
    second.setEvents(
        {{}, {}, {}, {}, [&](int port, const QString &holder) { found.emplace_back(port, holder); }});
    EXPECT_FALSE(second.listen(QStringLiteral("127.0.0.1"), server.port()));
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(second.errorString().contains(QLatin1String("in use"))) << second.errorString().toStdString();
    EXPECT_TRUE(second.addressInUse());
    // Looked for when asked, and told from the loop: the holder is this very process.
    fakes::settle(50);
    EXPECT_TRUE(found.empty()) << "a failed listen looked for the holder by itself";
    second.findAddressHolder();
    EXPECT_TRUE(found.empty());
    ASSERT_TRUE(fakes::waitFor([&] { return !found.empty(); }));
    EXPECT_EQ(found.front().first, server.port());
    EXPECT_TRUE(found.front().second.contains(QStringLiteral("(pid %1, this program)").arg(::getpid())))
        << found.front().second.toStdString();
    EXPECT_FALSE(second.listen(QStringLiteral("localhost.example"), 0));
    EXPECT_TRUE(second.errorString().contains(QLatin1String("not an IP address")));
    EXPECT_FALSE(second.addressInUse());
    server.stop();
    EXPECT_TRUE(second.listen(QStringLiteral("127.0.0.1"), 0)) << "a stopped server lets the port go";
}

TEST_F(QtLineServerTest, ClientsAreKeptApartAndEachLearnsOnlyItsOwnAnswers)
{
    onReceived = [this](int32_t id, const QByteArray &bytes) { server.send(id, "to " + bytes); };
    auto a = client();
    auto b = client();
    ASSERT_TRUE(fakes::waitFor([&] { return connected.size() == 2; }));
    a->write("one\n");
    b->write("two\n");
    ASSERT_TRUE(fakes::waitFor([&] { return a->bytesAvailable() >= 7 && b->bytesAvailable() >= 7; }));
    EXPECT_EQ(a->readAll(), "to one\n");
    EXPECT_EQ(b->readAll(), "to two\n");
    EXPECT_NE(connected[0], connected[1]);

    // The last words of a client that leaves come before the news that it left.
    a->write("bye\n");
    a->disconnectFromHost();
    ASSERT_TRUE(fakes::waitFor([&] { return closed.size() == 1; }));
    EXPECT_EQ(received[closed[0]], "one\nbye\n");

    // Closed by the server: what was sent still arrives, and no event follows.
    server.send(connected[1], "last\n");
    server.close(connected[1]);
    ASSERT_TRUE(fakes::waitFor([&] { return b->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(b->readAll().endsWith("last\n"));
    fakes::settle(50);
    EXPECT_EQ(closed.size(), 1u);
}

TEST_F(QtLineServerTest, AClientLeftWithTooMuchUnsentIsClosedAndToldFromTheLoop)
{
    auto deaf = client();
    deaf->setReadBufferSize(4096);
    deaf->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    ASSERT_TRUE(fakes::waitFor([&] { return connected.size() == 1; }));
    const int32_t id = connected[0];
    const QByteArray piece(64 * 1024, 'a');
    // What the kernel takes (megabytes on loopback) goes out at once; the rest waits in the server
    // until the limit.
    for (int i = 0; i < 16 * LineServer::kMaxHeld / piece.size() && closed.empty(); ++i) {
        server.send(id, piece);
        EXPECT_TRUE(closed.empty()) << "told from inside send()";
        fakes::settle(5);
    }
    ASSERT_TRUE(fakes::waitFor([&] { return !closed.empty(); }));
    EXPECT_EQ(closed, std::vector<int32_t>{id});
    server.send(id, "more\n"); // a gone connection takes nothing and raises nothing
    fakes::settle(50);
    EXPECT_EQ(closed.size(), 1u);
}

TEST_F(QtLineServerTest, AClientThatDoesNotReadIsNotReadFromEither)
{
    // Every byte in is answered four times over, as a flood of junk lines would be.
    onReceived = [this](int32_t id, const QByteArray &bytes) { server.send(id, bytes.repeated(4)); };
    auto flooder = client();
    // It reads nothing (Qt takes no more than this for it) through a small window, so that the
    // kernel holds little of what is sent to it.
    flooder->setReadBufferSize(64 * 1024);
    flooder->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    ASSERT_TRUE(fakes::waitFor([&] { return connected.size() == 1; }));
    const QByteArray junk(16 * 1024 * 1024, 'x');
    flooder->write(junk);
    // The server stops taking input long before the flood is over, while its answers pile up
    // unread in the client's kernel buffers, not in the server.
    qsizetype before = -1;
    ASSERT_TRUE(fakes::waitFor(
        [&] {
            const qsizetype now = received[connected[0]].size();
            const bool still = now == before;
            before = now;
            fakes::settle(200);
            return still && now > 0;
        },
        20000));
    EXPECT_LT(received[connected[0]].size(), junk.size() / 2);
    EXPECT_LE(largestPiece, LineServer::kMaxRead);

    // Another client is served meanwhile.
    onReceived = [this](int32_t id, const QByteArray &bytes) {
        if (bytes.size() < 100)
            server.send(id, "ok\n");
        else
            server.send(id, bytes.repeated(4));
    };
    auto other = client();
    ASSERT_TRUE(fakes::waitFor([&] { return connected.size() == 2; }));
    other->write("f\n");
    EXPECT_TRUE(fakes::waitFor([&] { return other->bytesAvailable() >= 3; }));

    // Once the flooder reads, its input flows again, to the last byte.
    qint64 drained = 0;
    EXPECT_TRUE(fakes::waitFor(
        [&] {
            drained += flooder->read(1 << 20).size();
            return received[connected[0]].size() == junk.size();
        },
        60000))
        << received[connected[0]].size() << " of " << junk.size();
}
