#pragma once

#include <chrono>
#include <string>

namespace e2e {

// One end of the link played by the test on a plain TCP socket on 127.0.0.1: it writes what it
// is given and keeps every byte that comes. Nothing here waits on its own; waits go through
// Child::waitFor, so the programs' output keeps being read meanwhile.
class RawPeer {
public:
    RawPeer() = default;
    ~RawPeer();
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;

    // As a server: listens on the port, then takes the first connection within ms.
    bool listen(int port);
    bool accept(int ms);
    // As a client: connects within ms, trying again while nobody listens yet.
    bool connect(int port, int ms);

    bool connected() const { return m_fd >= 0 && !m_closed; }
    // The far end closed the connection (seen by poll()).
    bool closed() const { return m_closed; }
    const std::string &error() const { return m_error; }

    bool send(const std::string &bytes);
    // One try to send, without waiting: how many bytes the socket took (0 when it is full or
    // the far end has gone).
    size_t offer(const std::string &bytes);
    // Takes whatever has arrived, without waiting.
    void poll();
    const std::string &received() const { return m_received; }

    // Sends the plain heartbeat when `every` has passed since the last one: a peer keeps the
    // link up as a client of the seed format does.
    void heartbeat(const std::string &text, std::chrono::milliseconds every);

private:
    int m_listener = -1;
    int m_fd = -1;
    bool m_closed = false;
    std::string m_error;
    std::string m_received;
    std::chrono::steady_clock::time_point m_lastBeat{};
};

} // namespace e2e
