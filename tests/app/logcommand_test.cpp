// "ostrel log [N]": the station's last transmissions across the rotated files, without a window.
#include "app/commandline.h"
#include "platform/rotatinglog.h"
#include "platform/settingsstore.h"
#include "ptt/transmissionlog.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The user's data folder in a folder of the test's, for as long as it lives.
struct DataHome {
    DataHome() : was(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit()); }
    ~DataHome() { qputenv("XDG_DATA_HOME", was); }
    QTemporaryDir dir;
    QByteArray was;
};

app::CommandResult logCommand(const QStringList &words, const QString &settings)
{
    return app::runCommand(app::CommandLine::parse(QStringList{"--settings", settings} + words), {});
}

} // namespace

TEST(LogCommand, WrongCountsAreUsageErrors)
{
    for (const QStringList &words : {QStringList{"log", "0"}, QStringList{"log", "x"},
                                     QStringList{"log", "-3"}, QStringList{"log", "1", "2"}}) {
        SCOPED_TRACE(words.join(' ').toStdString());
        const app::CommandLine cmd = app::CommandLine::parse(words);
        EXPECT_FALSE(cmd.error.isEmpty());
        EXPECT_EQ(app::runCommand(cmd, {}).exitCode, 2);
    }
}

TEST(LogCommand, PrintsTheHeaderAndTheLastLinesAcrossTheKeptFiles)
{
    DataHome home;
    const QString settings = home.dir.filePath(QStringLiteral("Ostrel.conf"));
    platform::SettingsStore(settings).SaveSetting(QStringLiteral("settings"), QStringLiteral("txlogkeep"),
                                                  QStringLiteral("1"));

    app::CommandResult r = logCommand({"log"}, settings);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("no transmission in")) << r.err.toStdString();

    const QString path = ptt::TransmissionLog::defaultPath();
    ASSERT_TRUE(path.startsWith(home.dir.path()));
    // The header and two lines of 40 bytes a file: t0 and t1 in .2, beyond what is kept; t2 and
    // t3 in .1; t4 in the file.
    platform::RotatingLog log(path, ptt::TransmissionLog::kColumns, 79 + 2 * 41, 2);
    for (const char *line :
         {"t0-line-of-forty-bytes.................", "t1-line-of-forty-bytes.................",
          "t2-line-of-forty-bytes.................", "t3-line-of-forty-bytes.................",
          "t4-line-of-forty-bytes................."})
        ASSERT_TRUE(log.append(line));
    const QByteArray header = QByteArray(ptt::TransmissionLog::kColumns) + '\n';
    r = logCommand({"log"}, settings);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, header +
                         "t2-line-of-forty-bytes.................\nt3-line-of-forty-bytes.................\n"
                         "t4-line-of-forty-bytes.................\n")
        << "txlogkeep 1: the second rotated file is not read";
    r = logCommand({"log", "1"}, settings);
    EXPECT_EQ(r.out, header + "t4-line-of-forty-bytes.................\n");
}
