#include "cat/heldrigstate.h"

#include <algorithm>

namespace cat {

namespace {

constexpr int kIfLength = 38; // "IF" 11 digits ... ";"
constexpr int kFbLength = 14; // "FB" 11 digits ";"

// Only the ASCII digits count: port bytes read as Latin-1 include superscript digits.
int digitAt(const QString &text, qsizetype at)
{
    if (at >= text.size())
        return -1;
    const QChar c = text[at];
    return c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0' : -1;
}

// The 11 digits of Hz after a two-letter answer name at p; -1 when they are not all there.
qint64 hzAt(const QString &text, qsizetype p)
{
    qint64 hz = 0;
    for (int i = 2; i < 13; ++i) {
        const int d = digitAt(text, p + i);
        if (d < 0)
            return -1;
        hz = hz * 10 + d;
    }
    return hz;
}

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
        // Columns after "IF": 1-11 VFO A, 27 transmit, 28 mode, 31 split; the answer ends at 36.
        const qint64 hz = hzAt(text, p);
        const int mode = digitAt(text, p + 29);
        const int split = digitAt(text, p + 32);
        if (hz < 0 || mode < 0 || split < 0 || !endsAt(text, p + kIfLength - 1))
            continue;
        m_state.ifKnown = true;
        m_state.vfoA = hz;
        m_state.modeDigit = mode;
        m_state.split = split == 1;
        m_ifAt = nowMs;
        any = true;
    }
    for (qsizetype p = text.indexOf(QLatin1String("FB")); p >= 0;
         p = text.indexOf(QLatin1String("FB"), p + 1)) {
        const qint64 hz = hzAt(text, p);
        if (hz < 0 || !endsAt(text, p + kFbLength - 1))
            continue;
        m_state.fbKnown = true;
        m_state.vfoB = hz;
        m_fbAt = nowMs;
        any = true;
    }
    // "MD$n;": VFO B's mode (an "MDn;" without "$" is VFO A's, which the IF answer gives).
    for (qsizetype p = text.indexOf(QLatin1String("MD$")); p >= 0;
         p = text.indexOf(QLatin1String("MD$"), p + 1)) {
        const int mode = digitAt(text, p + 3);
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
            const int d = digitAt(text, p + i);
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
    if (command.size() == kFbLength && (command.startsWith("FA") || command.startsWith("FB")) &&
        endsAt(text, kFbLength - 1) && hzAt(text, 0) >= 0) {
        e.field = command.startsWith("FA") ? Expected::VfoA : Expected::VfoB;
        e.value = hzAt(text, 0);
    } else if (command.size() == 4 && command.startsWith("MD") && digitAt(text, 2) >= 0 && endsAt(text, 3)) {
        e.field = Expected::Mode;
        e.value = digitAt(text, 2);
    } else if (command.size() == 5 && command.startsWith("MD$") && digitAt(text, 3) >= 0 && endsAt(text, 4)) {
        e.field = Expected::ModeB;
        e.value = digitAt(text, 3);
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
