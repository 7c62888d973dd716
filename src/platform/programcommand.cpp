/*
 * Keeps the name that hint texts use in one process-wide string. It also works out, from the
 * program's path and PATH, whether the bare name or the path reaches this same program.
 */
#include "platform/programcommand.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace platform {

namespace {

// A function-local static exists on first use, whatever order other files' statics are set up in.
QString &command()
{
    static QString name = QStringLiteral("ostrel");
    return name;
}

} // namespace

QString programCommand()
{
    return command();
}

void setProgramCommand(const QString &name)
{
    command() = name;
}

QString commandFor(const QString &programPath, const QString &searchPath)
{
    const QString self = QFileInfo(programPath).canonicalFilePath();
    for (const QString &dir : searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QFileInfo found(QDir(dir).filePath(QStringLiteral("ostrel")));
        // Only the first executable "ostrel" on the search path counts. It names this program when
        // both canonical paths agree, so a link to the same file qualifies.
        if (found.isExecutable() && !self.isEmpty() && found.canonicalFilePath() == self)
            return QStringLiteral("ostrel");
        if (found.isExecutable())
            break; // another copy comes first: this one is named by its path
    }
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+=:@-]+$"));
    if (programPath.isEmpty())
        return QStringLiteral("ostrel");
    // A path made only of the listed characters goes as it is. Any other, such as one with a
    // space, is wrapped in single quotes: /opt/my app/ostrel becomes '/opt/my app/ostrel'.
    return plain.match(programPath).hasMatch() ? programPath
                                               : QLatin1Char('\'') + programPath + QLatin1Char('\'');
}

QString withProgramCommand(const QString &text)
{
    if (command() == QLatin1String("ostrel"))
        return text;
    QString out = text;
    // Only "ostrel config" or "ostrel --settings" is rewritten, and only at the start of the text
    // or after white space, a parenthesis or a quote. The captured lead-in and subcommand are put
    // back around the new name.
    static const QRegularExpression named(QStringLiteral("(^|[\\s(\"'])ostrel (config|--settings)"));
    return out.replace(named, QStringLiteral("\\1") + command() + QStringLiteral(" \\2"));
}

} // namespace platform
