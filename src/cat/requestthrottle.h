#pragma once

#include "cat/rigstate.h"

#include <QtGlobal>

#include <array>
#include <optional>

namespace cat {

// When the station was last asked for each of its answers, so that a question on its way
// serves every read that waits for the answer instead of going out again.
class RequestThrottle {
public:
    // A question for IF and FB, beside the Reading bits.
    static constexpr unsigned kIfFb = 4;
    // A spacing that asks each question once, until reset().
    static constexpr qint64 kOnce = -1;

    explicit RequestThrottle(qint64 spacingMs) : m_spacingMs(spacingMs) {}

    // The questions of a request for IF and FB and the Reading bits in `also` due at nowMs:
    // never asked since reset(), or asked spacingMs ago or more.
    unsigned due(unsigned also, qint64 nowMs) const
    {
        unsigned questions = 0;
        for (unsigned i = 0; i < kQuestions.size(); ++i)
            if (((kIfFb | also) & kQuestions[i]) && dueAt(m_askedAt[i], nowMs))
                questions |= kQuestions[i];
        return questions;
    }
    void asked(unsigned questions, qint64 nowMs)
    {
        for (unsigned i = 0; i < kQuestions.size(); ++i)
            if (questions & kQuestions[i])
                m_askedAt[i] = nowMs;
    }
    // Every question is due again.
    void reset() { m_askedAt.fill(std::nullopt); }

private:
    static constexpr std::array<unsigned, 3> kQuestions{kIfFb, kModeB, kMeter};

    bool dueAt(const std::optional<qint64> &at, qint64 nowMs) const
    {
        return !at || (m_spacingMs != kOnce && nowMs - *at >= m_spacingMs);
    }

    qint64 m_spacingMs;
    std::array<std::optional<qint64>, 3> m_askedAt;
};

} // namespace cat
