/*
 * Implements the test double for the line server. The program's calls to listen, stop, find the
 * holder and close are appended to `calls` as text. The test-side methods play clients by calling
 * the handlers in events(). Client ids come from a counter and stay in m_open while connected.
 * Bytes sent to an open client pile up in m_sent until take() or read() empties them.
 */
#include "fakes/fakelineserver.h"

namespace fakes {

bool FakeLineServer::listen(const QString &addr, int p)
{
    // A listen first stops what came before, so a second listen logs "stop" ahead of itself and
    // drops the earlier clients.
    stop();
    calls << QStringLiteral("listen %1:%2").arg(addr).arg(p);
    m_triedPort = p;
    m_inUse = !refuse.isEmpty() && refuseInUse;
    if (!refuse.isEmpty()) {
        m_error = refuse;
        return false;
    }
    m_error.clear();
    address = addr;
    m_port = p;
    m_listening = true;
    return true;
}

void FakeLineServer::findAddressHolder()
{
    calls << QStringLiteral("find holder %1").arg(m_triedPort);
    // Only the port of the last listen is looked up, whether or not that listen succeeded.
    m_lookingFor = m_triedPort;
}

bool FakeLineServer::holderLookedUp()
{
    if (!m_lookingFor)
        return false;
    const int port = *m_lookingFor;
    m_lookingFor.reset();
    if (auto handler = events().holderFound)
        handler(port, holder);
    return true;
}

void FakeLineServer::stop()
{
    if (!m_listening && m_open.empty())
        return;
    calls << QStringLiteral("stop");
    m_listening = false;
    m_open.clear();
}

void FakeLineServer::send(int32_t id, const QByteArray &bytes)
{
    if (m_open.count(id))
        m_sent[id] += bytes;
}

void FakeLineServer::close(int32_t id)
{
    if (m_open.erase(id))
        calls << QStringLiteral("close %1").arg(id);
}

int32_t FakeLineServer::clientConnects()
{
    if (!m_listening)
        return 0;
    // Ids start at 1 and are never reused, which leaves 0 free as the answer when not listening.
    const int32_t id = ++m_lastId;
    m_open.insert(id);
    if (auto handler = events().connected)
        handler(id);
    return id;
}

void FakeLineServer::clientSends(int32_t id, const QByteArray &bytes)
{
    if (!m_open.count(id))
        return;
    // In pieces no larger than the real server hands over.
    for (qsizetype at = 0; at < bytes.size() && m_open.count(id); at += kMaxRead)
        if (auto handler = events().received)
            handler(id, bytes.mid(at, kMaxRead));
}

void FakeLineServer::clientCloses(int32_t id)
{
    if (!m_open.erase(id))
        return;
    if (auto handler = events().closed)
        handler(id);
}

QByteArray FakeLineServer::take(int32_t id)
{
    QByteArray out;
    out.swap(m_sent[id]);
    return out;
}

QByteArray FakeLineServer::read(int32_t id)
{
    QByteArray out = take(id);
    // The writable handler runs only for a client that is still open.
    if (isOpen(id) && events().writable)
        events().writable(id);
    return out;
}

} // namespace fakes
