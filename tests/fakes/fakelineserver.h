#pragma once

#include "platform/lineserver.h"

#include <QStringList>

#include <map>
#include <optional>
#include <set>

namespace fakes {

// A line server whose clients the test plays: it records what the program does and raises the
// clients' events on demand.
class FakeLineServer : public platform::LineServer {
public:
    bool listen(const QString &address, int port) override;
    void stop() override;
    bool isListening() const override { return m_listening; }
    int port() const override { return m_port; }
    QString errorString() const override { return m_error; }
    bool addressInUse() const override { return m_inUse; }
    // Recorded as "find holder PORT"; answered when the test says, as a worker's look-up would be.
    void findAddressHolder() override;
    void send(int32_t id, const QByteArray &bytes) override;
    void close(int32_t id) override;

    // Test side: a client arrives (its number), sends, or goes away.
    int32_t clientConnects();
    void clientSends(int32_t id, const QByteArray &bytes);
    void clientCloses(int32_t id);
    // What a client has been sent and not yet taken.
    QByteArray take(int32_t id);
    // The same, as a client reads it: the server hears it may send more.
    QByteArray read(int32_t id);
    bool isOpen(int32_t id) const { return m_open.count(id) != 0; }
    // The look-up asked for last ends, naming `holder`; false when none is under way.
    bool holderLookedUp();

    QString refuse;           // a listen fails with this reason when set
    bool refuseInUse = false; // ... as an address another socket holds, by this holder
    QString holder;           // who a look-up finds
    QStringList calls;        // "listen 127.0.0.1:4532", "stop", "close 3"
    QString address;

private:
    bool m_listening = false;
    int m_port = 0;
    int m_triedPort = 0;
    std::optional<int> m_lookingFor; // the port a look-up is under way for
    QString m_error;
    bool m_inUse = false;
    int32_t m_lastId = 0;
    std::set<int32_t> m_open;
    std::map<int32_t, QByteArray> m_sent;
};

} // namespace fakes
