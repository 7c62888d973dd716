/*
 * Checks the length-prefixed framing. link::frame puts a four-byte big-endian length before the
 * text, one byte per Latin-1 character, and FrameReader takes frames back out of a stream that
 * arrives in arbitrary pieces. The tests feed pieces through readAll, which takes every whole
 * frame after each append, then compare the frames taken and whether the reader reported a broken
 * stream. A stream cut at any position, or fed a byte at a time, must read the same as the whole
 * stream, and the reader must keep only the bytes not yet taken.
 */
#include "link/framing.h"

#include <gtest/gtest.h>

using link::FrameReader;

namespace {

// Builds the expected header one character per byte, most significant first: 300 is 0x0000012C,
// which gives the characters 0, 0, 1 and 0x2C.
QString header(uint32_t n)
{
    QString h;
    for (int shift = 24; shift >= 0; shift -= 8)
        h += QChar(static_cast<char16_t>((n >> shift) & 0xFF));
    return h;
}

struct Read {
    QStringList frames;
    // Stays set once any call has reported Broken, even if later pieces follow.
    bool broken = false;
};

// Feeds the pieces one by one, taking every whole frame after each.
Read readAll(const QStringList &pieces)
{
    FrameReader reader;
    Read out;
    for (const QString &piece : pieces) {
        reader.append(piece);
        QString frame;
        for (;;) {
            const FrameReader::Next next = reader.next(frame);
            if (next == FrameReader::Next::Broken)
                out.broken = true;
            // NeedMore and Broken both end the draining for this piece. The next piece is appended
            // and draining is tried again, which the last case uses to show that a broken reader
            // yields nothing more.
            if (next != FrameReader::Next::Frame)
                break;
            out.frames << frame;
        }
    }
    return out;
}

} // namespace

TEST(Framing, AFrameIsItsBigEndianLengthAndItsLatin1Bytes)
{
    EXPECT_EQ(link::frame(QStringLiteral("PTTON")), header(5) + QStringLiteral("PTTON"));
    // Thirteen characters: eleven ASCII and two above 0x7F, each counted as one byte. The length
    // is in Latin-1 characters, not UTF-8 bytes, which would make it fifteen.
    const QString radioBytes = QString::fromLatin1("FA14074000;\xB0\xFF");
    EXPECT_EQ(link::frame(radioBytes), header(13) + radioBytes);
    EXPECT_EQ(link::frame(QString(300, QLatin1Char('x'))).left(4), header(300));
}

TEST(Framing, TheReaderTakesWholeFramesKeepsCutOnesAndBreaksOnABadLength)
{
    const QString on = link::frame(QStringLiteral("PTTON"));
    const QString off = link::frame(QStringLiteral("PTTOFF"));
    const QString largest = link::frame(QString(link::kMaxFrame, QLatin1Char('F')));
    // A zero length breaks the stream, so the whole frame after it is never taken. The first four
    // characters of the plain text read as a length past the largest, so the reader breaks on them
    // at once.
    struct Case {
        const char *what;
        QStringList pieces;
        QStringList frames;
        bool broken;
    } cases[] = {
        {"whole", {on}, {"PTTON"}, false},
        {"several in one read", {on + off + on}, {"PTTON", "PTTOFF", "PTTON"}, false},
        {"cut header, then the rest", {off.left(2), off.mid(2)}, {"PTTOFF"}, false},
        {"the next frame's start rides along", {on + off.left(5), off.mid(5)}, {"PTTON", "PTTOFF"}, false},
        {"largest allowed", {largest}, {QString(link::kMaxFrame, QLatin1Char('F'))}, false},
        {"zero length", {on + header(0) + off}, {"PTTON"}, true},
        {"one over the largest", {header(link::kMaxFrame + 1) + QStringLiteral("x")}, {}, true},
        {"plain seed text is no frame", {QStringLiteral("<:HB:>U2FsdGVkX1")}, {}, true},
        {"nothing after a break is read", {header(0), on}, {}, true},
    };
    for (const auto &c : cases) {
        const Read r = readAll(c.pieces);
        EXPECT_EQ(r.frames, c.frames) << c.what;
        EXPECT_EQ(r.broken, c.broken) << c.what;
    }
}

TEST(Framing, AStreamCutAtEveryByteReadsTheSame)
{
    const QString stream = link::frame(QStringLiteral("PTTON")) + link::frame(QStringLiteral("<:HB:>")) +
                           link::frame(QStringLiteral("IF00014074000     -000000 0002000001 ;"));
    const QStringList expected{"PTTON", "<:HB:>", "IF00014074000     -000000 0002000001 ;"};
    for (int cut = 1; cut < stream.size(); ++cut) {
        const Read r = readAll({stream.left(cut), stream.mid(cut)});
        EXPECT_EQ(r.frames, expected) << "cut at " << cut;
        EXPECT_FALSE(r.broken);
    }
    QStringList bytes;
    for (QChar c : stream)
        bytes << QString(c);
    EXPECT_EQ(readAll(bytes).frames, expected) << "a byte at a time";
}

TEST(Framing, TheReaderHoldsOnlyWhatIsNotTakenYet)
{
    FrameReader reader;
    QString frame;
    for (int i = 0; i < 1000; ++i) {
        reader.append(link::frame(QStringLiteral("UP1;")));
        // Each frame is taken right after it is appended, so a held() of zero afterwards shows
        // that taken bytes are dropped, not kept.
        ASSERT_EQ(reader.next(frame), FrameReader::Next::Frame);
    }
    EXPECT_EQ(reader.held(), 0);
    // Four header characters plus three of PTTOFF: seven of the frame's ten, so the reader holds
    // them and asks for more.
    reader.append(link::frame(QStringLiteral("PTTOFF")).left(7));
    EXPECT_EQ(reader.next(frame), FrameReader::Next::NeedMore);
    EXPECT_EQ(reader.held(), 7);
    reader.clear();
    EXPECT_EQ(reader.held(), 0);
}
