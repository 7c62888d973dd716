#pragma once

#include "cat/expectedanswers.h"
#include "cat/rigstate.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>

namespace cat {

// The radio's state as the operator holds it: read raw (all 11 digits of Hz, no display
// offset) from the K3's "IF" and "FB" answers and the readings that come back over the link,
// with the time each was read. The displays read the same answers their own way.
class HeldRigState {
public:
    // Reads every whole IF, FB and reading answer ("MD$2;", "SM0007;", "BW0270;", ...) in text,
    // the last of each winning; true when one was read.
    bool read(const QString &text, qint64 nowMs);
    // What has been read at nowMs or less than maxAgeMs before (the readings polling does not
    // keep fresh: less than askedMaxAgeMs), less what a set is changing.
    RigState freshAt(qint64 nowMs, qint64 maxAgeMs, qint64 askedMaxAgeMs = -1) const;

    // K3 sets sent to the radio ("FA…;", "MD…;BW…;", "PC…;", ...): until an answer shows each,
    // or until `until` (the radio may refuse it), the part it changes counts as not known, so
    // that no client reads what the radio had before. A mode set makes that VFO's filter width
    // unknown: the K3 keeps one per mode. Other commands change nothing here.
    void expectSet(const QByteArray &commands, qint64 until);
    // The radio refused a command: no set is waited for any longer.
    void refused() { m_expected.clear(); }
    // When the earliest set still expected stops being waited for; -1 when none is.
    qint64 nextExpiry(qint64 nowMs) const;

private:
    RigState m_state;
    qint64 m_ifAt = -1;
    qint64 m_fbAt = -1;
    std::array<qint64, kReadingSlots> m_readAt{};
    ExpectedAnswers m_expected;
};

} // namespace cat
