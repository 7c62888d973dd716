#include "cat/heldrigstate.h"

#include "cat/k3answer.h"

#include <algorithm>

namespace cat {

namespace {

bool endsAt(const QString &text, qsizetype at)
{
    return at < text.size() && text[at] == QLatin1Char(';');
}

} // namespace

bool HeldRigState::read(const QString &text, qint64 nowMs)
{
    m_expected.erase(std::remove_if(m_expected.begin(), m_expected.end(),
                                    [&](const Expected &e) { return nowMs >= e.until; }),
                     m_expected.end());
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
    for (const Expected &e : m_expected) {
        if (nowMs >= e.until || shows(e))
            continue;
        if (e.field == Expected::VfoB)
            s.fbKnown = false;
        else if (e.field == Expected::ModeB)
            s.modeBKnown = false;
        else
            s.ifKnown = false;
    }
    return s;
}

bool HeldRigState::shows(const Expected &e) const
{
    switch (e.field) {
    case Expected::VfoA:
        return m_state.ifKnown && m_state.vfoA == e.value;
    case Expected::VfoB:
        return m_state.fbKnown && m_state.vfoB == e.value;
    case Expected::Mode:
        return m_state.ifKnown && m_state.modeDigit == e.value;
    case Expected::Split:
        return m_state.ifKnown && m_state.split == (e.value != 0);
    case Expected::ModeB:
        return m_state.modeBKnown && m_state.modeBDigit == e.value;
    }
    return true;
}

void HeldRigState::expectSet(const QByteArray &command, qint64 until)
{
    const QString text = QString::fromLatin1(command);
    Expected e{Expected::VfoA, 0, until};
    // "FA…;" and "FB…;" have the columns of the FB answer.
    const K3Answer vfo = K3Answer::read(text, 0, K3Answer::Fb);
    if (command.size() == K3Answer::kFbLength && (command.startsWith("FA") || command.startsWith("FB")) &&
        vfo.whole && vfo.hz >= 0) {
        e.field = command.startsWith("FA") ? Expected::VfoA : Expected::VfoB;
        e.value = vfo.hz;
    } else if (command.size() == 4 && command.startsWith("MD") && k3DigitAt(text, 2) >= 0 &&
               command[3] == ';') {
        e.field = Expected::Mode;
        e.value = k3DigitAt(text, 2);
    } else if (command.size() == 5 && command.startsWith("MD$") && k3DigitAt(text, 3) >= 0 &&
               command[4] == ';') {
        e.field = Expected::ModeB;
        e.value = k3DigitAt(text, 3);
    } else if (command == "FT1;" || command == "FR0;") {
        e.field = Expected::Split;
        e.value = command == "FT1;" ? 1 : 0;
    } else {
        return;
    }
    // Only the last set of a part can show; sets already shown or run out are done with.
    m_expected.erase(std::remove_if(m_expected.begin(), m_expected.end(),
                                    [&](const Expected &old) { return old.field == e.field || shows(old); }),
                     m_expected.end());
    m_expected.push_back(e);
}

qint64 HeldRigState::nextExpiry(qint64 nowMs) const
{
    qint64 next = -1;
    for (const Expected &e : m_expected)
        if (e.until > nowMs && !shows(e) && (next < 0 || e.until < next))
            next = e.until;
    return next;
}

} // namespace cat
