#pragma once

#include "cat/rigstate.h"

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace cat {

// What the radio is expected to answer after K3 sets sent to it: for each part a set changes,
// the value it set and until when it is waited for (the radio may refuse it). The held rig
// state and each rig control session keep their own, matched the same way.
class ExpectedAnswers {
public:
    // Parts of the IF and FB answers, and a reading (Expected::reading says which).
    enum Field { VfoA, VfoB, Mode, Split, RitOffset, Rit, Xit, Read };
    struct Expected {
        Field field;
        qint64 value;
        qint64 until;
        Reading reading = kModeB; // the reading of a Read
    };

    // What a K3 set of one command ("FA…;", "FB…;", "MD…;", "FT1;", "FR0;", "RO+0500;", "RC;",
    // "RT1;", "XT0;", or a reading's: "PC050;", "MD$2;") makes the radio answer; nothing for any
    // other command.
    static std::optional<Expected> of(const QByteArray &k3Set, qint64 until);
    // The same for each command of several ("MD2;BW0240;").
    static std::vector<Expected> ofAll(const QByteArray &k3Sets, qint64 until);
    // The answers in `state` show the expected value.
    static bool shows(const Expected &e, const RigState &state);
    // The Reading bits of the answer that shows `e`, beside IF and FB.
    static unsigned readingFor(const Expected &e) { return e.field == Read ? unsigned(e.reading) : 0u; }

    // Only the last set of a part can show: it replaces an earlier one.
    void expect(const Expected &e);
    // Forgets those run out at nowMs.
    void dropRunOut(qint64 nowMs);
    // Forgets those `state` shows.
    void dropShown(const RigState &state);
    // Forgets them all: the radio refused a command.
    void clear() { m_expected.clear(); }
    bool empty() const { return m_expected.empty(); }

    // `fresh` less the parts still awaited at nowMs, that the answers `held` do not show yet.
    RigState hideAwaited(RigState fresh, const RigState &held, qint64 nowMs) const;
    // When the earliest one still awaited at nowMs stops being waited for; -1 when none is.
    qint64 nextExpiry(qint64 nowMs, const RigState &held) const;
    // The earliest `until` of all held, or `latest` if that comes first.
    qint64 earliestUntil(qint64 latest) const;

private:
    bool awaited(const Expected &e, const RigState &held, qint64 nowMs) const
    {
        return nowMs < e.until && !shows(e, held);
    }

    std::vector<Expected> m_expected;
};

} // namespace cat
