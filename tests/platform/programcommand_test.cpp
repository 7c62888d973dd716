/*
 * Checks how the program names itself in advice. commandFor returns the text a shell would need to
 * run the program at a path, given a colon-separated search list like PATH. setProgramCommand
 * stores a command that withProgramCommand then puts in place of the bare program name where it
 * stands as a command. program builds executable copies in a temporary folder, so the search runs
 * against real files and links.
 */
#include "platform/programcommand.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An executable file at dir/name standing for a copy of the program.
QString program(const QString &dir, const QString &name)
{
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n");
    f.close();
    // The owner execute bit is what makes these files count as runnable copies.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(ProgramCommand, HintsNameTheProgramAsAShellWouldRunIt)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    const QString built = program(root + QStringLiteral("/build"), QStringLiteral("ostrel"));
    program(root + QStringLiteral("/old"), QStringLiteral("ostrel"));
    const QString spaced = program(root + QStringLiteral("/my build"), QStringLiteral("ostrel"));
    // An installed copy: bin/ostrel links to the program beside its files.
    QDir().mkpath(root + QStringLiteral("/bin"));
    // bin/ostrel is a symbolic link, so finding the program through bin means following the link
    // to built.
    QFile::link(built, root + QStringLiteral("/bin/ostrel"));
    const QString bin = root + QStringLiteral("/bin"), none = root + QStringLiteral("/empty");

    // The bare name comes back only when the first match on the search list is the program itself.
    // Otherwise the full path is given, single-quoted when it holds a space. With no path known,
    // the bare name is used.
    const struct {
        const char *what;
        QString path, searchPath, named;
    } cases[] = {
        {"found on PATH through a link", built, none + ":" + bin, QStringLiteral("ostrel")},
        {"not on PATH", built, none, built},
        {"another copy first on PATH", built, root + "/old:" + bin, built},
        {"a path with a space", spaced, none, "'" + spaced + "'"},
        {"no path known", QString(), bin, QStringLiteral("ostrel")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::commandFor(c.path, c.searchPath), c.named);
    }
}

TEST(ProgramCommand, TheAdviceInATextNamesTheCommandOnlyWhereItIsTheProgram)
{
    // The command set here is kept for the withProgramCommand calls that follow, so the order of
    // these steps matters.
    platform::setProgramCommand(QStringLiteral("/opt/x/ostrel"));
    EXPECT_EQ(
        platform::withProgramCommand(
            QStringLiteral("Options > Change Encryption Key, or ostrel config set-key (copy of Ostrel; "
                           "\"ostrel --settings F config set\")")),
        QStringLiteral("Options > Change Encryption Key, or /opt/x/ostrel config set-key (copy of Ostrel; "
                       "\"/opt/x/ostrel --settings F config set\")"));
    // Neither ostrel.status nor ostrel followed by a version stands as a command, so this text is
    // left as it was.
    EXPECT_EQ(platform::withProgramCommand(QStringLiteral("ostrel.status: ostrel 0.1.0")),
              QStringLiteral("ostrel.status: ostrel 0.1.0"));
    // With the bare name as the command, the advice reads the same after rewriting.
    platform::setProgramCommand(QStringLiteral("ostrel"));
    EXPECT_EQ(platform::withProgramCommand(QStringLiteral("or ostrel config set-key")),
              QStringLiteral("or ostrel config set-key"));
}
