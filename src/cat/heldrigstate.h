#pragma once

#include "cat/expectedanswers.h"
#include "cat/rigstate.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace cat {

// The radio's state as the operator holds it: read raw (all 11 digits of Hz, no display
// offset) from the K3's "IF" and "FB" answers that come back over the link, with the time each
// was read. The displays read the same answers their own way.
class HeldRigState {
public:
    // Reads every whole IF, FB, "MD$" and SM answer in text, the last of each winning; true
    // when one was read.
    bool read(const QString &text, qint64 nowMs);
    // What has been read at nowMs or less than maxAgeMs before (the readings polling does not
    // keep fresh: less than askedMaxAgeMs), less what a set is changing.
    RigState freshAt(qint64 nowMs, qint64 maxAgeMs, qint64 askedMaxAgeMs = -1) const;

    // A K3 set sent to the radio ("FA…;", "FB…;", "MD…;", "MD$…;", "FT1;", "FR0;"): until an answer shows
    // it, or until `until` (the radio may refuse it), the part it changes counts as not known, so
    // that no client reads what the radio had before. Other commands change nothing here.
    void expectSet(const QByteArray &command, qint64 until);
    // When the earliest set still expected stops being waited for; -1 when none is.
    qint64 nextExpiry(qint64 nowMs) const;

private:
    RigState m_state;
    qint64 m_ifAt = -1;
    qint64 m_fbAt = -1;
    qint64 m_modeBAt = -1;
    qint64 m_meterAt = -1;
    ExpectedAnswers m_expected;
};

} // namespace cat
