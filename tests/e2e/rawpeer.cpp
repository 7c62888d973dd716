/*
 * Implements the test's raw TCP end of the link on loopback, either as a server (listen, then
 * accept) or as a client (connect), sharing one connected descriptor m_fd. accept, connect and
 * send wait only through retry loops under Child::waitFor. The connected socket is made
 * non-blocking with Nagle off, so poll and offer return at once. Once poll or offer sees the far
 * end gone, m_closed makes both do nothing further.
 */
#include "e2e/rawpeer.h"

#include "e2e/child.h"

#include "testkit/freeport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {

namespace {

// Non-blocking so reads and writes return at once; TCP_NODELAY so small writes leave without being
// held back to be coalesced.
void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

RawPeer::~RawPeer()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_listener >= 0)
        ::close(m_listener);
}

bool RawPeer::listen(int port)
{
    // With SOCK_NONBLOCK, accept on this listener returns -1 at once when nobody is waiting, which
    // is what lets the waitFor loop in accept retry.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const int one = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = testkit::loopbackAddress(port);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(m_listener, 1) != 0) {
        // A failed socket, bind or listen all end here; a listener descriptor that was opened is
        // left for the destructor to close.
        m_error = std::string("listen: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool RawPeer::accept(int ms)
{
    const bool ok = Child::waitFor(
        [&] {
            m_fd = ::accept(m_listener, nullptr, nullptr);
            return m_fd >= 0;
        },
        ms);
    if (!ok) {
        m_error = "nobody connected";
        return false;
    }
    setNonBlocking(m_fd);
    return true;
}

bool RawPeer::connect(int port, int ms)
{
    const sockaddr_in a = testkit::loopbackAddress(port);
    const bool ok = Child::waitFor(
        [&] {
            // Each try uses a fresh blocking socket. A refused one is closed and tried again until
            // ms runs out, keeping the last errno text in m_error.
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0) {
                m_fd = fd;
                return true;
            }
            m_error = std::string("connect: ") + std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
            return false;
        },
        ms);
    if (ok)
        setNonBlocking(m_fd);
    return ok;
}

bool RawPeer::send(const std::string &bytes)
{
    size_t done = 0;
    // The far end reads as it goes; a full buffer only means waiting a moment.
    const bool ok = Child::waitFor(
        [&] {
            // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE. A hard error ends the wait
            // with done short, which is reported below. For example, 10000 bytes with 4000 taken
            // resume at byte 4000 on the next try.
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return true;
            return done == bytes.size();
        },
        10000);
    if (!ok || done != bytes.size()) {
        m_error = std::string("send: ") + std::strerror(errno);
        return false;
    }
    return true;
}

size_t RawPeer::offer(const std::string &bytes)
{
    if (m_fd < 0 || m_closed)
        return 0;
    // EAGAIN, EWOULDBLOCK and EINTR just return 0; any other error marks the connection closed so
    // later calls stop trying.
    const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        m_closed = true;
    return n > 0 ? static_cast<size_t>(n) : 0;
}

void RawPeer::poll()
{
    if (m_fd < 0 || m_closed)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_received.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // A zero-byte recv is the orderly close; EAGAIN only means everything buffered has been
        // taken.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            m_closed = true;
        return;
    }
}

void RawPeer::heartbeat(const std::string &text, std::chrono::milliseconds every)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastBeat < every)
        return;
    // The time is stamped before sending, so a failed send still waits a full interval before the
    // next try.
    m_lastBeat = now;
    send(text);
}

} // namespace e2e
