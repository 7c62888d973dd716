#pragma once

#include <string>

namespace e2e {

// A plain TCP client of a line server on 127.0.0.1, for what a well-behaved client never
// sends: everything the server answers is read and kept as it comes, even while sending.
class LineClient {
public:
    explicit LineClient(int port);
    ~LineClient();

    LineClient(const LineClient &) = delete;
    LineClient &operator=(const LineClient &) = delete;

    bool connected() const { return m_fd >= 0; }
    // Sends every byte within ms; false when the server stopped taking them or went away.
    bool send(const std::string &bytes, int ms = 10000);
    // Waits until what has come in ends with text (true) or ms have passed.
    bool waitForEnding(const std::string &text, int ms = 10000);
    // Waits for the server to close this connection.
    bool waitClosed(int ms = 10000);
    const std::string &received() const { return m_in; }
    void forget() { m_in.clear(); }

private:
    // Reads what is there now, waiting up to ms for something; false once the server closed.
    bool pump(int ms);

    int m_fd = -1;
    bool m_closed = false;
    std::string m_in;
};

} // namespace e2e
