#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace platform {

// A TCP server for line-oriented clients: several connections at once, each known by a number
// of its own and independent of the others. Reads are bounded: bytes come in pieces of at most
// kMaxRead, and a connection that does not read what it is sent is not read from either while
// more than kMaxUnsent bytes wait to go out to it, and is closed (told as `closed`) once more
// than kMaxHeld would. Events come from the event loop, never from inside a call.
class LineServer {
public:
    static constexpr int kMaxRead = 4096;
    static constexpr int kMaxUnsent = 64 * 1024;
    static constexpr int kMaxHeld = 1024 * 1024;

    virtual ~LineServer() = default;

    // Listens on address:port (port 0 picks a free one); false when it cannot, with the reason
    // in errorString(). Listening again first stops what ran.
    virtual bool listen(const QString &address, int port) = 0;
    // Stops listening and drops every connection, raising no event.
    virtual void stop() = 0;
    virtual bool isListening() const = 0;
    // The port listened on.
    virtual int port() const = 0;
    virtual QString errorString() const = 0;
    // The last listen failed because another socket holds the address and port.
    virtual bool addressInUse() const = 0;
    // Looks, away from the event loop, for who holds the port of the last listen: told as
    // holderFound. Each call looks anew (it may cost seconds of CPU), so ask once per failure,
    // not at each try; a call while one looks replaces it.
    virtual void findAddressHolder() = 0;

    // Bytes for a connection; ignored once it is gone.
    virtual void send(int32_t id, const QByteArray &bytes) = 0;
    // Closes a connection once what was sent to it has gone out; no event follows.
    virtual void close(int32_t id) = 0;

    struct Events {
        std::function<void(int32_t id)> connected;
        std::function<void(int32_t id, const QByteArray &bytes)> received;
        // The client went away (or the connection failed, or held too much unsent).
        std::function<void(int32_t id)> closed;
        // The client read some of what it was sent, and less than kMaxUnsent waits now.
        std::function<void(int32_t id)> writable;
        // Who holds `port` ("rigctld (pid 1234)"), empty when none of this user's processes does.
        std::function<void(int port, const QString &holder)> holderFound;
    };
    void setEvents(Events events) { m_events = std::move(events); }

protected:
    const Events &events() const { return m_events; }

private:
    Events m_events;
};

} // namespace platform
