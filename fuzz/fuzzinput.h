#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

// Reads a fuzz input front to back: control bytes first, then the rest as the payload.
class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    // The next control byte, 0 once the input is used up.
    uint8_t byte()
    {
        if (m_pos >= m_size)
            return 0;
        return m_data[m_pos++];
    }

    // The next n bytes as Latin-1 text, fewer when the input ends.
    QString latin1(size_t n)
    {
        n = std::min(n, m_size - m_pos);
        const QString text =
            QString::fromLatin1(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(n));
        m_pos += n;
        return text;
    }

    // Everything left, as Latin-1 text: each byte one character, as the socket reads them.
    QString rest() { return latin1(m_size - m_pos); }

    // Reads up to maxCuts cut positions, then splits the rest there. Each position byte is
    // scaled to the payload's length, so cuts land anywhere whatever its size.
    QStringList restInPieces(int maxCuts)
    {
        const int cuts = byte() % (maxCuts + 1);
        std::vector<uint8_t> at;
        for (int i = 0; i < cuts; ++i)
            at.push_back(byte());
        const QString payload = rest();
        std::vector<qsizetype> positions;
        for (uint8_t b : at)
            positions.push_back(payload.size() * b / 256);
        std::sort(positions.begin(), positions.end());
        QStringList pieces;
        qsizetype from = 0;
        for (qsizetype p : positions) {
            pieces << payload.mid(from, p - from);
            from = p;
        }
        pieces << payload.mid(from);
        return pieces;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace fuzz
