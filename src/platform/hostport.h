#pragma once

#include <QString>

namespace platform {

// "host:port" as the user reads an address and port: an IPv6 address in brackets.
inline QString hostPort(const QString &host, int port)
{
    return (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) +
           QLatin1Char(':') + QString::number(port);
}

} // namespace platform
