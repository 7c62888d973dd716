#include "platform/qt/qtdatagramsocket.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Far more than a keep-alive path ever holds: a flood waits no longer than one turn of the loop.
constexpr int kMostPerTake = 256;
constexpr size_t kLargest = 512;

// An IPv4 address as IPv4 text even when it came mapped into IPv6, as sendTo takes it back.
QString addressText(const sockaddr_storage &from)
{
    QHostAddress address(reinterpret_cast<const sockaddr *>(&from));
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4).toString() : address.toString();
}

int portOf(const sockaddr_storage &from)
{
    if (from.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(from).sin_port);
    if (from.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(from).sin6_port);
    return 0;
}

} // namespace

QtDatagramSocket::QtDatagramSocket(const QHostAddress &bindAddress) : m_bindAddress(bindAddress) {}

QtDatagramSocket::~QtDatagramSocket()
{
    close();
}

bool QtDatagramSocket::bind(int32_t port)
{
    close();
    if (port < 0 || port > 65535)
        return false;
    // A client sends to whatever family its peer has, from any address of both.
    const QHostAddress address = port == 0 ? QHostAddress(QHostAddress::Any) : m_bindAddress;
    const bool any =
        address == QHostAddress(QHostAddress::Any) || address == QHostAddress(QHostAddress::AnyIPv6);
    const bool v4Only = address.protocol() == QAbstractSocket::IPv4Protocol && !any;

    sockaddr_storage where{};
    socklen_t length = 0;
    int fd = -1;
    if (!v4Only) {
        fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            const int no = 0;
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
            auto &in6 = reinterpret_cast<sockaddr_in6 &>(where);
            in6.sin6_family = AF_INET6;
            in6.sin6_port = htons(quint16(port));
            if (!any) {
                const Q_IPV6ADDR bytes = address.toIPv6Address();
                std::memcpy(&in6.sin6_addr, &bytes, sizeof bytes);
            }
            length = sizeof in6;
            m_v6 = true;
        }
    }
    if (fd < 0) {
        // No IPv6 here (or an IPv4 address asked for): IPv4 alone.
        if (address.protocol() == QAbstractSocket::IPv6Protocol && !any)
            return false;
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        where = {};
        auto &in4 = reinterpret_cast<sockaddr_in &>(where);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(quint16(port));
        in4.sin_addr.s_addr = any ? htonl(INADDR_ANY) : htonl(address.toIPv4Address());
        length = sizeof in4;
        m_v6 = false;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&where), length) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &m_context, [this] { arrived(); });
    return true;
}

bool QtDatagramSocket::bound() const
{
    return m_fd >= 0;
}

void QtDatagramSocket::close()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void QtDatagramSocket::sendTo(const QByteArray &data, const QString &host, int32_t port)
{
    const QHostAddress address(host);
    if (m_fd < 0 || address.isNull() || port <= 0 || port > 65535)
        return;
    sockaddr_storage to{};
    socklen_t length = 0;
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    if (m_v6) {
        auto &in6 = reinterpret_cast<sockaddr_in6 &>(to);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(quint16(port));
        if (v4) {
            // ::ffff:a.b.c.d, the IPv4 peer as a dual-stack socket names it.
            in6.sin6_addr.s6_addr[10] = 0xff;
            in6.sin6_addr.s6_addr[11] = 0xff;
            const uint32_t net = htonl(ip4);
            std::memcpy(&in6.sin6_addr.s6_addr[12], &net, sizeof net);
        } else {
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&in6.sin6_addr, &bytes, sizeof bytes);
        }
        length = sizeof in6;
    } else {
        if (!v4)
            return; // an IPv6 peer cannot be reached from an IPv4 socket
        auto &in4 = reinterpret_cast<sockaddr_in &>(to);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(quint16(port));
        in4.sin_addr.s_addr = htonl(ip4);
        length = sizeof in4;
    }
    // Best effort: a full buffer or an unreachable peer loses this one, as UDP does.
    ::sendto(m_fd, data.constData(), size_t(data.size()), MSG_DONTWAIT | MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr *>(&to), length);
}

std::vector<DatagramSocket::Datagram> QtDatagramSocket::take()
{
    std::vector<Datagram> taken;
    char buffer[kLargest];
    while (m_fd >= 0 && int(taken.size()) < kMostPerTake) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr *>(&from), &length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break; // EAGAIN: none left; anything else (an ICMP error told late) is not a datagram
        }
        taken.push_back({QByteArray(buffer, int(n)), addressText(from), portOf(from)});
    }
    // A flood beyond the bound: the rest on the next turn, after whatever else waits.
    if (int(taken.size()) == kMostPerTake)
        QMetaObject::invokeMethod(
            &m_context, [this] { arrived(); }, Qt::QueuedConnection);
    return taken;
}

} // namespace platform
