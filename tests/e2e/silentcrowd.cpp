#include "e2e/silentcrowd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int lastByte, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl((127u << 24) | static_cast<uint32_t>(lastByte));
    return a;
}

// Closed with a reset: the crowd's own end leaves nothing behind in TIME_WAIT.
void resetClose(int fd)
{
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd);
}

} // namespace

SilentCrowd::SilentCrowd(int port, int perSecond, int firstAddress, int addresses)
    : m_port(port), m_perSecond(perSecond), m_firstAddress(firstAddress), m_addresses(addresses)
{
    // The thread starts only after every field is set. The destructor's join can wait up to one
    // poll timeout, about one period, for the loop to see m_stop.
    m_thread = std::thread([this] { run(); });
}

SilentCrowd::~SilentCrowd()
{
    m_stop = true;
    m_thread.join();
}

std::string SilentCrowd::error() const
{
    // m_failed is checked first, and m_error is written before m_failed is set, so the text is
    // complete when it is returned.
    return m_failed ? m_error : std::string();
}

void SilentCrowd::run()
{
    struct Member {
        int fd;
        Clock::time_point openedAt;
    };
    std::vector<Member> members;
    // The interval between connects, for example 1000000000 / 50 = 20 ms.
    const auto period = std::chrono::nanoseconds(1000000000 / m_perSecond);
    Clock::time_point next = Clock::now();
    int count = 0;
    while (!m_stop && !m_failed) {
        const Clock::time_point now = Clock::now();
        // Behind after a stall: the missed ones come at once, as a crowd keeps its rate.
        for (; next <= now && !m_failed; next += period, ++count) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            // Source addresses cycle through the run. With firstAddress 10 and addresses 3 they go
            // 10, 11, 12, 10, and so on. Port 0 lets the kernel pick the source port.
            const sockaddr_in from = loopback(m_firstAddress + count % m_addresses, 0);
            const sockaddr_in to = loopback(1, m_port);
            // EINPROGRESS is the normal answer of a non-blocking connect, so it does not count as
            // a failure.
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&from), sizeof from) != 0 ||
                (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0 &&
                 errno != EINPROGRESS)) {
                m_error = std::string("silent crowd: ") + std::strerror(errno);
                m_failed = true;
                if (fd >= 0)
                    ::close(fd);
                break;
            }
            members.push_back({fd, now});
            ++m_opened;
        }
        std::vector<pollfd> fds;
        for (const Member &m : members)
            fds.push_back({m.fd, POLLIN, 0});
        // This is negative when already behind, and the poll below clamps it to zero.
        // duration_cast truncates, so the poll may wake just before the due time, and the next
        // round then polls again.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait)));
        std::vector<Member> kept;
        for (size_t i = 0; i < members.size(); ++i) {
            bool ended = false;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[256];
                const ssize_t n = ::recv(members[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                // recv returns 0 when the far end closed, and an error when it reset. Data that
                // arrives, or no data yet, keeps the member.
                ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
            }
            if (ended) {
                ++m_turnedAway;
                ::close(members[i].fd);
            } else if (Clock::now() - members[i].openedAt > std::chrono::seconds(2)) {
                // Members that outlive two seconds are aborted by this end instead of waiting on
                // the far end.
                resetClose(members[i].fd);
            } else {
                kept.push_back(members[i]);
            }
        }
        members.swap(kept);
    }
    for (const Member &m : members)
        resetClose(m.fd);
}

} // namespace e2e
