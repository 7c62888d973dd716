#include "platform/qt/qtdatagramsocket.h"

#include <QNetworkDatagram>

namespace platform {

namespace {

// Far more than a keep-alive path ever holds: a flood waits no longer than one event.
constexpr int kMostPerTake = 256;
constexpr qsizetype kLargest = 512;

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
    auto *socket = new QUdpSocket(&m_context);
    // A client sends to whatever family its peer has, from any address of both.
    const QHostAddress address = port == 0 ? QHostAddress(QHostAddress::Any) : m_bindAddress;
    if (!socket->bind(address, quint16(port))) {
        delete socket;
        return false;
    }
    QObject::connect(
        socket, &QUdpSocket::readyRead, &m_context, [this] { arrived(); }, Qt::QueuedConnection);
    m_socket = socket;
    return true;
}

bool QtDatagramSocket::bound() const
{
    return m_socket != nullptr;
}

void QtDatagramSocket::close()
{
    if (!m_socket)
        return;
    m_socket->close();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void QtDatagramSocket::sendTo(const QByteArray &data, const QString &host, int32_t port)
{
    const QHostAddress address(host);
    if (!m_socket || address.isNull() || port <= 0 || port > 65535)
        return;
    m_socket->writeDatagram(data, address, quint16(port));
}

std::vector<DatagramSocket::Datagram> QtDatagramSocket::take()
{
    std::vector<Datagram> taken;
    while (m_socket && m_socket->hasPendingDatagrams() && int(taken.size()) < kMostPerTake) {
        const QNetworkDatagram d = m_socket->receiveDatagram(kLargest);
        bool v4 = false;
        const quint32 ip4 = d.senderAddress().toIPv4Address(&v4);
        taken.push_back({d.data(), v4 ? QHostAddress(ip4).toString() : d.senderAddress().toString(),
                         int32_t(d.senderPort())});
    }
    // The rest is not left to wait for a datagram that may never come.
    if (m_socket && m_socket->hasPendingDatagrams())
        QMetaObject::invokeMethod(
            &m_context, [this] { arrived(); }, Qt::QueuedConnection);
    return taken;
}

} // namespace platform
