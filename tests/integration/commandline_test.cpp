/*
 * Runs the built ostrel program as a child process, with argument vectors and bounded waits, and
 * checks its output and what it leaves in a settings file. Tests cover the seal and open filters
 * against the openssl command, exit codes 0, 1 and 2 with their exact error lines, and config get,
 * set, list and set-key with their key and value rules. They also cover prompting on a
 * pseudo-terminal, timestamps on log lines, and headless starts. Tests that read or write settings
 * name a file in a temporary directory with --settings and read it back with
 * platform::SettingsStore.
 */
#include "crypto/cipher.h"
#include "ostrelprocess.h"
#include "platform/settingsstore.h"
#include "qtapp.h"
#include "support/require.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// exitCode stays -1 with empty outputs when the child did not start or ran past the timeout, so
// any expected exit code then fails.
struct Result {
    int exitCode = -1;
    QByteArray out, err;
};

// The environment defaults to the test's own, so a variable such as OSTREL_KEY set outside passes
// through unless a test removes or replaces it.
Result run(const QString &program, const QStringList &args, const QByteArray &input,
           const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// Copies the test's environment with OSTREL_KEY set to the given key, which seal and open read.
QProcessEnvironment withKey(const QString &key)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OSTREL_KEY"), key);
    return env;
}

// The ostrel path comes from the build, so the tests run that binary rather than one found on
// PATH.
const QString kOstrel = QStringLiteral(OSTREL_BINARY);
// These are the openssl enc options that match ostrel's sealing, ending at -k. Callers append the
// pass phrase and, to open, -d.
const QStringList kOpenssl{QStringLiteral("enc"),   QStringLiteral("-aes-256-ctr"), QStringLiteral("-pbkdf2"),
                           QStringLiteral("-md"),   QStringLiteral("sha512"),       QStringLiteral("-iter"),
                           QStringLiteral("10000"), QStringLiteral("-a"),           QStringLiteral("-A"),
                           QStringLiteral("-k")};

} // namespace

TEST(CommandLine, SealedTextOpensWithTheOpensslCommandAndTheOtherWayRound)
{
    OSTREL_REQUIRE(!QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty(),
                   "the openssl command is not installed");
    const QString key = QStringLiteral("73 de shack");
    // Inputs are empty text, plain ASCII, and UTF-8 with two- and three-byte characters.
    for (const QByteArray &text :
         {QByteArray(), QByteArray("PTTON"), QByteArray("h\xc3\xa9llo \xe2\x82\xac")}) {
        // seal reads standard input and prints one Base64 line; openssl gets it with the trailing
        // newline removed.
        const Result sealed = run(kOstrel, {QStringLiteral("seal")}, text, withKey(key));
        ASSERT_EQ(sealed.exitCode, 0) << sealed.err.toStdString();
        EXPECT_TRUE(sealed.out.startsWith("U2FsdGVkX1"));
        const Result opened = run(QStringLiteral("openssl"),
                                  kOpenssl + QStringList{key, QStringLiteral("-d")}, sealed.out.trimmed());
        EXPECT_EQ(opened.out, text) << opened.err.toStdString();

        const Result bySsl = run(QStringLiteral("openssl"), kOpenssl + QStringList{key}, text);
        // open prints the opened bytes followed by a newline, hence text + "\n" even for empty
        // input.
        const Result back = run(kOstrel, {QStringLiteral("open")}, bySsl.out, withKey(key));
        EXPECT_EQ(back.exitCode, 0);
        EXPECT_EQ(back.out, text + "\n");
    }
}

TEST(CommandLine, SealAndOpenNeedTheKeyAndOpenRefusesWhatIsNotSealedText)
{
    auto noKey = QProcessEnvironment::systemEnvironment();
    noKey.remove(QStringLiteral("OSTREL_KEY"));
    // Without OSTREL_KEY, seal is a usage error (exit 2) whose message names the variable.
    const Result refused = run(kOstrel, {QStringLiteral("seal")}, "PTTON", noKey);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains("OSTREL_KEY"));
    // Inputs are non-Base64 text, the prefix alone, raw bytes, empty input, and valid Base64
    // without the prefix. Each must give exit 1, nothing on standard output, and the same one-line
    // message.
    for (const QByteArray &junk :
         {QByteArray("not base64 at all"), QByteArray("U2FsdGVkX1+"), QByteArray("\x01\xff"), QByteArray(""),
          QByteArray("UE9UVE9OIGluIGNsZWFy")}) {
        const Result opened = run(kOstrel, {QStringLiteral("open")}, junk, withKey(QStringLiteral("k")));
        EXPECT_EQ(opened.exitCode, 1) << junk.toStdString();
        EXPECT_TRUE(opened.out.isEmpty());
        EXPECT_EQ(opened.err, "ostrel: standard input is not sealed text (Base64 beginning U2FsdGVkX1)\n");
    }

    // Sealed under another key, the text opens to bytes that are no text: said, not printed. Long
    // enough that random bytes never pass for text (six of them do, once in a few hundred runs).
    const Result sealed = run(kOstrel, {QStringLiteral("seal")}, "IF;FB;IF;FB;IF;FB;IF;FB;IF;FB;",
                              withKey(QStringLiteral("73 de shack")));
    ASSERT_EQ(sealed.exitCode, 0);
    // Another key still decrypts to bytes, but open checks them and refuses with exit 1 instead of
    // printing them.
    const Result wrong =
        run(kOstrel, {QStringLiteral("open")}, sealed.out, withKey(QStringLiteral("SwapThis")));
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.out.isEmpty());
    EXPECT_TRUE(wrong.err.contains("does not open to readable text with this key"))
        << wrong.err.toStdString();
    // A sealed text wrapped over lines, as openssl writes it without -A, still opens.
    QByteArray wrapped = sealed.out.trimmed();
    // A newline after the sixteenth character splits the Base64 in two; open must join the lines
    // before decoding.
    wrapped.insert(16, "\n");
    const Result right =
        run(kOstrel, {QStringLiteral("open")}, wrapped, withKey(QStringLiteral("73 de shack")));
    EXPECT_EQ(right.exitCode, 0) << right.err.toStdString();
    EXPECT_EQ(right.out, "IF;FB;IF;FB;IF;FB;IF;FB;IF;FB;\n");
}

TEST(CommandLine, VersionHelpAndEveryMissingOrUnknownArgumentNamed)
{
    // --version prints the program name and the build's version string, nothing more.
    const Result version = run(kOstrel, {QStringLiteral("--version")}, {});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "ostrel " OSTREL_VERSION "\n");

    // XDG_CONFIG_HOME points at a temporary directory, so the help shows a settings path the test
    // can predict.
    QTemporaryDir home;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    const Result help = run(kOstrel, {QStringLiteral("--help")}, {}, env);
    EXPECT_EQ(help.exitCode, 0);
    // The trailing blank in "OSTREL_KEY " requires the name to be followed by a blank, not merely
    // to begin a longer word. The last entry is the default settings file under that directory.
    for (const QByteArray &named :
         {QByteArray("config list"), QByteArray("config set-key"), QByteArray("--version"),
          QByteArray("OSTREL_STORE_KEY"), QByteArray("OSTREL_KEY "), QByteArray("OSTREL_LISTEN_ADDRESS"),
          QByteArray("OSTREL_SERIAL_BY_ID"), (home.path() + QStringLiteral("/Ostrel/Ostrel.conf")).toUtf8()})
        EXPECT_TRUE(help.out.contains(named)) << named.toStdString() << " not in\n" << help.out.toStdString();

    // Each case gives arguments and the start of standard error. Every one must exit 2 and go on
    // to print the usage.
    const struct {
        QStringList args;
        const char *error;
    } cases[] = {
        {{"config", "get", "settings"}, "ostrel: config get: missing KEY\n"},
        {{"config", "get"}, "ostrel: config get: missing SECTION and KEY\n"},
        {{"config", "set", "settings", "mode"}, "ostrel: config set: missing VALUE\n"},
        {{"config", "set", "settings"}, "ostrel: config set: missing KEY and VALUE\n"},
        {{"config"}, "ostrel: config: missing get, set, list or set-key\n"},
        {{"config", "set", "settings", "com", "port", "1"},
         "ostrel: config set settings com port: unexpected argument \"1\" (quote a key or value with blanks: "
         "\"com "
         "port\")\n"},
        {{"config", "list", "all"}, "ostrel: config list: unexpected argument \"all\"\n"},
        {{"open", "file.txt"}, "ostrel: open: unexpected argument \"file.txt\"\n"},
        {{"config", "delete", "settings", "mode"}, "ostrel: unknown command: config delete settings mode\n"},
        {{"--versio"}, "ostrel: unknown command: --versio\n"},
        {{"--settings"}, "ostrel: --settings: missing FILE\n"},
    };
    // The unquoted two-word key arrives as separate arguments, so ostrel reports the extra one and
    // suggests quoting the key.
    for (const auto &c : cases) {
        const Result r = run(kOstrel, c.args, {});
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(c.error)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("usage: ostrel"));
    }
}

TEST(CommandLine, ConfigSetTakesWhatTheMenusTakeAndRefusesTheRestStoringNothing)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Ostrel.conf"));
    // The command stops before KEY and VALUE; each case appends them.
    const QStringList set{QStringLiteral("--settings"), file, QStringLiteral("config"), QStringLiteral("set"),
                          QStringLiteral("settings")};
    // A null refusal means the value must be stored; otherwise it is the text standard error must
    // show after "ostrel: nothing stored: ". The cases build on one another: mode "banana" is
    // refused while mode is absent, then mode 1 is stored, so later refusals must leave earlier
    // values in place.
    const struct {
        const char *key;
        const char *value;
        const char *refusal; // nullptr: stored
    } cases[] = {
        {"mode", "banana", "settings mode must be 0 (Remote Operator) or 1 (Remote Station), not \"banana\""},
        {"mode", "1", nullptr},
        {"netmode", "2", "settings netmode must be 0 (Network Client) or 1 (Network Server), not \"2\""},
        {"netmode", "0", nullptr},
        {"netport", "0", "settings netport must be 1 (TCP Port) or 2 (TCP Port 2)"},
        {"TCP Port", "80", "settings TCP Port must be a whole number from 1025 to 65535, not \"80\""},
        {"TCP Port", "9877.5", "settings TCP Port must be a whole number from 1025 to 65535"},
        {"tcp port", "65535", nullptr},
        {"TCP Port 2", "65536", "settings TCP Port 2 must be a whole number from 1025 to 65535"},
        {"TCP Port 2", "1025", nullptr},
        {"com port", "17", "settings com port must be a whole number from 1 to 16"},
        {"com port", "16", nullptr},
        {"vfoport", "0", "settings vfoport must be a whole number from 1 to 16"},
        {"timeout", "120001", "settings timeout must be a whole number from 0 to 120000"},
        {"timeout", "0", nullptr},
        {"debouncetime", "101", "settings debouncetime must be a whole number from 0 to 100"},
        {"polltime", "499", "settings polltime must be a whole number from 500 to 10000"},
        {"polltime", "10000", nullptr},
        {"rttyoffsetvalue", "-3.1", "settings rttyoffsetvalue must be a number from -3.0 to 3.0"},
        {"rttyoffsetvalue", "abc", "settings rttyoffsetvalue must be a number from -3.0 to 3.0"},
        {"rttyoffsetvalue", "-2.1", nullptr},
        {"FSEnabled", "yes", "settings FSEnabled must be 0 (off) or 1 (on)"},
        {"FSEnabled", "1", nullptr},
        {"DTRPTT", "2", "settings DTRPTT must be 0 (DTR) or 1 (RTS)"},
        {"hbtxint", "99999", "settings hbtxint must be a whole number from 1 to 32767"},
        {"Password", "my key",
         "settings Password holds the link key sealed, not in clear: set it with \"ostrel config "
         "set-key\""},
        {"host", "station.example.net", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        // Fresh stores read the file as it is on disk before and after the run. "<absent>" marks a
        // missing key, so a refusal must leave even absence unchanged.
        const platform::SettingsStore before(file);
        const QString was =
            before.GetSetting(QStringLiteral("settings"), QString::fromLatin1(c.key), "<absent>");
        const Result r = run(kOstrel, set + QStringList{c.key, c.value}, {});
        const platform::SettingsStore after(file);
        const QString now =
            after.GetSetting(QStringLiteral("settings"), QString::fromLatin1(c.key), "<absent>");
        if (!c.refusal) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_EQ(now, QString::fromLatin1(c.value));
            continue;
        }
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.startsWith("ostrel: nothing stored: " + QByteArray(c.refusal)))
            << r.err.toStdString();
        EXPECT_EQ(now, was);
    }
    // Other sections and keys take any text.
    EXPECT_EQ(
        run(kOstrel, {"--settings", file, "config", "set", "ports", "COM16", "/dev/whatever"}, {}).exitCode,
        0);
    EXPECT_EQ(run(kOstrel, {"--settings", file, "config", "set", "Mumble", "Port", "x"}, {}).exitCode, 0);

    const Result listed = run(
        kOstrel, {QStringLiteral("--settings"), file, QStringLiteral("config"), QStringLiteral("list")}, {});
    EXPECT_EQ(listed.exitCode, 0);
    // The listing starts with a comment line naming the file. mode was the first key stored in
    // [settings], so it leads that section.
    EXPECT_TRUE(listed.out.startsWith(("# " + file + "\n[settings]\nmode = 1\n").toUtf8()))
        << listed.out.toStdString();
    // The key keeps the spelling it was stored with, "tcp port", and each other section lists its
    // own entry.
    for (const char *line :
         {"tcp port = 65535\n", "[ports]\nCOM16 = /dev/whatever\n", "[Mumble]\nPort = x\n"})
        EXPECT_TRUE(listed.out.contains(line)) << line;
}

TEST(CommandLine, SetKeyStoresTheLinkKeySealedAsTheProgramReadsIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Ostrel.conf"));
    const QStringList setKey{QStringLiteral("--settings"), file, QStringLiteral("config"),
                             QStringLiteral("set-key")};
    const QStringList get{QStringLiteral("--settings"), file,
                          QStringLiteral("config"),     QStringLiteral("get"),
                          QStringLiteral("settings"),   QStringLiteral("Password")};
    // OSTREL_STORE_KEY gives the phrase set-key seals the link key under.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OSTREL_STORE_KEY"), QStringLiteral("store phrase"));

    // Inputs are empty, a bare newline, a refused sample key, and two lines. Each exits 1 and
    // stores nothing, so Password stays absent and the get below exits 1.
    for (const QByteArray &bad :
         {QByteArray(""), QByteArray("\n"), QByteArray("SwapThis\n"), QByteArray("two\nlines\n")}) {
        const Result r = run(kOstrel, setKey, bad, env);
        EXPECT_EQ(r.exitCode, 1) << bad.toStdString();
        EXPECT_TRUE(r.err.contains("nothing stored") || r.err.contains("choose your own"))
            << r.err.toStdString();
    }
    EXPECT_EQ(run(kOstrel, get, {}).exitCode, 1);

    // Only the line end is dropped: the non-ASCII letter and the trailing blank stay part of the
    // key.
    const Result stored = run(kOstrel, setKey,
                              "73 de sh\xc3\xa4"
                              "ck \n",
                              env);
    ASSERT_EQ(stored.exitCode, 0) << stored.err.toStdString();
    const Result sealed = run(kOstrel, get, {});
    EXPECT_TRUE(sealed.out.startsWith("U2FsdGVkX1"));
    // Sealed under the store pass phrase, as the program stores it; blanks are the key's own.
    const Result opened =
        run(kOstrel, {QStringLiteral("open")}, sealed.out, withKey(QStringLiteral("store phrase")));
    EXPECT_EQ(opened.out, "73 de sh\xc3\xa4"
                          "ck \n");
}

TEST(CommandLine, SetKeyRefusesAWeakKeyForTheAuthenticatedLinkOnlyAndGeneratesOne)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Ostrel.conf"));
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OSTREL_STORE_KEY"), QStringLiteral("store phrase"));
    const QStringList config{QStringLiteral("--settings"), file, QStringLiteral("config")};
    // Reads the stored Password and opens it with the store phrase. Before any key is stored, get
    // prints nothing and there is nothing to open.
    auto stored = [&] {
        const Result r = run(kOstrel, config + QStringList{"get", "settings", "Password"}, {});
        return crypto::OpenSealedText(QString::fromLatin1(r.out.trimmed()), QStringLiteral("store phrase"));
    };

    // Each row sets securelink, offers a key on standard input, and gives the exit code and a
    // fragment standard error must hold. With securelink 1 weak keys are refused; with 0 they are
    // stored with a warning.
    struct Case {
        const char *securelink;
        QByteArray key;
        int exitCode;
        const char *says; // in standard error
    } cases[] = {
        {"1", "abc", 1, "refused for the authenticated link (securelink 1): it is shorter than 16"},
        {"1", "aaaaaaaaaaaaaaaaaaaa", 1, "one character repeated"},
        {"1", "mountaineering2024", 1, "one word"},
        {"1", "a long phrase of several words", 0, ""},
        {"0", "abc", 0, "warning: the key is weak (it is shorter than 16 characters)"},
        {"0", "mountaineering2024", 0, "warning: the key is weak"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(
            run(kOstrel, config + QStringList{"set", "settings", "securelink", c.securelink}, {}).exitCode,
            0);
        const QString before = stored();
        const Result r = run(kOstrel, config + QStringList{"set-key"}, c.key + "\n", env);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.key.toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << c.key.toStdString() << ": " << r.err.toStdString();
        // An accepted key replaces the stored one. On refusal the earlier value stays; for
        // example, "abc" under securelink 1 leaves what was there before.
        EXPECT_EQ(stored(), c.exitCode == 0 ? QString::fromUtf8(c.key) : before) << c.key.toStdString();
    }

    // A random key: printed once on standard output, stored sealed, new each time.
    QStringList made;
    for (int i = 0; i < 2; ++i) {
        const Result r = run(kOstrel, config + QStringList{"set-key", "--generate"}, {}, env);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // chopped(1) drops the newline printed after the key.
        const QString key = QString::fromLatin1(r.out).chopped(1);
        // The key is seven groups of four characters joined by hyphens, drawn from the digits 2 to
        // 9 and lowercase letters other than l and o.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^([2-9a-km-np-z]{4}-){6}[2-9a-km-np-z]{4}$"))
                        .match(key)
                        .hasMatch())
            << r.out.toStdString();
        EXPECT_TRUE(r.err.contains("set the same at the other end")) << r.err.toStdString();
        EXPECT_EQ(stored(), key);
        made << key;
    }
    // Two generated keys must differ.
    EXPECT_NE(made[0], made[1]);
    // Both into one pipe, as `2>&1 | tee` makes it: the key stands above the note that says so.
    {
        QProcess p;
        p.setProcessEnvironment(env);
        // Merging the channels interleaves both streams as a shared pipe would. The key must come
        // first, and the note saying it was shown must come second.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(kOstrel, config + QStringList{"set-key", "--generate"});
        ASSERT_TRUE(p.waitForFinished(20000));
        const QList<QByteArray> lines = p.readAll().split('\n');
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(QString::fromLatin1(lines[0]), stored());
        EXPECT_TRUE(lines[1].contains("shown above")) << lines[1].toStdString();
    }
    // An extra argument and an unknown option are both usage errors.
    EXPECT_EQ(run(kOstrel, config + QStringList{"set-key", "--generate", "x"}, {}).exitCode, 2);
    EXPECT_EQ(run(kOstrel, config + QStringList{"set-key", "--random"}, {}).exitCode, 2);
}

TEST(CommandLine, ASecretIsNeverTakenFromTheCommandLine)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Ostrel.conf"));
    const QStringList config{QStringLiteral("--settings"), file, QStringLiteral("config")};
    // The value offered is already sealed text, so refusal must not depend on whether the value
    // looks like clear text.
    const QString sealed =
        crypto::SealText(QStringLiteral("a long phrase of several words"), QStringLiteral("x"));
    struct Case {
        const char *section, *key, *pointsTo;
    } cases[] = {{"settings", "Password", "ostrel config set-key"},
                 {"SETTINGS", "password", "ostrel config set-key"},
                 {"mumble", "Password", "Mumble window"},
                 {"Mumble", "PASSWORD", "Mumble window"}};
    // Password under settings or Mumble is refused in any letter case, and the message points to
    // set-key or the Mumble window. The get afterwards exits 1 because nothing was stored.
    for (const auto &c : cases) {
        const Result r = run(kOstrel, config + QStringList{"set", c.section, c.key, sealed}, {});
        EXPECT_EQ(r.exitCode, 1) << c.section << " " << c.key;
        EXPECT_TRUE(r.err.contains("nothing stored") && r.err.contains(c.pointsTo)) << r.err.toStdString();
        EXPECT_EQ(run(kOstrel, config + QStringList{"get", c.section, c.key}, {}).exitCode, 1);
    }
}

#ifdef TIOCSCTTY
TEST(CommandLine, SetKeyOnATerminalAsksTwiceWithoutEcho)
{
    // The child reads the slave side as standard input, so it sees a terminal and prompts, while
    // the test types on the master.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const QString slave = QString::fromLocal8Bit(ptsname(master));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Ostrel.conf"));

    auto typeTwice = [&](const QByteArray &first, const QByteArray &second) {
        QProcess p;
        p.setStandardInputFile(slave);
        p.start(kOstrel,
                {QStringLiteral("--settings"), file, QStringLiteral("config"), QStringLiteral("set-key")});
        EXPECT_TRUE(p.waitForStarted(5000));
        QByteArray err;
        // Waits up to ten seconds, in 100 ms steps, for the first prompt on standard error, so the
        // typed line arrives only after the program asks for it.
        for (int i = 0; i < 100 && !err.contains("Link key: "); ++i) {
            p.waitForReadyRead(100);
            err += p.readAllStandardError();
        }
        EXPECT_EQ(::write(master, first.constData(), static_cast<size_t>(first.size())), first.size());
        for (int i = 0; i < 100 && !err.contains("The same key again: "); ++i) {
            p.waitForReadyRead(100);
            err += p.readAllStandardError();
        }
        EXPECT_EQ(::write(master, second.constData(), static_cast<size_t>(second.size())), second.size());
        EXPECT_TRUE(p.waitForFinished(10000));
        err += p.readAllStandardError();
        // What the terminal showed: the line ends, never the key.
        QByteArray shown;
        // After the child exits, whatever the terminal echoed is drained from the master with
        // short polls; no key text may appear in it.
        pollfd pfd{master, POLLIN, 0};
        char buf[256];
        while (::poll(&pfd, 1, 200) > 0) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            shown.append(buf, static_cast<int>(n));
        }
        EXPECT_FALSE(shown.contains("hunter")) << shown.toStdString();
        return std::make_pair(p.exitCode(), err);
    };

    // Two different lines give exit 1, and no Password is written.
    const auto [differ, differErr] = typeTwice("hunter2\n", "hunter3\n");
    EXPECT_EQ(differ, 1);
    EXPECT_TRUE(differErr.contains("the two keys typed differ: nothing stored")) << differErr.toStdString();
    EXPECT_FALSE(platform::SettingsStore(file).hasSetting("settings", "Password"));

    const auto [same, sameErr] = typeTwice("hunter2\n", "hunter2\n");
    EXPECT_EQ(same, 0) << sameErr.toStdString();
    // No store key is added to this child's environment, and the stored value is expected to open
    // with the fixed phrase given here.
    EXPECT_EQ(crypto::OpenSealedText(platform::SettingsStore(file).GetSetting("settings", "Password"),
                                     QStringLiteral("Z5 Lumber Gatehouse")),
              QStringLiteral("hunter2"));
    ::close(master);
}

// A person reading a terminal sees when each line came; a pipe (the journal, the tests) gets the lines bare.
TEST(CommandLine, LogLinesCarryATimeOnATerminalOnly)
{
    ensureQtApp();
    // The master is non-blocking, so a read after poll never stalls the loop.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    QTemporaryDir dir;
    QProcess p;
    // Standard error goes to the terminal slave, so the child writes its log to a terminal.
    p.setStandardErrorFile(QString::fromLocal8Bit(ptsname(master)));
    p.start(kOstrel, {QStringLiteral("--settings"), dir.filePath(QStringLiteral("Ostrel.conf"))});
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray shown;
    pollfd pfd{master, POLLIN, 0};
    char buf[512];
    for (int i = 0; i < 100 && !shown.contains("ostrel.start: "); ++i)
        if (::poll(&pfd, 1, 100) > 0)
            if (const ssize_t n = ::read(master, buf, sizeof buf); n > 0)
                shown.append(buf, static_cast<int>(n));
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    p.waitForFinished(10000);
    ::close(master);
    // A match needs a date and a time to the millisecond before the log line. MultilineOption lets
    // ^ match at the start of any line.
    static const QRegularExpression timed(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ostrel\\.start: ostrel "),
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(timed.match(QString::fromUtf8(shown)).hasMatch()) << shown.toStdString();

    // Through a pipe, the start line must begin at the line start with no time in front.
    fakes::OstrelProcess piped(dir.filePath(QStringLiteral("piped.conf")));
    ASSERT_GE(piped.waitFor(QStringLiteral("ostrel.status: winsock closed")), 0) << piped.log();
    EXPECT_FALSE(piped.lines().filter(QRegularExpression(QStringLiteral("^ostrel\\.start: "))).isEmpty());
}
#endif

TEST(CommandLine, ConfigReadsAndWritesTheChosenSettingsFile)
{
    QTemporaryDir dir;
    // The sub directory does not exist yet; set has to create it.
    const QString file = dir.filePath(QStringLiteral("sub/Ostrel.conf"));
    const QStringList at{QStringLiteral("--settings"), file, QStringLiteral("config")};
    EXPECT_EQ(run(kOstrel, at + QStringList{"set", "ports", "COM3", "/dev/serial/by-id/usb-x"}, {}).exitCode,
              0);
    EXPECT_EQ(run(kOstrel, at + QStringList{"set", "settings", "TCP Port", "9999"}, {}).exitCode, 0);
    // Section and key match regardless of letter case: "Settings" and "tcp port" find what was
    // stored as settings and "TCP Port".
    const Result got = run(kOstrel, at + QStringList{"get", "Settings", "tcp port"}, {});
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.out, "9999\n");
    // Read directly, "com3" finds the COM3 entry too.
    EXPECT_EQ(platform::SettingsStore(file).GetSetting("ports", "com3"),
              QStringLiteral("/dev/serial/by-id/usb-x"));
    // A missing key gives exit 1 with nothing printed.
    const Result missing = run(kOstrel, at + QStringList{"get", "settings", "host"}, {});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.out.isEmpty());
    // get without a section or key is a usage error even without --settings.
    EXPECT_EQ(run(kOstrel, {QStringLiteral("config"), QStringLiteral("get")}, {}).exitCode, 2);
}

TEST(CommandLine, AHeadlessStartWritesTheDefaultsAndSigtermSavesThePosition)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Ostrel.conf"));
    auto env = QProcessEnvironment::systemEnvironment();
    // Removing the display variables makes ostrel start with no display.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The window position is stored beforehand; the SIGTERM shutdown must keep these values.
    platform::SettingsStore(file).SaveSetting("settings", "FormLeft", "1500");
    platform::SettingsStore(file).SaveSetting("settings", "FormTop", "750");

    QProcess p;
    p.setProcessEnvironment(env);
    p.start(kOstrel, {QStringLiteral("--settings"), file});
    QByteArray err;
    // Waits up to twenty seconds for the status line that follows start-up.
    for (int i = 0; i < 200 && !err.contains("ostrel.status: winsock closed"); ++i) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("ostrel.status: winsock closed")) << err.toStdString();
    EXPECT_TRUE(err.contains("ostrel.message: Setup Needed: Please select an operator mode first"));
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    // A normal exit with code 0 after SIGTERM shows the program handles the signal itself rather
    // than being killed by it.
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);

    const platform::SettingsStore stored(file);
    EXPECT_EQ(stored.GetSetting("settings", "FormLeft"), QStringLiteral("1500"));
    EXPECT_EQ(stored.GetSetting("settings", "FormTop"), QStringLiteral("750"));
    // Defaults such as hbtxint 5000 are written, but mode stays unset because setup is still
    // needed.
    EXPECT_EQ(stored.GetSetting("settings", "hbtxint"), QStringLiteral("5000"));
    EXPECT_FALSE(stored.hasSetting("settings", "mode"));
}

TEST(CommandLine, AHeadlessStartNamesItsSettingsAndAnswersSetupNeededWithTheCommandToRun)
{
    ensureQtApp();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("station.conf"));
    // With nothing configured, the start line names the settings file, reports mode and netmode
    // unset, and gives TCP port 9877.
    const QString first =
        QStringLiteral("ostrel.start: ostrel " OSTREL_VERSION ", settings %1: mode not set, "
                       "netmode not set, TCP port 9877")
            .arg(file);
    QString stationLine;
    {
        fakes::OstrelProcess start(file);
        ASSERT_GE(start.waitFor(QStringLiteral("ostrel.status: winsock closed")), 0) << start.log();
        const QStringList &lines = start.lines();
        // Exactly one start line, with exactly this text.
        EXPECT_EQ(lines.filter(QStringLiteral("ostrel.start: ")), QStringList{first});
        const int mode = static_cast<int>(
            lines.indexOf(QStringLiteral("ostrel.message: Setup Needed: Please select an operator mode "
                                         "first, Remote Operator or Remote Station.")));
        ASSERT_GE(mode, 0) << start.log();
        // Not on PATH here: the hints name the program as it was started, so that they run as they are.
        const QString command = kOstrel + QStringLiteral(" --settings %1 config set settings ").arg(file);
        // Each Setup Needed message is followed by two lines, one per choice, each ending in a
        // full command.
        EXPECT_EQ(lines.mid(mode + 1, 2),
                  (QStringList{"ostrel.setup: Remote Operator: " + command + "mode 0",
                               "ostrel.setup: Remote Station: " + command + "mode 1"}));
        const int netmode = static_cast<int>(
            lines.indexOf(QStringLiteral("ostrel.message: Setup Needed: Please select a network mode first, "
                                         "Network Client or Network Server.")));
        ASSERT_GE(netmode, 0);
        EXPECT_EQ(lines.mid(netmode + 1, 2),
                  (QStringList{"ostrel.setup: Network Client (connects to host): " + command + "netmode 0",
                               "ostrel.setup: Network Server (listens): " + command + "netmode 1"}));
        // Keeps the Remote Station hint. section(": ", 2) drops "ostrel.setup" and "Remote
        // Station", leaving only the command.
        stationLine = lines.value(mode + 2).section(QStringLiteral(": "), 2);
        // The key every copy has is a risk, said on the status line and why in the log.
        EXPECT_GE(start.waitFor(QStringLiteral("ostrel.status: RISK: the link key is the built-in default")),
                  0);
        EXPECT_GE(start.waitLine([](const QString &l) {
            return l.startsWith(QLatin1String("ostrel.key: RISK: the link key is the built-in default")) &&
                   l.endsWith(QLatin1String("ostrel config set-key"));
        }),
                  0);
    }

    // The lines the log gave, run as they are, answer it.
    QStringList words = stationLine.split(QLatin1Char(' '));
    // The first word is the program path as started, so the hint runs unchanged.
    ASSERT_EQ(words.value(0), kOstrel);
    EXPECT_EQ(run(kOstrel, words.mid(1), {}).exitCode, 0);
    EXPECT_EQ(run(kOstrel, {"--settings", file, "config", "set", "settings", "netmode", "1"}, {}).exitCode,
              0);
    // netport 2 selects TCP Port 2, so the next start reports port 9999 instead of 9877.
    EXPECT_EQ(run(kOstrel, {"--settings", file, "config", "set", "settings", "netport", "2"}, {}).exitCode,
              0);
    EXPECT_EQ(
        run(kOstrel, {"--settings", file, "config", "set", "settings", "TCP Port 2", "9999"}, {}).exitCode,
        0);
    // The key comes from a pipe, and securelink was never set in this file, so the 11-character
    // key is accepted.
    EXPECT_EQ(run(kOstrel, {"--settings", file, "config", "set-key"}, "73 de shack\n").exitCode, 0);

    fakes::OstrelProcess again(file);
    ASSERT_GE(again.waitFor(QStringLiteral("ostrel.status: winsock closed")), 0) << again.log();
    // settle gives later lines time to appear before they are counted.
    fakes::settle(300);
    EXPECT_EQ(again.lines().filter(QStringLiteral("ostrel.start: ")),
              QStringList{QStringLiteral("ostrel.start: ostrel " OSTREL_VERSION
                                         ", settings %1: Remote Station (mode 1), "
                                         "Network Server (netmode 1), TCP port 9999")
                              .arg(file)});
    // No Setup Needed or RISK line may remain once mode, netmode and the key are all set.
    EXPECT_EQ(again.count([](const QString &l) {
        return l.contains(QLatin1String("Setup Needed")) || l.contains(QLatin1String("RISK"));
    }),
              0)
        << again.log();
}

TEST(CommandLine, SetRefusesAKeyNothingReadsNamingTheNearestUnlessForced)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Ostrel.conf"));
    const QStringList at{QStringLiteral("--settings"), file, QStringLiteral("config")};

    // A key nothing reads is refused, and the message names the nearest known key with its
    // section.
    const Result typo = run(kOstrel, at + QStringList{"set", "settings", "securelnk", "1"}, {});
    EXPECT_EQ(typo.exitCode, 1);
    EXPECT_TRUE(typo.err.startsWith("ostrel: nothing stored: ")) << typo.err.toStdString();
    EXPECT_TRUE(typo.err.contains("[settings] securelink")) << typo.err.toStdString();
    EXPECT_NE(run(kOstrel, at + QStringList{"get", "settings", "securelnk"}, {}).exitCode, 0);

    // --force stores the unknown key anyway.
    const Result forced = run(kOstrel, at + QStringList{"set", "--force", "settings", "securelnk", "1"}, {});
    EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    EXPECT_EQ(run(kOstrel, at + QStringList{"get", "settings", "securelnk"}, {}).out, QByteArray("1\n"));
    // The value rules still hold for a forced known key; --force goes with config set only.
    EXPECT_EQ(run(kOstrel, at + QStringList{"set", "--force", "settings", "mode", "7"}, {}).exitCode, 1);
    EXPECT_EQ(run(kOstrel, at + QStringList{"get", "--force", "settings", "mode"}, {}).exitCode, 2);
}
