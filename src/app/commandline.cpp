/*
 * Turns the program's arguments into a CommandLine (settings file, force flag, command words and
 * any error), then runCommand carries out the command and hands back a CommandResult of exit code,
 * output bytes and error bytes. CommandLine::parse takes options out from anywhere among the words
 * and lets checkWords judge the rest, so runCommand can index the words without checking counts
 * again. Help, version, seal and open need no settings file; every other command opens a
 * SettingsStore first. Every write is read back through a fresh store of the same file. Secrets
 * are sealed under the store pass phrase from CommandInput.
 */
#include "app/commandline.h"

#include "app/keyrisk.h"
#include "app/linkkeys.h"
#include "app/settingrules.h"
#include "crypto/cipher.h"
#include "form/settingkeys.h"
#include "form/settingread.h"
#include "link/readable.h"
#include "platform/runtimeerror.h"
#include "platform/settingsstore.h"
#include "ptt/transmissionlog.h"

namespace app {

// runCommand prints this after any parse error, under the error line.
QString usage()
{
    return QStringLiteral(
        "usage: ostrel [--settings FILE]                        start the program\n"
        "       ostrel [--settings FILE] config get SECTION KEY\n"
        "       ostrel [--settings FILE] config set [--force] SECTION KEY VALUE\n"
        "       ostrel [--settings FILE] config list            every section, key and value\n"
        "       ostrel [--settings FILE] config set-key         the link key from standard input, stored "
        "sealed\n"
        "       ostrel [--settings FILE] config set-key --generate   a random link key, stored sealed and "
        "printed once\n"
        "       ostrel [--settings FILE] log [N]                the station's last N transmissions (20)\n"
        "       ostrel seal                                     seal standard input with OSTREL_KEY\n"
        "       ostrel open                                     open sealed text on standard input with "
        "OSTREL_KEY\n"
        "       ostrel --version\n"
        "       ostrel --help\n");
}

// Adds the environment variables and the default settings path to the usage text.
QString help()
{
    return usage() +
           QStringLiteral(
               "\n"
               "Environment:\n"
               "  OSTREL_KEY             the link key for seal and open\n"
               "  OSTREL_STORE_KEY       the pass phrase the stored secrets (link key, Mumble password)\n"
               "                         are sealed under; the program's default when unset\n"
               "  OSTREL_LISTEN_ADDRESS  the address a Network Server listens on; every address when unset\n"
               "  OSTREL_SERIAL_BY_ID    the folder Assign device reads stable serial device names from;\n"
               "                         /dev/serial/by-id when unset\n"
               "\n"
               "Settings: %1\n"
               "  (or the file given with --settings). \"ostrel config list\" shows them;\n"
               "  \"man ostrel\" describes every key.\n")
               .arg(platform::SettingsStore::defaultFilePath());
}

// When OSTREL_STORE_KEY is not set, the built-in kDefaultStoreKey is the pass phrase.
QString storeKeyFromEnvironment()
{
    return qEnvironmentVariable("OSTREL_STORE_KEY", QString::fromLatin1(kDefaultStoreKey));
}

// An empty command matches nothing. For {"config","set","a","b","c"}, is("config") and
// is("config","set") are true and is("config","get") is false.
bool CommandLine::is(const char *verb, const char *sub) const
{
    return !command.isEmpty() && command[0] == QLatin1String(verb) &&
           (!sub || (command.size() > 1 && command[1] == QLatin1String(sub)));
}

namespace {

// Why the words of a command are not one the program knows, or nothing when they are.
QString checkWords(const QStringList &words)
{
    // Only called with at least one word; parse skips it for an empty command.
    const QString &verb = words.first();
    // Names the first surplus word along with the words before it: {"log","5","6"} gives extra(2),
    // which is "log 5: unexpected argument \"6\"".
    const auto extra = [&](int from) {
        return QStringLiteral("%1: unexpected argument \"%2\"")
            .arg(words.mid(0, from).join(QLatin1Char(' ')), words[from]);
    };
    if (verb == QLatin1String("seal") || verb == QLatin1String("open"))
        return words.size() == 1 ? QString() : extra(1);
    if (verb == QLatin1String("log")) {
        if (words.size() > 2)
            return extra(2);
        // N may be left out. When given, it must parse as an int above 0, so "0", "-3" and "x" are
        // all refused.
        bool ok = words.size() == 1;
        if (!ok) {
            const int n = words[1].toInt(&ok);
            ok = ok && n > 0;
        }
        return ok ? QString()
                  : QStringLiteral("log: N is a number of lines, 1 or more, not \"%1\"").arg(words[1]);
    }
    if (verb != QLatin1String("config"))
        return QStringLiteral("unknown command: ") + words.join(QLatin1Char(' '));
    if (words.size() == 1)
        return QStringLiteral("config: missing get, set, list or set-key");
    const QString &sub = words[1];
    // The names of what a command needs, in order.
    QStringList needs;
    // With "--generate" as its third word, set-key needs exactly that word. Plain set-key and list
    // need none, so "config set-key foo" reaches extra(2).
    if (sub == QLatin1String("get"))
        needs = {QStringLiteral("SECTION"), QStringLiteral("KEY")};
    else if (sub == QLatin1String("set"))
        needs = {QStringLiteral("SECTION"), QStringLiteral("KEY"), QStringLiteral("VALUE")};
    else if (sub == QLatin1String("set-key") && words.size() > 2 && words[2] == QLatin1String("--generate"))
        needs = {QStringLiteral("--generate")};
    else if (sub != QLatin1String("list") && sub != QLatin1String("set-key"))
        return QStringLiteral("unknown command: ") + words.join(QLatin1Char(' '));
    // Counts the words after the verb and sub. "config set s k" gives 2 against 3, so the reply is
    // "config set: missing VALUE"; a bare "config get" gives "missing SECTION and KEY".
    const int given = static_cast<int>(words.size()) - 2;
    if (given < needs.size()) {
        const QStringList missing = needs.mid(given);
        return QStringLiteral("config %1: missing %2").arg(sub, missing.join(QStringLiteral(" and ")));
    }
    if (given > needs.size()) {
        QString error = extra(static_cast<int>(needs.size()) + 2);
        // A value with blanks left unquoted arrives as several words, so surplus words after get
        // or set get this hint.
        if (sub == QLatin1String("set") || sub == QLatin1String("get"))
            error += QStringLiteral(" (quote a key or value with blanks: \"com port\")");
        return error;
    }
    return QString();
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine cmd;
    // Options may sit anywhere among the words. --help, -h and --version return at once, so later
    // words, and the --force check below, are never reached.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--settings")) {
            if (i + 1 >= arguments.size()) {
                cmd.error = QStringLiteral("--settings: missing FILE");
                return cmd;
            }
            cmd.settingsFile = arguments[++i];
        } else if (a.startsWith(QLatin1String("--settings="))) {
            // 11 is the length of "--settings=". An empty value leaves settingsFile empty, which
            // runCommand reads as the default path.
            cmd.settingsFile = a.mid(11);
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            cmd.command = QStringList{QStringLiteral("help")};
            return cmd;
        } else if (a == QLatin1String("--force")) {
            cmd.force = true;
        } else if (a == QLatin1String("--version")) {
            cmd.command = QStringList{QStringLiteral("version")};
            return cmd;
        } else {
            // Unknown options land here too, so "--foo" comes back from checkWords as "unknown
            // command: --foo".
            cmd.command << a;
        }
    }
    if (!cmd.command.isEmpty())
        cmd.error = checkWords(cmd.command);
    // This is checked after the words, so an error in the words is the one reported.
    if (cmd.error.isEmpty() && cmd.force && !cmd.is("config", "set"))
        cmd.error = QStringLiteral("--force: only config set takes it");
    return cmd;
}

namespace {

// The message goes to the error bytes only, with nothing on standard output.
CommandResult fail(int code, const QString &message)
{
    return {code, {}, ("ostrel: " + message + "\n").toUtf8()};
}

// One final line end is the shell's, not the text's: `echo PTTON | ostrel seal`.
QByteArray withoutLineEnd(QByteArray text)
{
    // Only one line end goes: "PTTON\r\n" becomes "PTTON", but "a\n\n" becomes "a\n".
    if (text.endsWith('\n'))
        text.chop(1);
    if (text.endsWith('\r'))
        text.chop(1);
    return text;
}

CommandResult cipher(const CommandLine &cmd, const CommandInput &input)
{
    // A missing key exits with 2, the same code as a usage error.
    if (!input.key)
        return fail(2, QStringLiteral("set the pass phrase in the environment variable OSTREL_KEY"));
    try {
        if (cmd.is("seal")) {
            // Reads the input as UTF-8 and writes the sealed text with a line end added.
            const QString text = QString::fromUtf8(withoutLineEnd(input.standardInput));
            return {0, (crypto::SealText(text, *input.key) + QLatin1Char('\n')).toUtf8(), {}};
        }
        // Trimming lets surrounding blanks and line ends pass; the prefix check comes before any
        // attempt to open.
        const QString sealed = QString::fromLatin1(input.standardInput).trimmed();
        if (!isSealedText(sealed))
            return fail(1, QStringLiteral("standard input is not sealed text (Base64 beginning U2FsdGVkX1)"));
        const QString opened = crypto::OpenSealedText(sealed, *input.key);
        // Without a check value, a wrong key shows only in what comes out.
        if (!link::isReadable(opened))
            return fail(1, QStringLiteral("the text does not open to readable text with this key: it was "
                                          "sealed under another one"));
        return {0, (opened + QLatin1Char('\n')).toUtf8(), {}};
    } catch (const platform::RuntimeError &e) {
        return fail(1, e.report());
    }
}

CommandResult list(const platform::SettingsStore &store)
{
    // The first line is a comment naming the file. Entries before any section header are printed
    // without a header, and verbatim entries are left out.
    QString out = QStringLiteral("# %1\n").arg(store.filePath());
    for (const auto &section : store.sections()) {
        if (!section.name.isEmpty())
            out += QStringLiteral("[%1]\n").arg(section.name);
        for (const auto &entry : section.entries) {
            if (!entry.verbatim)
                out += QStringLiteral("%1 = %2\n").arg(entry.key, entry.value);
        }
    }
    return {0, out.toUtf8(), {}};
}

CommandResult setKey(platform::SettingsStore &store, const CommandLine &cmd, const CommandInput &input)
{
    // checkWords allows a third word only when it is "--generate", so the word count alone tells
    // the two forms apart.
    const bool generate = cmd.command.size() > 2;
    QString key;
    QByteArray warning;
    if (generate) {
        key = generateLinkKey();
    } else {
        // A typed key is checked in this order: empty, more than one line, the built-in default,
        // then weak.
        const QByteArray typed = withoutLineEnd(input.standardInput);
        if (typed.isEmpty())
            return fail(1, QStringLiteral("no key on standard input: nothing stored"));
        if (typed.contains('\n'))
            return fail(1, QStringLiteral("the key must be one line: nothing stored"));
        key = QString::fromUtf8(typed);
        if (isDefaultLinkKey(key))
            return fail(
                1, QStringLiteral("that is the built-in default key, which every copy has: choose your own"));
        // A weak key is refused only when [settings] securelink is "1". Otherwise it is stored and
        // the warning goes to the error bytes with exit 0.
        if (const std::optional<QString> weak = weakLinkKey(key)) {
            if (store.GetSetting(QStringLiteral("settings"), QStringLiteral("securelink")) ==
                QLatin1String("1"))
                return fail(1, QStringLiteral("nothing stored: the key is refused for the authenticated link "
                                              "(securelink 1): %1; ostrel config set-key --generate makes "
                                              "one, or type a long phrase of several words")
                                   .arg(*weak));
            warning = QStringLiteral("ostrel: warning: the key is weak (%1): the sealed-text link takes it, "
                                     "the authenticated link would refuse it\n")
                          .arg(*weak)
                          .toUtf8();
        }
    }
    // The key is stored sealed under the store pass phrase, then read back from the file and
    // opened again. A failed write, or a value that does not open to the same key, is reported as
    // a failure.
    const form::settings::Key &stored = form::settings::kPassword;
    store.SaveSetting(QString::fromLatin1(stored.section), stored.key(),
                      crypto::SealText(key, input.storeKey));
    const platform::SettingsStore written(store.filePath());
    if (crypto::OpenSealedText(written.GetSetting(QString::fromLatin1(stored.section), stored.key()),
                               input.storeKey) != key)
        return fail(1, QStringLiteral("could not write ") + store.filePath());
    // A typed key prints nothing on standard output, only the warning when there is one.
    if (!generate)
        return {0, {}, warning};
    // Shown this once: the file holds it sealed only.
    return {0, (key + QLatin1Char('\n')).toUtf8(),
            QByteArray("ostrel: a random link key is stored and shown above, this once: set the same at "
                       "the other end (ostrel config set-key, or Options > Change Encryption Key)\n")};
}

// Keys holding a secret sealed under the store pass phrase.
bool isSecret(const QString &section, const QString &name)
{
    // Both names are matched without regard to case, so "[Mumble] password" counts as a secret.
    return name.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0 &&
           (section.compare(QLatin1String("settings"), Qt::CaseInsensitive) == 0 ||
            section.compare(QLatin1String("mumble"), Qt::CaseInsensitive) == 0);
}

// The checks come in this order: an unknown key, which only --force lets through; a refusal by the
// setting rules; then secrets. The last two refuse even with --force.
CommandResult set(platform::SettingsStore &store, const QString &section, const QString &name,
                  const QString &value, bool force)
{
    // A typo stored quietly is a setting the user believes in and nothing reads.
    if (!force && !isKnownKey(section, name))
        return fail(1, QStringLiteral("nothing stored: no part of Ostrel reads [%1] %2; the nearest key it "
                                      "reads is %3 (config set --force stores it all the same)")
                           .arg(section, name, nearestKnownKey(section, name)));
    if (const std::optional<QString> why = refusal(section, name, value))
        return fail(1, QStringLiteral("nothing stored: ") + *why);
    // Every user on the computer sees a command line in the process list.
    if (isSecret(section, name))
        return fail(1, section.compare(QLatin1String("settings"), Qt::CaseInsensitive) == 0
                           ? QStringLiteral("nothing stored: the link key is a secret and a command line "
                                            "is seen by every user; ostrel config set-key reads it from "
                                            "standard input and seals it")
                           : QStringLiteral("nothing stored: the Mumble password is a secret and a command "
                                            "line is seen by every user; set it in the Mumble window, which "
                                            "seals it"));
    store.SaveSetting(section, name, value);
    // The store reports nothing to the program; here a person waits for an answer, so read back.
    const platform::SettingsStore written(store.filePath());
    // hasSetting tells a missing entry apart from one stored empty, so a "" value is still checked
    // as really written.
    if (!written.hasSetting(section, name) || written.GetSetting(section, name) != value)
        return fail(1, QStringLiteral("could not write ") + store.filePath());
    return {};
}

constexpr int kLogLines = 20;

CommandResult transmissions(const platform::SettingsStore &store, int n)
{
    // The number of rotated files is read as the station reads it; when numberOf rejects the
    // stored value, 5 files are kept.
    const QString path = ptt::TransmissionLog::defaultPath();
    // The rotated files kept as the station keeps them; a value it would not read is its fallback.
    const auto keep = form::settings::numberOf(form::settings::kTxLogKeep,
                                               store.GetSetting(QString::fromLatin1(form::settings::kSection),
                                                                form::settings::kTxLogKeep.key(),
                                                                form::settings::kTxLogKeep.fallbackValue()));
    const QStringList lines = platform::RotatingLog::lastLines(path, n, keep ? static_cast<int>(*keep) : 5);
    // An empty log still exits 0, with the note on the error bytes.
    if (lines.isEmpty())
        return {0, {}, ("ostrel: no transmission in " + path + "\n").toUtf8()};
    return {0,
            (QString::fromLatin1(ptt::TransmissionLog::kColumns) + QLatin1Char('\n') +
             lines.join(QLatin1Char('\n')) + QLatin1Char('\n'))
                .toUtf8(),
            {}};
}

} // namespace

CommandResult runCommand(const CommandLine &cmd, const CommandInput &input)
{
    // Parse errors exit 2 and show the usage after the error line.
    if (!cmd.error.isEmpty())
        return {2, {}, ("ostrel: " + cmd.error + "\n" + usage()).toUtf8()};
    if (cmd.is("help"))
        return {0, help().toUtf8(), {}};
    if (cmd.is("version"))
        return {0, QByteArray("ostrel " OSTREL_VERSION "\n"), {}};
    // Seal and open run before any store is opened, so they never touch a settings file.
    if (cmd.is("seal") || cmd.is("open"))
        return cipher(cmd, input);

    platform::SettingsStore store(cmd.settingsFile.isEmpty() ? platform::SettingsStore::defaultFilePath()
                                                             : cmd.settingsFile);
    // checkWords has already proved N positive; without N, 20 lines are shown.
    if (cmd.is("log"))
        return transmissions(store, cmd.command.size() > 1 ? cmd.command[1].toInt() : kLogLines);
    if (cmd.is("config", "list"))
        return list(store);
    if (cmd.is("config", "set-key"))
        return setKey(store, cmd, input);
    // Only get and set remain here, and checkWords has fixed their word counts, so words 2 to 4
    // exist.
    const QString &section = cmd.command[2];
    const QString &name = cmd.command[3];
    if (cmd.is("config", "get")) {
        // An absent key exits 1, while a key stored empty prints an empty line.
        if (!store.hasSetting(section, name))
            return fail(1, QStringLiteral("no value for [%1] %2").arg(section, name));
        return {0, (store.GetSetting(section, name) + QLatin1Char('\n')).toUtf8(), {}};
    }
    return set(store, section, name, cmd.command[4], cmd.force);
}

} // namespace app
