#pragma once

#include <QString>
#include <QStringList>

namespace link {

// What one arrival holds, read off the stream: the sealed texts in order, whether the
// heartbeat came, and the unfinished text at its end to join to the next arrival.
struct Arrival {
    QStringList sealed;
    bool heartbeat = false;
    QString rest;
    // The last text ends where the data ends, unpadded: it reads as whole but may have been
    // cut at a multiple of four characters, and the next arrival may carry on with it.
    bool lastMayContinue = false;
};

// Reads the stream: sealed texts begin "U2FsdGVkX1" and run over Base64 characters; the
// heartbeat is found between them. A text cut by the end of the data, or the beginning of a
// prefix or of the heartbeat there, becomes `rest`. Everything else is noise and dropped.
Arrival readArrival(const QString &data, const QString &heartbeat);

} // namespace link
