#pragma once

#include "fakes/loglines.h"

namespace cattest {

// The program's log lines of the status and the rig control server.
struct RigctlLog : fakes::LogLines {
    RigctlLog() : fakes::LogLines({QStringLiteral("ostrel.status"), QStringLiteral("ostrel.rigctl")}) {}
    bool hasWarning(const QString &part) const
    {
        return !of(QStringLiteral("ostrel.rigctl"), part).isEmpty();
    }
};

inline const char *const kListening = "ostrel.status: Hamlib rig control server listening on 127.0.0.1:4532";

} // namespace cattest
