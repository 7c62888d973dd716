#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace e2e {

// Strangers that connect to a port at a steady rate, each from the next of a run of loopback
// addresses (127.0.0.first onwards; Linux routes all of 127/8 to lo), and never send a byte. A
// connection the far end closes is closed here; none is kept past two seconds. Runs on a thread
// of its own from construction to destruction.
class SilentCrowd {
public:
    SilentCrowd(int port, int perSecond, int firstAddress, int addresses);
    ~SilentCrowd();
    SilentCrowd(const SilentCrowd &) = delete;
    SilentCrowd &operator=(const SilentCrowd &) = delete;

    int opened() const { return m_opened; }
    // Closed by the far end: turned away or timed out there.
    int turnedAway() const { return m_turnedAway; }
    // Empty unless a connection could not be made at all (then the crowd stops).
    std::string error() const;

private:
    void run();

    int m_port, m_perSecond, m_firstAddress, m_addresses;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_opened{0}, m_turnedAway{0};
    std::atomic<bool> m_failed{false};
    std::string m_error; // written before m_failed is set
    std::thread m_thread;
};

} // namespace e2e
