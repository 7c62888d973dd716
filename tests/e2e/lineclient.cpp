#include "e2e/lineclient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped to 0 because a negative poll timeout means "wait forever"; a passed deadline turns into
// a poll that returns at once.
int msLeft(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

// The connect blocks, and only the connected socket is made non-blocking; on any failure m_fd
// stays -1, so connected() is false and every other call does nothing.
LineClient::LineClient(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_fd = fd;
}

LineClient::~LineClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// A poll timeout or a poll error returns true with nothing read, since the connection is still
// taken as open; once data is there, reads repeat until the socket would block.
bool LineClient::pump(int ms)
{
    if (m_fd < 0 || m_closed)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return true;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0) {
            m_in.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 is the server's end of stream; any error other than EAGAIN/EWOULDBLOCK
        // counts as a close too.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            m_closed = true;
        return !m_closed;
    }
}

bool LineClient::send(const std::string &bytes, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    size_t sent = 0;
    while (sent < bytes.size() && m_fd >= 0 && !m_closed) {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE that
        // would end the test process.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        } else if (msLeft(end) == 0) {
            return false;
        }
        // Whatever the server answers meanwhile is taken, so that it never waits on us.
        pollfd p{m_fd, POLLIN | POLLOUT, 0};
        ::poll(&p, 1, 10);
        if (p.revents & (POLLIN | POLLHUP | POLLERR))
            pump(0);
    }
    return sent == bytes.size();
}

bool LineClient::waitForEnding(const std::string &text, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (m_in.size() >= text.size() && m_in.compare(m_in.size() - text.size(), text.size(), text) == 0)
            return true;
        // After the last pump, or once the deadline passes, the suffix is checked one more time so
        // that bytes from that final read still count.
        if (!pump(std::min(msLeft(end), 50)) || msLeft(end) == 0)
            return m_in.size() >= text.size() &&
                   m_in.compare(m_in.size() - text.size(), text.size(), text) == 0;
    }
}

bool LineClient::waitClosed(int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    // do-while makes at least one pump even for ms 0, so a close that is already waiting is still
    // seen.
    do
        pump(std::min(msLeft(end), 50));
    while (!m_closed && msLeft(end) > 0);
    return m_closed;
}

} // namespace e2e
