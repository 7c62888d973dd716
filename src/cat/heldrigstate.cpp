#include "cat/heldrigstate.h"

#include "cat/k3answer.h"

namespace cat {

namespace {

bool endsAt(const QString &text, qsizetype at)
{
    return at < text.size() && text[at] == QLatin1Char(';');
}

} // namespace

bool HeldRigState::read(const QString &text, qint64 nowMs)
{
    m_expected.dropRunOut(nowMs);
    bool any = false;
    for (qsizetype p = text.indexOf(QLatin1String("IF")); p >= 0;
         p = text.indexOf(QLatin1String("IF"), p + 1)) {
        const K3Answer a = K3Answer::read(text, p, K3Answer::If);
        if (a.hz < 0 || a.mode < 0 || a.split < 0 || !a.whole)
            continue;
        m_state.ifKnown = true;
        m_state.vfoA = a.hz;
        m_state.modeDigit = a.mode;
        m_state.split = a.split == 1;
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
    // "MD$n;": VFO B's mode (an "MDn;" without "$" is VFO A's, which the IF answer gives).
    for (qsizetype p = text.indexOf(QLatin1String("MD$")); p >= 0;
         p = text.indexOf(QLatin1String("MD$"), p + 1)) {
        const int mode = k3DigitAt(text, p + 3);
        if (mode < 0 || !endsAt(text, p + 4))
            continue;
        m_state.modeBKnown = true;
        m_state.modeBDigit = mode;
        m_modeBAt = nowMs;
        any = true;
    }
    // "SMnnnn;": the S-meter in bars.
    for (qsizetype p = text.indexOf(QLatin1String("SM")); p >= 0;
         p = text.indexOf(QLatin1String("SM"), p + 1)) {
        int bars = 0;
        bool whole = true;
        for (int i = 2; i < 6 && whole; ++i) {
            const int d = k3DigitAt(text, p + i);
            whole = d >= 0;
            bars = bars * 10 + d;
        }
        if (!whole || !endsAt(text, p + 6))
            continue;
        m_state.meterKnown = true;
        m_state.meter = bars;
        m_meterAt = nowMs;
        any = true;
    }
    return any;
}

RigState HeldRigState::freshAt(qint64 nowMs, qint64 maxAgeMs, qint64 askedMaxAgeMs) const
{
    if (askedMaxAgeMs < 0)
        askedMaxAgeMs = maxAgeMs;
    RigState s = m_state;
    s.ifKnown = s.ifKnown && nowMs - m_ifAt < maxAgeMs;
    s.fbKnown = s.fbKnown && nowMs - m_fbAt < maxAgeMs;
    s.modeBKnown = s.modeBKnown && nowMs - m_modeBAt < askedMaxAgeMs;
    s.meterKnown = s.meterKnown && nowMs - m_meterAt < askedMaxAgeMs;
    return m_expected.hideAwaited(s, m_state, nowMs);
}

void HeldRigState::expectSet(const QByteArray &command, qint64 until)
{
    const std::optional<ExpectedAnswers::Expected> e = ExpectedAnswers::of(command, until);
    if (!e)
        return;
    // Sets already shown are done with.
    m_expected.dropShown(m_state);
    m_expected.expect(*e);
}

qint64 HeldRigState::nextExpiry(qint64 nowMs) const
{
    return m_expected.nextExpiry(nowMs, m_state);
}

} // namespace cat
