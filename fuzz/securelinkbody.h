#pragma once

// Arbitrary bytes arriving at a secure server, cut into arrivals where the input says: either as
// a newcomer's first bytes, or after a real client has finished its handshake, as its records.
// Shared by the fuzz target and the unit test that replays the seeds under the sanitizers.

#include "fuzzinput.h"

#include "platform/securelink/tlssession.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The key the seeds were made with (make-seeds): 00 01 .. 1f.
inline QByteArray secureLinkKey()
{
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<char>(i);
    return key;
}

inline const QByteArray kSecureLinkIdentity("ostrel-link-v1");

// Layout: byte 0, bit 0: 0 = the bytes are a newcomer's, 1 = they follow a finished handshake;
// then cuts (0-7), one byte per cut position, then the bytes. Returns what went wrong, empty
// when nothing did: bytes without the client's keys must never be taken for its data.
inline QString secureLinkArrival(const uint8_t *data, size_t size)
{
    using securelink::TlsSession;
    FuzzInput input(data, size);
    const bool afterHandshake = (input.byte() & 1) != 0;
    const QStringList arrivals = input.restInPieces(7);

    TlsSession server(TlsSession::Role::Server, secureLinkKey(), kSecureLinkIdentity);
    TlsSession client(TlsSession::Role::Client, secureLinkKey(), kSecureLinkIdentity);
    if (afterHandshake) {
        QByteArray toServer = client.feed({});
        for (int round = 0; round < 4 && !toServer.isEmpty(); ++round)
            toServer = client.feed(server.feed(toServer));
        if (server.state() != TlsSession::State::Established)
            return QStringLiteral("the handshake did not finish: ") + server.description();
    }

    for (const QString &arrival : arrivals) {
        server.feed(arrival.toLatin1());
        if (server.plaintextHeld() > TlsSession::kPlaintextCap)
            return QStringLiteral("more plaintext held than the cap");
        if (server.plaintextHeld() > 0)
            return QStringLiteral("forged bytes were taken for data");
        if (server.state() == TlsSession::State::Established && !afterHandshake)
            return QStringLiteral("a newcomer without the key finished the handshake");
        if (server.state() == TlsSession::State::Handshaking &&
            server.inputHeld() > TlsSession::kHandshakeInputCap)
            return QStringLiteral("more input held than a handshake may send");
        if (server.state() == TlsSession::State::Failed && server.cause() == 0)
            return QStringLiteral("a failure without a cause");
    }
    server.peerClosed();
    // What follows must not break on any state the bytes left.
    server.write(QByteArrayLiteral("PTTOFF"));
    server.close();
    return QString();
}

} // namespace fuzz
