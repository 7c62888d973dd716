/*
 * Keeps the latest values read from the K3's IF, FB and reading answers, with the time of each. It
 * gives out a RigState in which values that are too old, or still awaited after a set, are marked
 * unknown. read() takes in answers and drops run-out expectations, and expectSet() registers new
 * sets through ExpectedAnswers. freshAt() filters by age first, then by those expectations.
 */
#include "cat/heldrigstate.h"

#include "cat/k3answer.h"
#include "cat/k3readings.h"

namespace cat {

bool HeldRigState::read(const QString &text, qint64 nowMs)
{
    m_expected.dropRunOut(nowMs);
    bool any = false;
    for (qsizetype p = text.indexOf(QLatin1String("IF")); p >= 0;
         p = text.indexOf(QLatin1String("IF"), p + 1)) {
        const K3Answer a = K3Answer::read(text, p, K3Answer::If);
        // An answer missing a needed digit or its closing ";" is skipped, keeping the earlier
        // value.
        if (a.hz < 0 || a.mode < 0 || a.split < 0 || !a.whole)
            continue;
        m_state.ifKnown = true;
        m_state.vfoA = a.hz;
        m_state.modeDigit = a.mode;
        m_state.split = a.split == 1;
        // An IF answer whose RIT columns do not read leaves the RIT off.
        m_state.ritOffset = a.ritKnown ? a.ritOffset : 0;
        m_state.rit = a.ritKnown && a.rit == 1;
        m_state.xit = a.ritKnown && a.xit == 1;
        m_ifAt = nowMs;
        any = true;
    }
    for (qsizetype p = text.indexOf(QLatin1String("FB")); p >= 0;
         p = text.indexOf(QLatin1String("FB"), p + 1)) {
        const K3Answer a = K3Answer::read(text, p, K3Answer::Fb);
        if (a.hz < 0 || !a.whole)
            continue;
        m_state.fbKnown = true;
        m_state.vfoB = a.hz;
        m_fbAt = nowMs;
        any = true;
    }
    readK3Readings(text, [&](Reading r, int value) {
        m_state.set(r, value);
        m_readAt[slotOf(r)] = nowMs;
        any = true;
    });
    return any;
}

RigState HeldRigState::freshAt(qint64 nowMs, qint64 maxAgeMs, qint64 askedMaxAgeMs) const
{
    if (askedMaxAgeMs < 0)
        askedMaxAgeMs = maxAgeMs;
    RigState s = m_state;
    // Ages are strict: with maxAgeMs 1000, an IF read at 5000 counts until 5999 and not at 6000.
    s.ifKnown = s.ifKnown && nowMs - m_ifAt < maxAgeMs;
    s.fbKnown = s.fbKnown && nowMs - m_fbAt < maxAgeMs;
    for (int slot = 0; slot < kReadingSlots; ++slot)
        if (nowMs - m_readAt[slot] >= askedMaxAgeMs)
            s.known &= ~(1u << slot);
    return m_expected.hideAwaited(s, m_state, nowMs);
}

void HeldRigState::expectSet(const QByteArray &commands, qint64 until)
{
    // Sets already shown are done with.
    m_expected.dropShown(m_state);
    for (const ExpectedAnswers::Expected &e : ExpectedAnswers::ofAll(commands, until)) {
        // The width bit is cleared in the held state itself, so the width stays unknown until a
        // new width answer is read, not just while the set is awaited.
        if (e.field == ExpectedAnswers::Mode)
            m_state.known &= ~unsigned(kWidth);
        else if (e.field == ExpectedAnswers::Read && e.reading == kModeB)
            m_state.known &= ~unsigned(kWidthB);
        m_expected.expect(e);
    }
}

qint64 HeldRigState::nextExpiry(qint64 nowMs) const
{
    return m_expected.nextExpiry(nowMs, m_state);
}

} // namespace cat
