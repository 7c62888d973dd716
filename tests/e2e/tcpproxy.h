#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// A relay on 127.0.0.1 that the test controls, on a thread of its own: every client that
// connects to it gets a connection of its own to the target port. What passes either way is
// kept per connection, and the test can flip one byte of what a client sends. It also plays
// the network between the ends: a blip, a target that cannot be reached, a dead route, a long
// path.
class TcpProxy {
public:
    explicit TcpProxy(int targetPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy &) = delete;
    TcpProxy &operator=(const TcpProxy &) = delete;

    bool ok() const { return m_listener >= 0; }
    const std::string &error() const { return m_error; }
    int port() const { return m_port; }

    // The next TLS application-data record (type 23) a client sends gets the first byte of its
    // payload flipped; a client's stream is read as TLS records from its first byte.
    void flipNextRecord() { m_armed = true; }
    int flipped() const { return m_flipped; }

    // Every connection ends now, at both ends, as when a NAT or a wireless link drops them.
    void cut();
    // How the relay treats the ends until told otherwise: Pass relays; Refuse stops listening
    // (connects are refused) after cutting every connection; Blackhole passes nothing either
    // way and takes no new connection, without a FIN or a reset, until it passes again. Each
    // returns once the relay acts on it.
    enum class Mode { Pass, Refuse, Blackhole };
    void setMode(Mode mode);

    // Everything passes oneWayMs late either way, an end too: a path of twice that round trip.
    void setDelay(int oneWayMs) { m_delayMs = oneWayMs; }

    size_t connections() const;
    // When connection i was accepted (the epoch when there is none).
    std::chrono::steady_clock::time_point acceptedAt(size_t i) const;
    // What the client of connection i sent, and what the target sent back.
    std::string fromClient(size_t i) const;
    std::string fromTarget(size_t i) const;

private:
    using Clock = std::chrono::steady_clock;
    // Bytes, or an end (empty), due to pass at a time.
    struct Held {
        Clock::time_point due;
        bool toTarget;
        std::string bytes;
    };
    struct Link {
        int client = -1, target = -1;
        std::string fromClient, fromTarget;
        // The client's stream as records: header bytes seen of the current one, payload left.
        std::string header;
        size_t payloadLeft = 0;
        bool flipFirst = false;
        bool open = true;
        bool ending = false; // an end is held: nothing more is read
        Clock::time_point accepted;
        std::deque<Held> held;
    };

    void run();
    // On the relay's thread: what cut() and setMode() asked for.
    void applyRequests();
    void closeAll();
    void relay(Link &link, bool fromClient);
    void mangle(Link &link, char *data, size_t n);
    void pass(Link &link, bool toTarget, const std::string &bytes);
    // Passes what is due; how long until the next is (at most maxMs).
    int passDue(int maxMs);

    int m_targetPort;
    int m_listener = -1;
    int m_port = 0;
    std::string m_error;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_armed{false};
    std::atomic<int> m_flipped{0};
    std::atomic<int> m_cutsAsked{0}, m_cutsDone{0};
    std::atomic<Mode> m_modeAsked{Mode::Pass}, m_mode{Mode::Pass};
    std::atomic<int> m_delayMs{0};
    mutable std::mutex m_mutex;
    std::vector<Link> m_links;
    std::thread m_thread;
};

} // namespace e2e
