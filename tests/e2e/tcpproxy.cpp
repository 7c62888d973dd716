#include "e2e/tcpproxy.h"

#include "testkit/freeport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace e2e {

namespace {

void noDelay(int fd)
{
    // Turns off Nagle so each relayed chunk leaves at once instead of waiting to be coalesced.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Writes all of it; the relay's sockets block, and the ends read what they are sent.
bool writeAll(int fd, const char *data, size_t n)
{
    while (n > 0) {
        // MSG_NOSIGNAL makes a closed peer fail with EPIPE instead of raising SIGPIPE. Partial
        // sends loop until everything is written, and a zero return counts as failure.
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A listening socket on 127.0.0.1:port (0: any free port); -1 and errno on failure.
int listenOn(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = testkit::loopbackAddress(port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
        // close may overwrite errno, and callers build their message from it.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Waits for the relay's thread to catch up with a request.
bool waitUntil(const std::function<bool()> &done)
{
    // Checks about every 10 ms for roughly five seconds and returns false if the thread never
    // caught up.
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

} // namespace

TcpProxy::TcpProxy(int targetPort) : m_targetPort(targetPort)
{
    m_listener = listenOn(0);
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (m_listener < 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &length) != 0) {
        m_error = std::string("proxy: ") + std::strerror(errno);
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
        return;
    }
    m_port = ntohs(a.sin_port);
    // Bound again by number: a port bound so stays this socket's while it stops listening, so
    // that no connect picks it as its own while it refuses.
    ::close(m_listener);
    m_listener = listenOn(m_port);
    if (m_listener < 0) {
        m_error = std::string("proxy: ") + std::strerror(errno);
        return;
    }
    // The thread runs only when the listener is ready. Otherwise m_thread stays unjoinable, which
    // the destructor checks.
    m_thread = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy()
{
    // Sockets are closed only after the thread has stopped, because the thread polls them. Links
    // cut earlier were only shut down, so their descriptors are closed here.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    for (Link &link : m_links) {
        if (link.client >= 0)
            ::close(link.client);
        if (link.target >= 0)
            ::close(link.target);
    }
    if (m_listener >= 0)
        ::close(m_listener);
}

void TcpProxy::cut()
{
    // Cuts requested before the thread acts are merged into one closeAll, which marks them all
    // done.
    const int asked = ++m_cutsAsked;
    waitUntil([&] { return m_cutsDone >= asked; });
}

void TcpProxy::setMode(Mode mode)
{
    m_modeAsked = mode;
    waitUntil([&] { return m_mode == mode; });
}

void TcpProxy::closeAll()
{
    // shutdown ends both directions but keeps the descriptors valid for any poll set in flight.
    // The open flag keeps the link out of later rounds.
    std::lock_guard lock(m_mutex);
    for (Link &link : m_links) {
        if (!link.open)
            continue;
        link.open = false;
        ::shutdown(link.client, SHUT_RDWR);
        ::shutdown(link.target, SHUT_RDWR);
    }
}

void TcpProxy::applyRequests()
{
    if (m_cutsDone < m_cutsAsked) {
        // Reading the count once means a cut asked during closeAll stays pending for the next
        // round.
        const int asked = m_cutsAsked;
        closeAll();
        m_cutsDone = asked;
    }
    const Mode mode = m_modeAsked;
    if (mode == m_mode)
        return;
    // Refusing stops listening and keeps the port bound: connects are reset, as by a host that
    // is up without the program.
    if (mode == Mode::Refuse) {
        closeAll();
        ::shutdown(m_listener, SHUT_RD);
    } else if (m_mode == Mode::Refuse && ::listen(m_listener, 64) != 0) {
        return; // the next round tries once more
    }
    m_mode = mode;
}

size_t TcpProxy::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_links.size();
}

std::string TcpProxy::fromClient(size_t i) const
{
    std::lock_guard lock(m_mutex);
    return i < m_links.size() ? m_links[i].fromClient : std::string();
}

TcpProxy::Clock::time_point TcpProxy::acceptedAt(size_t i) const
{
    std::lock_guard lock(m_mutex);
    return i < m_links.size() ? m_links[i].accepted : Clock::time_point{};
}

std::string TcpProxy::fromTarget(size_t i) const
{
    std::lock_guard lock(m_mutex);
    return i < m_links.size() ? m_links[i].fromTarget : std::string();
}

void TcpProxy::run()
{
    while (!m_stop) {
        applyRequests();
        // A dead route: nothing is read, so nothing passes, and nothing ends either.
        const bool passing = m_mode == Mode::Pass;
        // poll ignores a negative descriptor. The placeholder at owners[0] keeps owners aligned
        // index for index with fds.
        std::vector<pollfd> fds{{passing ? m_listener : -1, POLLIN, 0}};
        std::vector<std::pair<size_t, bool>> owners{{0, false}};
        if (passing) {
            std::lock_guard lock(m_mutex);
            for (size_t i = 0; i < m_links.size(); ++i) {
                // Links with a queued end are not read any further, so nothing is queued after
                // their end.
                if (!m_links[i].open || m_links[i].ending)
                    continue;
                fds.push_back({m_links[i].client, POLLIN, 0});
                owners.emplace_back(i, true);
                fds.push_back({m_links[i].target, POLLIN, 0});
                owners.emplace_back(i, false);
            }
        }
        // passDue also writes the held bytes that are due. Outside Pass, held bytes wait and the
        // thread wakes every 20 ms to pick up requests.
        const int timeout = passing ? passDue(20) : 20;
        if (::poll(fds.data(), fds.size(), timeout) <= 0)
            continue;
        if (passing && (fds[0].revents & POLLIN)) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client >= 0) {
                Link link;
                link.accepted = Clock::now();
                link.client = client;
                link.target = ::socket(AF_INET, SOCK_STREAM, 0);
                const sockaddr_in a = testkit::loopbackAddress(m_targetPort);
                // This connect blocks the relay thread. A failed target is still recorded, closed,
                // so connections() and the indices count every client accepted.
                if (::connect(link.target, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0)
                    link.open = false;
                noDelay(link.client);
                noDelay(link.target);
                if (!link.open) {
                    ::close(link.client);
                    ::close(link.target);
                    link.client = link.target = -1;
                }
                std::lock_guard lock(m_mutex);
                m_links.push_back(std::move(link));
            }
        }
        for (size_t k = 1; k < fds.size(); ++k)
            if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
                std::lock_guard lock(m_mutex);
                // Links are only ever appended, so an index taken earlier in the round still names
                // the same link.
                Link &link = m_links[owners[k].first];
                if (link.open)
                    relay(link, owners[k].second);
            }
    }
}

// Passes what one side has to the other; an end or a failure on either side ends both.
void TcpProxy::relay(Link &link, bool fromClient)
{
    char buffer[16384];
    const int from = fromClient ? link.client : link.target;
    const ssize_t n = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n > 0) {
        // Bytes are recorded after mangle, so the recorded stream holds any flipped byte.
        if (fromClient)
            mangle(link, buffer, static_cast<size_t>(n));
        (fromClient ? link.fromClient : link.fromTarget).append(buffer, static_cast<size_t>(n));
        pass(link, fromClient, std::string(buffer, static_cast<size_t>(n)));
        return;
    }
    // The peer ended or failed, and an empty string passes that end on.
    pass(link, fromClient, std::string());
}

void TcpProxy::pass(Link &link, bool toTarget, const std::string &bytes)
{
    const int delay = m_delayMs;
    // Once anything is held, later bytes queue behind it even if the delay is now zero, which
    // keeps the order.
    if (delay > 0 || !link.held.empty()) {
        link.held.push_back({Clock::now() + std::chrono::milliseconds(delay), toTarget, bytes});
        link.ending = link.ending || bytes.empty();
        return;
    }
    // An empty chunk, or a failed write, ends both sides.
    if (!bytes.empty() && writeAll(toTarget ? link.target : link.client, bytes.data(), bytes.size()))
        return;
    link.open = false;
    ::shutdown(link.client, SHUT_RDWR);
    ::shutdown(link.target, SHUT_RDWR);
}

int TcpProxy::passDue(int maxMs)
{
    std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    Clock::time_point next = now + std::chrono::milliseconds(maxMs);
    for (Link &link : m_links) {
        // Only the front of the queue is checked, so entries are released in queue order.
        while (link.open && !link.held.empty() && link.held.front().due <= now) {
            const Held held = std::move(link.held.front());
            link.held.pop_front();
            const int to = held.toTarget ? link.target : link.client;
            if (held.bytes.empty() || !writeAll(to, held.bytes.data(), held.bytes.size())) {
                link.open = false;
                ::shutdown(link.client, SHUT_RDWR);
                ::shutdown(link.target, SHUT_RDWR);
            }
        }
        // The next wake is the earliest front still held, and at most maxMs away.
        if (link.open && !link.held.empty())
            next = std::min(next, link.held.front().due);
    }
    // Rounded up: poll waits whole milliseconds.
    return static_cast<int>(
        (std::chrono::duration_cast<std::chrono::microseconds>(next - now).count() + 999) / 1000);
}

void TcpProxy::mangle(Link &link, char *data, size_t n)
{
    // A TLS record header is 5 bytes: type, two bytes of version, then a two-byte big-endian
    // length. Headers may be split across chunks, so they are gathered in link.header.
    for (size_t i = 0; i < n; ++i) {
        if (link.payloadLeft > 0) {
            if (link.flipFirst) {
                data[i] = static_cast<char>(data[i] ^ 0x01);
                link.flipFirst = false;
                ++m_flipped;
            }
            --link.payloadLeft;
            continue;
        }
        link.header.push_back(data[i]);
        if (link.header.size() < 5)
            continue;
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(link.header[k]); };
        // For example, the header 17 03 03 00 20 gives 32 payload bytes to skip.
        link.payloadLeft = (size_t{byte(3)} << 8) | byte(4);
        // Type 23 is application data. The exchange disarms on the first such record of any link,
        // so one request flips one byte.
        if (byte(0) == 23 && m_armed.exchange(false))
            link.flipFirst = true;
        link.header.clear();
    }
}

} // namespace e2e
