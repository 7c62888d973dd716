#include "platform/qt/socketerrors.h"

#include "platform/socket.h"

namespace platform {

std::pair<long, QString> describeSocketError(QAbstractSocket::SocketError error, const QString &qtText)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return {socketerror::kConnectionRefused, QStringLiteral("Connection is forcefully rejected")};
    case QAbstractSocket::HostNotFoundError:
        return {socketerror::kHostNotFound, QStringLiteral("Authoritative answer: Host not found")};
    case QAbstractSocket::SocketTimeoutError:
        return {socketerror::kTimedOut, QStringLiteral("Connection timed out")};
    case QAbstractSocket::AddressInUseError:
        return {socketerror::kAddressInUse, QStringLiteral("Address in use")};
    case QAbstractSocket::SocketAddressNotAvailableError:
        return {socketerror::kAddressNotAvailable,
                QStringLiteral("Address not available from the local machine")};
    case QAbstractSocket::SocketAccessError:
        return {socketerror::kPermissionDenied, QStringLiteral("Permission denied")};
    case QAbstractSocket::SocketResourceError:
        return {socketerror::kNoBufferSpace, QStringLiteral("No buffer space is available")};
    case QAbstractSocket::NetworkError:
        // Qt names the cause of a failed connect only in its text (no translation is loaded).
        if (qtText == QLatin1String("Network unreachable"))
            return {socketerror::kNetworkUnreachable, QStringLiteral("Network is unreachable")};
        if (qtText == QLatin1String("Host unreachable"))
            return {socketerror::kHostUnreachable, QStringLiteral("No route to host")};
        if (qtText == QLatin1String("Connection timed out"))
            return describeSocketError(QAbstractSocket::SocketTimeoutError);
        [[fallthrough]];
    default:
        return {socketerror::kConnectionAborted,
                QStringLiteral("Connection is aborted due to timeout or other failure")};
    }
}

} // namespace platform
