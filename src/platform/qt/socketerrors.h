#pragma once

#include <QAbstractSocket>
#include <QString>

#include <utility>

namespace platform {

// The number and text the program's socket errors have always carried for a Qt socket error;
// qtText is Qt's own text, the only place where it names the cause of a failed connect.
std::pair<long, QString> describeSocketError(QAbstractSocket::SocketError error,
                                             const QString &qtText = QString());

} // namespace platform
