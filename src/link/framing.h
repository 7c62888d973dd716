#pragma once

#include <QString>
#include <QStringList>

namespace link {

// Inside the authenticated link messages are not sealed but framed: a 4-byte big-endian length
// N (0 < N <= kMaxFrame) and the message's N Latin-1 bytes. The stream's characters are bytes.
inline constexpr int kFrameHeader = 4;
inline constexpr int kMaxFrame = 65536;

QString frame(const QString &message);

// Reads frames off the stream as it arrives: a frame cut by the end of an arrival waits for the
// rest. A length of 0 or over kMaxFrame breaks the stream for good: nothing after it can be
// trusted to start a frame.
class FrameReader {
public:
    enum class Next { Frame, NeedMore, Broken };

    void append(const QString &data);
    // The next whole frame into `message`.
    Next next(QString &message);
    // Characters held: frames not yet taken and the unfinished one.
    qsizetype held() const { return m_data.size() - m_pos; }
    bool broken() const { return m_broken; }
    void clear();

private:
    QString m_data;
    qsizetype m_pos = 0; // where the next frame starts; the text before it is compacted away lazily
    bool m_broken = false;
};

} // namespace link
