#pragma once

#include "cat/rigctlprotocol.h"

#include <QString>
#include <QtGlobal>

namespace cat {

// The radio's state as the operator holds it: read raw (all 11 digits of Hz, no display
// offset) from the K3's "IF" and "FB" answers that come back over the link, with the time each
// was read. The displays read the same answers their own way.
class HeldRigState {
public:
    // Reads every whole IF and FB answer in text, the last of each winning; true when one was read.
    bool read(const QString &text, qint64 nowMs);
    // What has been read at nowMs or less than maxAgeMs before.
    RigState freshAt(qint64 nowMs, qint64 maxAgeMs) const;
    // When the last IF answer was read; -1 when none has been.
    qint64 ifReadAt() const { return m_ifAt; }

private:
    RigState m_state;
    qint64 m_ifAt = -1;
    qint64 m_fbAt = -1;
};

}  // namespace cat
