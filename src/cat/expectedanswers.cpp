/*
 * Keeps the values that K3 set commands should make the radio report, each with a deadline, and
 * judges radio answers against them. of() parses one set command into an Expected, ofAll() does so
 * for each ";"-ended command in a string, and shows() tests a RigState against one. Expectations
 * are added through expect() and removed when run out or shown. hideAwaited() uses them to mark
 * those parts of a fresh state unknown, so a client never reads the value from before the set.
 */
#include "cat/expectedanswers.h"

#include "cat/k3answer.h"
#include "cat/k3readings.h"

#include <QString>

#include <algorithm>

namespace cat {

std::optional<ExpectedAnswers::Expected> ExpectedAnswers::of(const QByteArray &k3Set, qint64 until)
{
    const QString text = QString::fromLatin1(k3Set);
    // "FA…;" and "FB…;" have the columns of the FB answer.
    const K3Answer vfo = K3Answer::read(text, 0, K3Answer::Fb);
    // A VFO set needs the full FB length, the closing ";" and all eleven frequency digits;
    // "FA00014025000;" expects VFO A at 14025000 Hz.
    if (k3Set.size() == K3Answer::kFbLength && (k3Set.startsWith("FA") || k3Set.startsWith("FB")) &&
        vfo.whole && vfo.hz >= 0)
        return Expected{k3Set.startsWith("FA") ? VfoA : VfoB, vfo.hz, until};
    if (k3Set.size() == 4 && k3Set.startsWith("MD") && k3DigitAt(text, 2) >= 0 && k3Set[3] == ';')
        return Expected{Mode, k3DigitAt(text, 2), until};
    if (k3Set == "FT1;" || k3Set == "FR0;")
        return Expected{Split, k3Set == "FT1;" ? 1 : 0, until};
    if (k3Set == "RC;")
        return Expected{RitOffset, 0, until};
    // "RO-0500;" expects an offset of -500; four characters that toInt cannot read fall through to
    // the checks below.
    if (k3Set.size() == 8 && k3Set.startsWith("RO") && (k3Set[2] == '+' || k3Set[2] == '-') &&
        k3Set[7] == ';') {
        bool ok = false;
        const int offset = k3Set.mid(3, 4).toInt(&ok);
        if (ok)
            return Expected{RitOffset, k3Set[2] == '-' ? -offset : offset, until};
    }
    if (k3Set.size() == 4 && (k3Set.startsWith("RT") || k3Set.startsWith("XT")) && k3Set[3] == ';' &&
        (k3Set[2] == '0' || k3Set[2] == '1'))
        return Expected{k3Set.startsWith("RT") ? Rit : Xit, k3Set[2] == '1' ? 1 : 0, until};
    if (const auto set = k3ReadingSet(k3Set))
        return Expected{Read, set->second, until, set->first};
    return std::nullopt;
}

std::vector<ExpectedAnswers::Expected> ExpectedAnswers::ofAll(const QByteArray &k3Sets, qint64 until)
{
    std::vector<Expected> all;
    // Each command keeps its ";": "MD2;BW0240;" is read as "MD2;" and "BW0240;", and any text
    // after the last ";" is ignored.
    for (qsizetype from = 0, end; (end = k3Sets.indexOf(';', from)) >= 0; from = end + 1)
        if (const auto e = of(k3Sets.mid(from, end - from + 1), until))
            all.push_back(*e);
    return all;
}

bool ExpectedAnswers::shows(const Expected &e, const RigState &state)
{
    switch (e.field) {
    case VfoA:
        return state.ifKnown && state.vfoA == e.value;
    case VfoB:
        return state.fbKnown && state.vfoB == e.value;
    case Mode:
        return state.ifKnown && state.modeDigit == e.value;
    case Split:
        return state.ifKnown && state.split == (e.value != 0);
    case RitOffset:
        return state.ifKnown && state.ritOffset == e.value;
    case Rit:
        return state.ifKnown && state.rit == (e.value != 0);
    case Xit:
        return state.ifKnown && state.xit == (e.value != 0);
    // A width may come back slightly below what was set: an expected 243 is shown by any reading
    // from 239 to 243.
    case Read:
        if (!state.knows(e.reading))
            return false;
        // The K3 takes a width to the nearest 50 Hz below it.
        if (e.reading == kWidth || e.reading == kWidthB)
            return state.value(e.reading) <= e.value && e.value - state.value(e.reading) < 5;
        return state.value(e.reading) == e.value;
    }
    return true;
}

void ExpectedAnswers::expect(const Expected &e)
{
    // One expectation is kept per field, or per reading for Read. Non-Read ones share the default
    // reading, so they match by field alone, and a later set of a part replaces the earlier one.
    m_expected.erase(
        std::remove_if(m_expected.begin(), m_expected.end(),
                       [&](const Expected &old) { return old.field == e.field && old.reading == e.reading; }),
        m_expected.end());
    m_expected.push_back(e);
}

void ExpectedAnswers::dropRunOut(qint64 nowMs)
{
    m_expected.erase(std::remove_if(m_expected.begin(), m_expected.end(),
                                    [&](const Expected &e) { return nowMs >= e.until; }),
                     m_expected.end());
}

void ExpectedAnswers::dropShown(const RigState &state)
{
    m_expected.erase(std::remove_if(m_expected.begin(), m_expected.end(),
                                    [&](const Expected &e) { return shows(e, state); }),
                     m_expected.end());
}

RigState ExpectedAnswers::hideAwaited(RigState fresh, const RigState &held, qint64 nowMs) const
{
    for (const Expected &e : m_expected) {
        if (!awaited(e, held, nowMs))
            continue;
        // VFO B comes from the FB answer and a reading from its own answer. Every other field is
        // part of the IF answer, so one awaited IF field makes the whole IF answer unknown.
        if (e.field == VfoB)
            fresh.fbKnown = false;
        else if (e.field == Read)
            fresh.known &= ~unsigned(e.reading);
        else
            fresh.ifKnown = false;
    }
    return fresh;
}

qint64 ExpectedAnswers::nextExpiry(qint64 nowMs, const RigState &held) const
{
    qint64 next = -1;
    for (const Expected &e : m_expected)
        if (awaited(e, held, nowMs) && (next < 0 || e.until < next))
            next = e.until;
    return next;
}

qint64 ExpectedAnswers::earliestUntil(qint64 latest) const
{
    // Unlike nextExpiry(), this looks at every held expectation, whether already shown or not.
    for (const Expected &e : m_expected)
        latest = std::min(latest, e.until);
    return latest;
}

} // namespace cat
