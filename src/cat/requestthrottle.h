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
    static constexpr unsigned kIfFb = 1u << 2;
    // A spacing that asks each question once, until reset().
    static constexpr qint64 kOnce = -1;

    explicit RequestThrottle(qint64 spacingMs) : m_spacingMs(spacingMs) {}

    // The questions of a request for IF and FB and the Reading bits in `also` due at nowMs:
    // never asked since reset(), or asked spacingMs ago or more.
    unsigned due(unsigned also, qint64 nowMs) const
    {
        unsigned questions = 0;
        for (int i = 0; i < kReadingSlots; ++i)
            if (((kIfFb | also) & (1u << i)) && dueAt(m_askedAt[i], nowMs))
                questions |= 1u << i;
        return questions;
    }
    void asked(unsigned questions, qint64 nowMs)
    {
        for (int i = 0; i < kReadingSlots; ++i)
            if (questions & (1u << i))
                m_askedAt[i] = nowMs;
    }
    // Every question is due again.
    void reset() { m_askedAt.fill(std::nullopt); }

private:
    bool dueAt(const std::optional<qint64> &at, qint64 nowMs) const
    {
        return !at || (m_spacingMs != kOnce && nowMs - *at >= m_spacingMs);
    }

    qint64 m_spacingMs;
    std::array<std::optional<qint64>, kReadingSlots> m_askedAt; // by bit: the Reading bits and kIfFb
};

} // namespace cat
