/*
 * Turns a message into a length-prefixed frame and reads such frames back from a stream that
 * arrives in pieces. frame writes the four header bytes as four characters, one byte each.
 * FrameReader keeps arrivals in m_data with a read position m_pos. next hands out whole frames in
 * order and only moves m_pos; the text it passes over is removed by the following append. Once
 * broken, the reader returns Broken on every call until clear.
 */
#include "link/framing.h"

namespace link {

QString frame(const QString &message)
{
    const QByteArray bytes = message.toLatin1();
    const auto n = static_cast<uint32_t>(bytes.size());
    QString out;
    out.reserve(kFrameHeader + bytes.size());
    // The high byte comes first: for n = 300 the header characters are 0, 0, 1 and 44.
    for (int shift = 24; shift >= 0; shift -= 8)
        out += QChar(static_cast<char16_t>((n >> shift) & 0xFF));
    out += QString::fromLatin1(bytes);
    return out;
}

void FrameReader::append(const QString &data)
{
    if (m_broken || data.isEmpty())
        return;
    // Taken frames go before the buffer grows, so it never holds more than what is unread.
    if (m_pos > 0) {
        m_data.remove(0, m_pos);
        m_pos = 0;
    }
    m_data += data;
}

FrameReader::Next FrameReader::next(QString &message)
{
    if (m_broken)
        return Next::Broken;
    if (held() < kFrameHeader)
        return Next::NeedMore;
    uint32_t n = 0;
    for (int i = 0; i < kFrameHeader; ++i) {
        const char16_t c = m_data[m_pos + i].unicode();
        if (c > 0xFF) { // no byte: the stream was not read as Latin-1
            m_broken = true;
            return Next::Broken;
        }
        n = (n << 8) | c;
    }
    if (n == 0 || n > static_cast<uint32_t>(kMaxFrame)) {
        m_broken = true;
        m_data.clear();
        m_pos = 0;
        return Next::Broken;
    }
    if (held() < kFrameHeader + static_cast<qsizetype>(n))
        return Next::NeedMore;
    message = m_data.mid(m_pos + kFrameHeader, n);
    // Only the position moves here, so a run of frames in one arrival costs no copying until
    // append compacts.
    m_pos += kFrameHeader + n;
    if (m_pos == m_data.size()) {
        m_data.clear();
        m_pos = 0;
    }
    return Next::Frame;
}

void FrameReader::clear()
{
    m_data.clear();
    m_pos = 0;
    m_broken = false;
}

} // namespace link
