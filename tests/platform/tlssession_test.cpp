#include "platform/securelink/tlssession.h"
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

using securelink::TlsSession;
namespace linkcause = platform::linkcause;

namespace {

using State = TlsSession::State;
using Role = TlsSession::Role;

const QByteArray kIdentity("ostrel-link-v1");

QByteArray keyOf(char fill)
{
    return QByteArray(32, fill);
}

// Bytes 0..255 over and over, shifted so that no two 256-byte blocks are alike.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i + i / 256) & 0xff);
    return bytes;
}

// A client and a server whose bytes go straight to each other; everything the client wrote is
// kept, so that it can be replayed.
struct Pair {
    explicit Pair(const QByteArray &clientKey = keyOf('k'), const QByteArray &serverKey = keyOf('k'),
                  const QByteArray &clientIdentity = kIdentity)
        : client(Role::Client, clientKey, clientIdentity), server(Role::Server, serverKey, kIdentity)
    {
    }

    // Runs the handshake until neither end has anything more to say.
    void handshake()
    {
        QByteArray toServer = client.feed({});
        for (int round = 0; round < 10 && !toServer.isEmpty(); ++round) {
            clientWire += toServer;
            const QByteArray toClient = server.feed(toServer);
            serverWire += toClient;
            toServer = client.feed(toClient);
        }
    }

    TlsSession client;
    TlsSession server;
    QByteArray clientWire;
    QByteArray serverWire;
};

// Feeds ciphertext and drains the plaintext as a slow reader would, the cap at a time.
QByteArray receiveAll(TlsSession &receiver, const QByteArray &ciphertext)
{
    QByteArray got;
    receiver.feed(ciphertext);
    for (int guard = 0; guard < 10000 && receiver.state() == State::Established; ++guard) {
        EXPECT_LE(receiver.plaintextHeld(), TlsSession::kPlaintextCap);
        const QByteArray piece = receiver.takePlaintext();
        if (piece.isEmpty() && receiver.inputHeld() == 0)
            break;
        got += piece;
        receiver.feed({});
    }
    return got;
}

// The ServerHello's cipher suite and extension types, read from the server's first record.
struct ServerHello {
    uint16_t suite = 0;
    std::map<uint16_t, QByteArray> extensions;
};

ServerHello parseServerHello(const QByteArray &flight)
{
    const auto *p = reinterpret_cast<const unsigned char *>(flight.constData());
    auto u16 = [&](qsizetype at) { return static_cast<uint16_t>(p[at] << 8 | p[at + 1]); };
    ServerHello hello;
    // record header 5, handshake header 4, version 2, random 32, then the session id
    if (flight.size() < 44 || p[0] != 0x16 || p[5] != 0x02)
        return hello;
    qsizetype at = 43;
    at += 1 + p[at];
    hello.suite = u16(at);
    at += 2 + 1; // suite, compression
    const qsizetype end = at + 2 + u16(at);
    for (at += 2; at + 4 <= end && end <= flight.size();) {
        const uint16_t type = u16(at), length = u16(at + 2);
        hello.extensions[type] = flight.mid(at + 4, length);
        at += 4 + length;
    }
    return hello;
}

TEST(TlsSession, HandshakeWithTheKeyAloneThenDataBothWays)
{
    Pair pair;
    // Written before the handshake ends, it waits for it.
    EXPECT_TRUE(pair.client.write("early").isEmpty());
    pair.handshake();
    ASSERT_EQ(pair.client.state(), State::Established) << pair.client.description().toStdString();
    ASSERT_EQ(pair.server.state(), State::Established) << pair.server.description().toStdString();
    EXPECT_EQ(pair.server.takePlaintext(), QByteArray("early"));

    // 200 KiB is more than the session holds at once: it waits encrypted until taken.
    const QByteArray big = pattern(200 * 1024);
    const QByteArray toServer = pair.client.write(big);
    pair.server.feed(toServer);
    EXPECT_EQ(pair.server.plaintextHeld(), TlsSession::kPlaintextCap);
    EXPECT_GT(pair.server.inputHeld(), 0);
    EXPECT_EQ(pair.server.takePlaintext() + receiveAll(pair.server, {}), big);

    EXPECT_EQ(receiveAll(pair.client, pair.server.write("PTTON")), QByteArray("PTTON"));

    // close_notify ends the other side in order.
    pair.client.feed(pair.server.close());
    EXPECT_EQ(pair.server.state(), State::Closed);
    EXPECT_EQ(pair.client.state(), State::Closed);
    EXPECT_EQ(pair.client.cause(), 0);
}

TEST(TlsSession, TheServerChoosesTheSuiteAndAKeyExchangeWithForwardSecrecy)
{
    TlsSession client(Role::Client, keyOf('k'), kIdentity);
    TlsSession server(Role::Server, keyOf('k'), kIdentity);
    const QByteArray hello = client.feed({});
    const ServerHello reply = parseServerHello(server.feed(hello));
    EXPECT_EQ(reply.suite, 0x1301); // TLS_AES_128_GCM_SHA256
    EXPECT_EQ(reply.extensions.count(0x0029), 1u) << "pre_shared_key: the key was not chosen";
    EXPECT_EQ(reply.extensions.count(0x0033), 1u) << "key_share: no Diffie-Hellman, no forward secrecy";
    EXPECT_EQ(reply.extensions.count(0x002b), 1u) << "supported_versions: not TLS 1.3";
}

TEST(TlsSession, AHandshakeThatCannotSucceedFailsAtBothEndsWithItsCause)
{
    struct Case {
        const char *name;
        QByteArray clientKey;
        QByteArray clientIdentity;
        int32_t cause;
    };
    const Case cases[] = {
        {"the other key", keyOf('x'), kIdentity, linkcause::kKeyDiffers},
        {"a key one byte shorter", keyOf('k').left(31), kIdentity, linkcause::kKeyDiffers},
        {"another name for the key", keyOf('k'), "ostrel-link-v2", linkcause::kProtocol},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair(c.clientKey, keyOf('k'), c.clientIdentity);
        pair.handshake();
        EXPECT_EQ(pair.server.state(), State::Failed);
        EXPECT_EQ(pair.server.cause(), c.cause) << pair.server.description().toStdString();
        EXPECT_EQ(pair.client.state(), State::Failed);
        EXPECT_EQ(pair.client.cause(), c.cause) << pair.client.description().toStdString();
        EXPECT_FALSE(pair.client.description().isEmpty());
        if (c.cause == linkcause::kKeyDiffers) { // the server's whole answer: decrypt_error
            EXPECT_EQ(pair.serverWire.toHex(), QByteArray("15030300020233"));
        }
        // Nothing goes through a failed session.
        EXPECT_TRUE(pair.client.write("PTTON").isEmpty());
        EXPECT_EQ(pair.server.plaintextHeld(), 0);
    }
}

TEST(TlsSession, APlainEndIsToldByAPlaintextAlertAndTheSecureEndSaysSo)
{
    const QByteArray alert("\x15\x03\x03\x00\x02\x02\x46", 7);
    ASSERT_EQ(TlsSession::plainPeerAlert(), alert);

    for (const QByteArray &plain : {QByteArray("hbmsg"), QByteArray("U2FsdGVkX1+abc"), QByteArray(1, '\0')}) {
        SCOPED_TRACE(plain.toStdString());
        TlsSession server(Role::Server, keyOf('k'), kIdentity);
        EXPECT_EQ(server.feed(plain), alert);
        EXPECT_EQ(server.state(), State::Failed);
        EXPECT_EQ(server.cause(), linkcause::kPeerNotSecure);
        EXPECT_TRUE(server.feed(plain).isEmpty()); // once only
    }

    // At a client: the alert above, plain text, or a server that hangs up without a word.
    struct Case {
        const char *name;
        std::vector<QByteArray> fromServer;
        bool thenCloses;
    };
    const Case cases[] = {
        {"the alert", {alert}, false},
        {"the alert in pieces", {alert.left(3), alert.mid(3)}, false},
        {"plain text", {"hbmsg"}, false},
        {"a silent hang-up", {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TlsSession client(Role::Client, keyOf('k'), kIdentity);
        client.feed({});
        for (const QByteArray &piece : c.fromServer)
            client.feed(piece);
        if (c.thenCloses)
            client.peerClosed();
        EXPECT_EQ(client.state(), State::Failed);
        EXPECT_EQ(client.cause(), linkcause::kPeerNotSecure) << client.description().toStdString();
    }
}

TEST(TlsSession, ABusyServersAlertEndsTheClientsHandshakeAsStationBusy)
{
    // A standard fatal alert (user_canceled), which any TLS client ends its handshake on.
    const QByteArray alert("\x15\x03\x03\x00\x02\x02\x5a", 7);
    ASSERT_EQ(TlsSession::busyAlert(), alert);
    for (const std::vector<QByteArray> &pieces :
         {std::vector<QByteArray>{alert}, std::vector<QByteArray>{alert.left(1), alert.mid(1)}}) {
        SCOPED_TRACE(pieces.size());
        TlsSession client(Role::Client, keyOf('k'), kIdentity);
        ASSERT_FALSE(client.feed({}).isEmpty()); // its hello went out
        for (const QByteArray &piece : pieces)
            client.feed(piece);
        EXPECT_EQ(client.state(), State::Failed);
        EXPECT_EQ(client.cause(), linkcause::kStationBusy) << client.description().toStdString();
        EXPECT_EQ(client.description(), QStringLiteral("station busy"));
    }
}

TEST(TlsSession, ADamagedRecordEndsTheLinkAfterWhatCameBeforeIt)
{
    Pair pair;
    pair.handshake();
    ASSERT_EQ(pair.server.state(), State::Established);
    const QByteArray good = pair.client.write("PTTON");
    QByteArray damaged = pair.client.write("PTTOFF");
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x01);

    const QByteArray alert = pair.server.feed(good + damaged);
    EXPECT_EQ(pair.server.takePlaintext(), QByteArray("PTTON"));
    EXPECT_EQ(pair.server.state(), State::Failed);
    EXPECT_EQ(pair.server.cause(), linkcause::kRecordFailed) << pair.server.description().toStdString();

    // The sender learns of it from the alert.
    pair.client.feed(alert);
    EXPECT_EQ(pair.client.state(), State::Failed);
    EXPECT_EQ(pair.client.cause(), linkcause::kRecordFailed) << pair.client.description().toStdString();
}

TEST(TlsSession, AReplayedClientNeverGetsIn)
{
    Pair pair;
    pair.handshake();
    pair.clientWire += pair.client.write("PTTON");
    ASSERT_EQ(pair.server.state(), State::Established);

    // Fed whole or a byte at a time, a recording is refused by a fresh server.
    for (const bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte ? "byte by byte" : "whole");
        TlsSession fresh(Role::Server, keyOf('k'), kIdentity);
        if (byteByByte) {
            for (const char b : pair.clientWire)
                fresh.feed(QByteArray(1, b));
        } else {
            fresh.feed(pair.clientWire);
        }
        EXPECT_EQ(fresh.state(), State::Failed);
        EXPECT_EQ(fresh.plaintextHeld(), 0);
    }
}

TEST(TlsSession, MoreThanAHandshakesWorthOfInputBeforeItEndsFails)
{
    // A record that claims the largest handshake message and never completes it.
    QByteArray header("\x16\x03\x01\x40\x00", 5);
    const QByteArray flood = header + QByteArray(16 * 1024, '\x01');
    ASSERT_GT(flood.size(), TlsSession::kHandshakeInputCap);

    for (const qsizetype piece : {flood.size(), qsizetype{1000}}) {
        SCOPED_TRACE(piece);
        TlsSession server(Role::Server, keyOf('k'), kIdentity);
        for (qsizetype at = 0; at < flood.size() && server.state() == State::Handshaking; at += piece)
            server.feed(flood.mid(at, piece));
        EXPECT_EQ(server.state(), State::Failed);
        EXPECT_EQ(server.cause(), linkcause::kProtocol);
        EXPECT_LE(server.inputHeld(), TlsSession::kHandshakeInputCap);
    }

    // A client's last flight and its first data in one piece pass the cap: only the handshake counts.
    Pair pair;
    const QByteArray hello = pair.client.feed({});
    const QByteArray finished = pair.client.feed(pair.server.feed(hello));
    ASSERT_EQ(pair.client.state(), State::Established);
    const QByteArray data = pair.client.write(pattern(40 * 1024));
    EXPECT_EQ(receiveAll(pair.server, finished + data), pattern(40 * 1024));
    EXPECT_EQ(pair.server.state(), State::Established);
}

} // namespace
