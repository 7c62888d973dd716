#include "cat/expectedanswers.h"

#include "cat/k3answer.h"

#include <QString>

#include <algorithm>

namespace cat {

std::optional<ExpectedAnswers::Expected> ExpectedAnswers::of(const QByteArray &k3Set, qint64 until)
{
    const QString text = QString::fromLatin1(k3Set);
    // "FA…;" and "FB…;" have the columns of the FB answer.
    const K3Answer vfo = K3Answer::read(text, 0, K3Answer::Fb);
    if (k3Set.size() == K3Answer::kFbLength && (k3Set.startsWith("FA") || k3Set.startsWith("FB")) &&
        vfo.whole && vfo.hz >= 0)
        return Expected{k3Set.startsWith("FA") ? VfoA : VfoB, vfo.hz, until};
    if (k3Set.size() == 4 && k3Set.startsWith("MD") && k3DigitAt(text, 2) >= 0 && k3Set[3] == ';')
        return Expected{Mode, k3DigitAt(text, 2), until};
    if (k3Set.size() == 5 && k3Set.startsWith("MD$") && k3DigitAt(text, 3) >= 0 && k3Set[4] == ';')
        return Expected{ModeB, k3DigitAt(text, 3), until};
    if (k3Set == "FT1;" || k3Set == "FR0;")
        return Expected{Split, k3Set == "FT1;" ? 1 : 0, until};
    return std::nullopt;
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
    case ModeB:
        return state.modeBKnown && state.modeBDigit == e.value;
    }
    return true;
}

void ExpectedAnswers::expect(const Expected &e)
{
    m_expected.erase(std::remove_if(m_expected.begin(), m_expected.end(),
                                    [&](const Expected &old) { return old.field == e.field; }),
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
        if (e.field == VfoB)
            fresh.fbKnown = false;
        else if (e.field == ModeB)
            fresh.modeBKnown = false;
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
    for (const Expected &e : m_expected)
        latest = std::min(latest, e.until);
    return latest;
}

} // namespace cat
