#include "app/commandline.h"

#include "crypto/cipher.h"
#include "platform/runtimeerror.h"
#include "platform/settingsstore.h"

namespace app {

QString usage()
{
    return QStringLiteral(
        "usage: ostrel [--settings FILE]                       start the program\n"
        "       ostrel seal                                    seal standard input with OSTREL_KEY\n"
        "       ostrel open                                    open sealed text on standard input\n"
        "       ostrel [--settings FILE] config get SECTION KEY\n"
        "       ostrel [--settings FILE] config set SECTION KEY VALUE\n");
}

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine cmd;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--settings")) {
            if (i + 1 >= arguments.size()) {
                cmd.error = QStringLiteral("--settings needs a file name");
                return cmd;
            }
            cmd.settingsFile = arguments[++i];
        } else if (a.startsWith(QLatin1String("--settings="))) {
            cmd.settingsFile = a.mid(11);
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            cmd.command = QStringList{QStringLiteral("help")};
            return cmd;
        } else {
            cmd.command << a;
        }
    }
    if (cmd.command.isEmpty())
        return cmd;
    const QString &verb = cmd.command.first();
    const bool ok = ((verb == QLatin1String("seal") || verb == QLatin1String("open")) && cmd.command.size() == 1) ||
                    (verb == QLatin1String("config") && cmd.command.size() == 4 &&
                     cmd.command[1] == QLatin1String("get")) ||
                    (verb == QLatin1String("config") && cmd.command.size() == 5 &&
                     cmd.command[1] == QLatin1String("set"));
    if (!ok)
        cmd.error = QStringLiteral("unknown command: ") + cmd.command.join(QLatin1Char(' '));
    return cmd;
}

namespace {

CommandResult fail(int code, const QString &message)
{
    return {code, {}, ("ostrel: " + message + "\n").toUtf8()};
}

CommandResult cipher(const CommandLine &cmd, const QByteArray &input, const std::optional<QString> &key)
{
    if (!key)
        return fail(2, QStringLiteral("set the pass phrase in the environment variable OSTREL_KEY"));
    try {
        if (cmd.command.first() == QLatin1String("seal")) {
            // One final line end is the shell's, not the text's: `echo PTTON | ostrel seal`.
            QByteArray text = input;
            if (text.endsWith('\n'))
                text.chop(1);
            if (text.endsWith('\r'))
                text.chop(1);
            return {0, (crypto::SealText(QString::fromUtf8(text), *key) + QLatin1Char('\n')).toUtf8(), {}};
        }
        const QString sealed = QString::fromLatin1(input).trimmed();
        return {0, (crypto::OpenSealedText(sealed, *key) + QLatin1Char('\n')).toUtf8(), {}};
    } catch (const platform::RuntimeError &e) {
        return fail(1, e.report());
    }
}

}  // namespace

CommandResult runCommand(const CommandLine &cmd, const QByteArray &standardInput,
                         const std::optional<QString> &key)
{
    if (!cmd.error.isEmpty())
        return {2, {}, ("ostrel: " + cmd.error + "\n" + usage()).toUtf8()};
    const QString &verb = cmd.command.first();
    if (verb == QLatin1String("help"))
        return {0, usage().toUtf8(), {}};
    if (verb == QLatin1String("seal") || verb == QLatin1String("open"))
        return cipher(cmd, standardInput, key);

    platform::SettingsStore store(cmd.settingsFile.isEmpty() ? platform::SettingsStore::defaultFilePath()
                                                             : cmd.settingsFile);
    const QString &section = cmd.command[2];
    const QString &name = cmd.command[3];
    if (cmd.command[1] == QLatin1String("get")) {
        if (!store.hasSetting(section, name))
            return fail(1, QStringLiteral("no value for [%1] %2").arg(section, name));
        return {0, (store.GetSetting(section, name) + QLatin1Char('\n')).toUtf8(), {}};
    }
    store.SaveSetting(section, name, cmd.command[4]);
    // The store reports nothing to the program; here a person waits for an answer, so read back.
    const platform::SettingsStore written(store.filePath());
    if (!written.hasSetting(section, name) || written.GetSetting(section, name) != cmd.command[4])
        return fail(1, QStringLiteral("could not write ") + store.filePath());
    return {};
}

}  // namespace app
