// A log file rotated by size: whole lines, a header on every file, the oldest dropped beyond
// the count kept, and the last lines read back across the files.
#include "platform/rotatinglog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

} // namespace

TEST(RotatingLog, RotatesBySizeKeepsTheCountAndReadsTheLastLinesAcrossFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/log.tsv"));
    // Header "h" (2 bytes) and lines of 3 bytes: two lines fill a file of 8 bytes.
    platform::RotatingLog log(path, "h", 8, 2);
    for (const char *line : {"a1", "a2", "b1", "b2", "c1", "c2", "d1"})
        ASSERT_TRUE(log.append(line)) << log.why().toStdString();
    EXPECT_EQ(contents(path), "h\nd1\n");
    EXPECT_EQ(contents(path + ".1"), "h\nc1\nc2\n");
    EXPECT_EQ(contents(path + ".2"), "h\nb1\nb2\n");
    EXPECT_FALSE(QFile::exists(path + ".3")) << "beyond the count kept";

    const struct {
        int n;
        QStringList lines;
    } cases[] = {
        {1, {"d1"}},
        {3, {"c1", "c2", "d1"}},
        {5, {"b1", "b2", "c1", "c2", "d1"}},
        {50, {"b1", "b2", "c1", "c2", "d1"}},
        {0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(platform::RotatingLog::lastLines(path, c.n, 2), c.lines);
    }
    EXPECT_EQ(platform::RotatingLog::lastLines(dir.filePath(QStringLiteral("none.tsv")), 5, 2),
              QStringList{});
}

TEST(RotatingLog, KeepingNoneStartsAfreshAndALineLongerThanTheSizeIsStillWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.tsv"));
    platform::RotatingLog log(path, "h", 4, 0);
    ASSERT_TRUE(log.append("a-long-line"));
    ASSERT_TRUE(log.append("b"));
    EXPECT_EQ(contents(path), "h\nb\n");
    EXPECT_FALSE(QFile::exists(path + ".1"));
}

TEST(RotatingLog, AFolderThatCannotBeMadeIsToldNotThrown)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    platform::RotatingLog log(dir.filePath(QStringLiteral("file/log.tsv")), "h", 1024, 1);
    EXPECT_FALSE(log.append("x"));
    EXPECT_FALSE(log.why().isEmpty());
}
