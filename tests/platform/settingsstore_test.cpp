/*
 * Checks SettingsStore, a section and key store kept in one text file, together with the
 * platform::ini parse and serialize functions that turn that text into sections and back. Most
 * tests use a fixture that puts the file one folder deep in a temporary directory, plus helpers
 * that read and write raw bytes and wrap string conversion. RAII guards swap an environment
 * variable or the Qt message handler for one scope and restore it afterwards. Several tests fork:
 * the child holds a QLockFile on the settings path plus ".lock", or runs a store against a pipe,
 * while the parent reaps it under a time limit so a hang fails instead of stalling the run.
 * Messages are filtered by the store's logging category, so the tests check both what reaches the
 * disk and how often the store warns.
 */
#include "platform/settingsstore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::SettingsStore;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one; tests that care check existence separately.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncate makes the new bytes replace any longer earlier content, which the damaged-file loop
    // relies on when it rewrites one path for each case.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Builds the array from the literal's length minus its terminating NUL, so NUL bytes inside the
// literal are kept: raw("a\0b") has N = 4 and yields three bytes, where the plain const char*
// constructor would stop after "a".
template <size_t N> QByteArray raw(const char (&bytes)[N])
{
    return QByteArray(bytes, qsizetype(N - 1));
}

// Decodes as UTF-8, so the non-ASCII literals in the tests arrive as the intended characters.
QString q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Reads as UTF-8 text so a failing comparison shows the value.
std::string get(const SettingsStore &store, const char *section, const char *key,
                const char *defaultValue = "")
{
    // The default is empty unless given, so an absent key and an empty value read the same here;
    // tests that must tell them apart use hasSetting or a distinct default such as "<default>".
    return store.GetSetting(q(section), q(key), q(defaultValue)).toStdString();
}

void save(SettingsStore &store, const char *section, const char *key, const char *value)
{
    store.SaveSetting(q(section), q(key), q(value));
}

// Sets an environment variable for one test and puts the old value back.
class EnvVar {
public:
    // Records whether the variable existed before setting it, because an absent variable and one
    // set to empty must be restored differently.
    EnvVar(const char *name, const QByteArray &value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvVar()
    {
        // A variable that was absent before is removed again rather than left set to an empty
        // value.
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_old;
};

// Counts the store's warnings while alive.
class WarningCounter {
public:
    // The count and the previous handler are static because qInstallMessageHandler takes a plain
    // function pointer; the count is reset here, so only one counter may be alive at a time.
    WarningCounter()
    {
        s_count = 0;
        s_previous = qInstallMessageHandler(&handler);
    }
    // Reinstalls whatever handler was active before, so messages after the scope go where they
    // went before.
    ~WarningCounter() { qInstallMessageHandler(s_previous); }
    int count() const { return s_count; }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &)
    {
        // Only warnings in the store's own logging category count; other levels and categories are
        // dropped, and no message is passed on to the previous handler.
        if (type == QtWarningMsg && context.category &&
            QLatin1String(context.category) == QLatin1String("ostrel.settings"))
            ++s_count;
    }
    static inline int s_count = 0;
    static inline QtMessageHandler s_previous = nullptr;
};

// Waits for a forked child, killing it if it has not ended in time; true when it exited 0.
bool waitChild(pid_t pid, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    int status = 0;
    // Polls with WNOHANG every 10 ms rather than blocking, so the elapsed time can be checked
    // between polls.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (t.elapsed() > timeoutMs) {
            // SIGKILL followed by a blocking waitpid reaps the child so no zombie remains, and a
            // child that ran out of time counts as failed whatever it would have returned.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        usleep(10000);
    }
    // True only for a normal exit with status 0; a child ended by a signal gives false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SettingsStoreFile : public ::testing::Test {
protected:
    // Stops the test early when the temporary directory could not be made, since every path below
    // lives in it.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // The file sits one folder below the temporary directory, so tests can check that the folder
    // appears only when a save creates it.
    QString path() const { return m_dir.filePath(QStringLiteral("Ostrel/Ostrel.conf")); }
    QString text() const { return QString::fromUtf8(readBytes(path())); }

    // Removed together with its contents when the fixture is destroyed after each test.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SettingsStoreFile, NamesMatchWithoutCaseAndKeepTheirFirstSpelling)
{
    SettingsStore store(path());
    save(store, "settings", "TCP Port", "9877");
    save(store, "mumble", "Server", "host.example");
    // A non-ASCII name checks that case-insensitive matching also covers letters beyond ASCII.
    save(store, "settings", "Ärger", "1");

    EXPECT_EQ(get(store, "settings", "TCP port"), "9877");
    EXPECT_EQ(get(store, "Mumble", "server"), "host.example");
    EXPECT_EQ(get(store, "SETTINGS", "äRGER"), "1");
    EXPECT_TRUE(store.hasSetting(q("MUMBLE"), q("SERVER")));

    // Writing under another spelling replaces the value and keeps the first spelling.
    save(store, "Mumble", "SERVER", "other");
    save(store, "Settings", "tcp PORT", "1234");
    EXPECT_EQ(get(store, "mumble", "Server"), "other");
    // The expected text shows sections in the order they were first saved, keys in insertion
    // order, a blank line between sections, and the first spellings kept even though the last
    // writes used other ones.
    EXPECT_EQ(text().toStdString(), "[settings]\nTCP Port=1234\nÄrger=1\n\n[mumble]\nServer=other\n");

    // A new store reads the file back, so case-insensitive matching must also hold for names
    // parsed from disk.
    SettingsStore reopened(path());
    EXPECT_EQ(get(reopened, "Mumble", "Server"), "other");
    EXPECT_EQ(get(reopened, "settings", "TCP port"), "1234");
}

TEST_F(SettingsStoreFile, AbsentKeysYieldTheDefaultAndReadingLeavesTheFileAlone)
{
    {
        // Reading, asking for a default and hasSetting must leave the disk untouched, including
        // when this store is destroyed at the end of the block.
        SettingsStore empty(path());
        EXPECT_EQ(get(empty, "settings", "polltime", "1000"), "1000");
        // With no default given, the result equals an empty QString.
        EXPECT_EQ(empty.GetSetting(q("settings"), q("host")), QString());
        EXPECT_FALSE(empty.hasSetting(q("settings"), q("host")));
    }
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(q("Ostrel")))) << "reading created the folder";

    QDir().mkpath(QFileInfo(path()).absolutePath());
    // A comment line, plus a key with blanks around the name and the equals sign; it reads as poll
    // with the value 0.
    const QByteArray original = "; kept\n[settings]\nmode=1\n  Poll = 0  \n";
    writeBytes(path(), original);
    SettingsStore store(path());
    EXPECT_EQ(get(store, "settings", "poll"), "0");
    EXPECT_EQ(get(store, "settings", "timeout", "30000"), "30000");
    // An unknown section also yields the default.
    EXPECT_EQ(get(store, "Sonobus", "mode", "d"), "d");
    // Saving a value the file already holds has nothing to write.
    save(store, "SETTINGS", "MODE", "1");
    EXPECT_EQ(readBytes(path()), original);
    // No lock file is left beside the settings file either.
    EXPECT_FALSE(QFileInfo::exists(path() + q(".lock")));
}

TEST_F(SettingsStoreFile, EverySaveIsOnDiskAtOnceAndSurvivesANewStore)
{
    SettingsStore store(path());
    save(store, "settings", "hbmsg", "<:HB:>");
    ASSERT_TRUE(QFileInfo::exists(path())) << "the folder and the file are created on the first save";
    // The exact text of a one-key file: header, key=value and a closing newline, with the value
    // written as it is.
    EXPECT_EQ(text().toStdString(), "[settings]\nhbmsg=<:HB:>\n");
    save(store, "settings", "polltime", "500");
    save(store, "settings", "host", "");

    SettingsStore reopened(path());
    EXPECT_EQ(get(reopened, "settings", "hbmsg"), "<:HB:>");
    EXPECT_EQ(get(reopened, "settings", "polltime"), "500");
    // An empty value is a value, not an absent key.
    EXPECT_TRUE(reopened.hasSetting(q("settings"), q("host")));
    EXPECT_EQ(get(reopened, "settings", "host", "d"), "");
    // Each save releases its lock, so no lock file remains afterwards.
    EXPECT_FALSE(QFileInfo::exists(path() + q(".lock")));
}

TEST_F(SettingsStoreFile, StoresOnOneFileKeepEachOthersKeys)
{
    // Two stores on one path save in turn; each save has to keep the keys the other store wrote
    // since it was made, or FSEnabled or Port would be lost.
    SettingsStore gui(path());
    SettingsStore tool(path());
    save(gui, "settings", "mode", "1");
    save(tool, "settings", "FSEnabled", "1");
    save(gui, "Mumble", "Port", "64738");
    // Mode differs from the existing key mode only in case, so it replaces that value while the
    // file keeps the spelling mode.
    save(tool, "settings", "Mode", "0");

    SettingsStore after(path());
    EXPECT_EQ(get(after, "settings", "FSEnabled"), "1");
    EXPECT_EQ(get(after, "Mumble", "Port"), "64738");
    EXPECT_EQ(get(after, "settings", "mode"), "0");
    EXPECT_TRUE(text().contains(q("\nmode=0\n"))) << "first spelling kept across stores";
}

TEST_F(SettingsStoreFile, TwoProcessesSavingAtOnceLoseNothing)
{
    constexpr int kKeys = 40;
    // On a loaded machine (a sanitizer build beside other tests) one save can hold the lock for
    // more than the default wait; giving up is another test's subject, here nothing may.
    constexpr int kPatientLockWaitMs = 30000;
    SettingsStore first(path());
    save(first, "settings", "start", "1");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // After fork both processes run the same loop, each with its own key prefix, so 80 keys in all
    // compete for the file.
    const QString who = child == 0 ? q("child") : q("parent");
    for (int i = 0; i < kKeys; ++i) {
        // A fresh store is built for each key, with the long lock wait passed as the second
        // constructor argument.
        SettingsStore s(path(), kPatientLockWaitMs);
        s.SaveSetting(q("settings"), who + QString::number(i), QString::number(i));
    }
    // _exit ends the child without running static destructors or the rest of the test program,
    // which belong to the parent alone.
    if (child == 0)
        _exit(0);
    // Gives the child up to a minute before killing it.
    ASSERT_TRUE(waitChild(child, 60000));

    SettingsStore after(path());
    // Every key from both processes and the one saved before the fork must be present; a lost
    // update fails here.
    for (int i = 0; i < kKeys; ++i) {
        EXPECT_EQ(get(after, "settings", qPrintable(QStringLiteral("child%1").arg(i))), std::to_string(i));
        EXPECT_EQ(get(after, "settings", qPrintable(QStringLiteral("parent%1").arg(i))), std::to_string(i));
    }
    EXPECT_EQ(get(after, "settings", "start"), "1");
}

TEST_F(SettingsStoreFile, ALockLeftByADeadProcessDoesNotBlockSaving)
{
    // The lock file sits beside the settings file, so the folder must exist before the child can
    // create the lock there.
    QDir().mkpath(QFileInfo(path()).absolutePath());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // QLockFile records the holder's process id in the lock file, which lets a later locker
        // see that the holder is gone.
        QLockFile lock(path() + q(".lock"));
        _exit(lock.tryLock(1000) ? 0 : 1); // dies holding the lock
    }
    // The child exits 0 only if it took the lock, and _exit skipped the lock's destructor, so the
    // lock file outlives the process.
    ASSERT_TRUE(waitChild(child, 10000));
    ASSERT_TRUE(QFileInfo::exists(path() + q(".lock")));

    QElapsedTimer t;
    t.start();
    SettingsStore store(path());
    save(store, "settings", "mode", "1");
    // The time limit is far below any lock wait, so the leftover lock has to be taken over rather
    // than waited out.
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_EQ(get(SettingsStore(path()), "settings", "mode"), "1");
}

TEST_F(SettingsStoreFile, ALockHeldTooLongGivesUpWithoutWritingOrHanging)
{
    constexpr int kLockWaitMs = 150;
    // The second constructor argument is the lock wait, here 150 ms, so the test can time it.
    SettingsStore store(path(), kLockWaitMs);
    save(store, "settings", "mode", "0");
    // The file as the first save left it, compared after the blocked save.
    const QByteArray before = readBytes(path());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child exits 1 if it cannot take the lock; otherwise it holds the lock for four seconds,
    // far past the store's wait.
    if (child == 0) {
        QLockFile lock(path() + q(".lock"));
        if (!lock.tryLock(1000))
            _exit(1);
        usleep(4000000);
        _exit(0);
    }
    QElapsedTimer t;
    t.start();
    // Waits up to two seconds for the child's lock file to appear, so the save below meets a held
    // lock instead of racing the child.
    while (!QFileInfo::exists(path() + q(".lock")) && t.elapsed() < 2000)
        usleep(5000);

    // Counting starts only now, so the earlier save cannot add to the count.
    WarningCounter warnings;
    t.restart();
    save(store, "settings", "mode", "1");
    // The save must wait out the whole lock wait and return within 1.5 s after it, so it neither
    // gives up early nor hangs.
    EXPECT_GE(t.elapsed(), kLockWaitMs) << "gave up before its time";
    EXPECT_LT(t.elapsed(), kLockWaitMs + 1500);
    EXPECT_EQ(readBytes(path()), before);
    EXPECT_EQ(get(store, "settings", "mode"), "1") << "the program still sees what it saved";
    // Exactly one warning for the write that did not happen.
    EXPECT_EQ(warnings.count(), 1);
    // The child is still asleep; it is killed and reaped here without checking its exit status.
    kill(child, SIGKILL);
    waitChild(child, 5000);
}

TEST(SettingsStoreText, EveryValueReadsBackAsSaved)
{
    // Values chosen to clash with the syntax: separators, comment and header marks, quotes at
    // every position, backslash sequences that look like escapes, line breaks, blanks at either
    // end, control and invisible characters, a NUL, a lone surrogate, a byte-order mark and a
    // 5000-character value.
    const QString values[] = {
        QString(),
        q("C:\\Program Files\\Mumble\\client\\mumble.exe"),
        q("/usr/bin/mumble"),
        q("\\\\server\\share\\"),
        q("C:\\new\\table"), // backslash-n must not turn into a line break
        q("a=b=c"),
        q("; not a comment"),
        q("# not a comment"),
        q("[x]"),
        q("<:HB:>"),
        q("Remote%20Audio"),
        q("U2FsdGVkX1+abc/def=="),
        q("äöü ß 日本語 😀"),
        q("\"quoted\""),
        q("\"half"),
        q("in \"the\" middle"),
        q("ends with \""),
        q("\""),
        q("\"\\n\""),
        q("two\nlines"),
        q("crlf\r\n"),
        q("\n"),
        q("tab\there"),
        q("  leading"),
        q("trailing  "),
        q(" "),
        q(" C:\\new "),
        q("bell\a and esc\x1b"),
        QChar(0x00a0) + q("nbsp"),
        q("line") + QChar(0x2028) + q("sep"),
        q("nul") + QChar(0) + q("inside"),
        q("lone ") + QChar(0xd800) + q(" surrogate"),
        QChar(0xfeff) + q("bom first"),
        q("\\u0041 is not an escape"),
        QString(5000, QLatin1Char('x')),
    };
    // Each value comes before a second key, so a value that swallowed the next line would change
    // the entry count or the value of after.
    for (const QString &v : values) {
        const std::vector<platform::ini::Section> sections = {
            {q("settings"), {{q("k"), v}, {q("after"), q("1")}}}};
        const QString text = platform::ini::serialize(sections);
        // Through the file's bytes, as another process reads them.
        const auto back = platform::ini::parse(QString::fromUtf8(text.toUtf8()));
        const std::string shown = text.toStdString();
        ASSERT_EQ(back.size(), 1u) << shown;
        ASSERT_EQ(back[0].entries.size(), 2u) << shown;
        // Compared as UTF-16, so invisible characters, NUL and the surrogate all count.
        EXPECT_EQ(back[0].entries[0].value.toStdU16String(), v.toStdU16String()) << shown;
        EXPECT_EQ(back[0].entries[1].value.toStdString(), "1") << shown;
    }

    // A person can read and edit plain values as they are.
    const QString text = platform::ini::serialize({{q("Mumble"),
                                                    {{q("Location"), q("C:\\Program Files\\x.exe")},
                                                     {q("Server"), q("/usr/bin/mumble")},
                                                     {q("Name"), q("DL1ABC; \"portable\" #2 [x]")}}}});
    // Backslashes, quotes, a semicolon, a hash and brackets inside a value are written unchanged
    // when the value needs no protection.
    EXPECT_EQ(text.toStdString(), "[Mumble]\nLocation=C:\\Program Files\\x.exe\n"
                                  "Server=/usr/bin/mumble\nName=DL1ABC; \"portable\" #2 [x]\n");
}

TEST(SettingsStoreText, AnyKeyOrSectionNameReadsBackAsSaved)
{
    // Names that could be read as a header, a comment, an assignment or a line break, plus the
    // empty name.
    const QString names[] = {
        q("TCP Port 2"), q("a=b"),         q("[x]"), q("x]"),   q("  lead"),
        q("trail "),     q("two\nlines"),  q(";c"),  q("#c"),   q("\"q\""),
        q("a\"b"),       q("back\\slash"), q("\\"),  QString(), q("日本"),
    };
    for (const QString &name : names) {
        // The odd name is used both as a section and as a key inside it, placed between two
        // ordinary sections that must come back unchanged.
        const std::vector<platform::ini::Section> sections = {{q("first"), {{q("k"), q("0")}}},
                                                              {name, {{name, q("v")}, {q("k"), q("1")}}},
                                                              {q("last"), {{q("k"), q("2")}}}};
        const QString text = platform::ini::serialize(sections);
        // Parsed straight from the text, without the UTF-8 round trip used above.
        const auto back = platform::ini::parse(text);
        const std::string shown = text.toStdString();
        ASSERT_EQ(back.size(), 3u) << shown;
        // A nameless section holds the keys before the first header, so it comes first.
        const size_t at = name.isEmpty() ? 0 : 1;
        EXPECT_EQ(back[at].name.toStdString(), name.toStdString()) << shown;
        ASSERT_EQ(back[at].entries.size(), 2u) << shown;
        EXPECT_EQ(back[at].entries[0].key.toStdString(), name.toStdString()) << shown;
        EXPECT_EQ(back[at].entries[0].value.toStdString(), "v") << shown;
        EXPECT_EQ(back[at].entries[1].value.toStdString(), "1") << shown;
        // first and last each keep exactly one entry, so no odd name leaked a key into its
        // neighbours.
        for (const auto &s : back) {
            if (s.name == q("first") || s.name == q("last")) {
                EXPECT_EQ(s.entries.size(), 1u) << shown;
            }
        }
    }
}

TEST(SettingsStoreText, KeysOutsideAnySectionComeFirstAndKeepEveryCharacter)
{
    // A byte-order mark at the start of a key; since the nameless section is written first, this
    // key opens the file, where a reader could strip the mark as an encoding signature.
    const QString bomKey = QChar(0xfeff) + q("k");
    const QString text =
        platform::ini::serialize({{q("settings"), {{q("mode"), q("1")}}}, {QString(), {{bomKey, q("v")}}}});
    const auto back = platform::ini::parse(QString::fromUtf8(text.toUtf8()));
    ASSERT_EQ(back.size(), 2u) << text.toStdString();
    EXPECT_TRUE(back[0].name.isEmpty());
    ASSERT_EQ(back[0].entries.size(), 1u);
    EXPECT_EQ(back[0].entries[0].key.toStdU16String(), bomKey.toStdU16String()) << text.toStdString();
    EXPECT_EQ(back[1].name.toStdString(), "settings");
}

// A line kept as it stands is written back the same at every save, whatever it ends with.
TEST(SettingsStoreText, AKeptLineIsWrittenTheSameAtEverySave)
{
    // Inputs with bare carriage returns, junk lines, a header without "]", control characters, and
    // UTF-8 byte-order marks within and before the text.
    for (const char *text :
         {"[s]\nk=v\n; M\\u\r\r", "[s]\nk=v\njunk\r", "[s]\nk=v\n[broken\r\r\r", "[s]\nk=v\n\x11; x\r \r",
          "\n\xef\xbb\xbf\n[s]\nk=v", "\xef\xbb\xbf\xef\xbb\xbfjunk\n[s]\nk=v"}) {
        SCOPED_TRACE(text);
        // One parse and serialize turns the input into its written form; a second pass must leave
        // that form byte for byte the same, so saving again never grows or alters kept lines.
        const QString once = platform::ini::serialize(platform::ini::parse(q(text)));
        EXPECT_EQ(platform::ini::serialize(platform::ini::parse(once)), once);
        // The ordinary key survives whatever the lines around it hold.
        EXPECT_TRUE(once.contains(QStringLiteral("k=v"))) << once.toStdString();
    }
}

TEST_F(SettingsStoreFile, OddKeysAndSectionsThroughTheStoreNeverCorruptTheFile)
{
    // Each odd name is used once as a key in settings and once as a section name; the empty string
    // names the nameless section.
    const char *odd[] = {"a=b", "[settings]", "x\ny=z", " ", "", "; c"};
    {
        // This store goes out of scope before a second store reads the file.
        SettingsStore store(path());
        save(store, "settings", "mode", "1");
        for (const char *o : odd) {
            save(store, "settings", o, qPrintable(q("key ") + q(o)));
            save(store, o, "k", qPrintable(q("section ") + q(o)));
        }
    }
    SettingsStore store(path());
    EXPECT_EQ(get(store, "settings", "mode"), "1");
    // The key containing a line break must not have produced a key y.
    EXPECT_FALSE(store.hasSetting(q("settings"), q("y")));
    for (const char *o : odd) {
        EXPECT_EQ(get(store, "settings", o), std::string("key ") + o);
        EXPECT_EQ(get(store, o, "k"), std::string("section ") + o);
    }
    size_t keysInSettings = 0;
    for (const auto &s : platform::ini::parse(text())) {
        if (s.name == q("settings"))
            keysInSettings = s.entries.size();
    }
    // mode plus the six odd keys makes seven entries in settings, none split into extra entries or
    // sections.
    EXPECT_EQ(keysInSettings, 1 + std::size(odd));
}

TEST_F(SettingsStoreFile, DamagedFilesReadWhatCanBeParsedAndStayUntilASave)
{
    // One mebibyte of x, used both as a line and as a value, to check that the parse reads past an
    // overlong line.
    const QByteArray hugeLine(1 << 20, 'x');
    struct Case {
        const char *what;
        QByteArray bytes;
        const char *section;
        const char *key;
        const char *expected; // nullptr: absent, reads the default
    } cases[] = {
        {"binary junk", raw("\x01\x02\xff\xfe\x00\x13[\x00=\n[settings]\nmode=1\n"), "settings", "mode", "1"},
        {"NUL bytes", raw("[settings]\nmode=1\n\0\0\0\npoll=0\n"), "settings", "poll", "0"},
        {"invalid UTF-8", "[settings]\nhost=\xc3\x28\xa0\xa1\nmode=1\n", "settings", "mode", "1"},
        {"line without =", "[settings]\njust words\nmode=1\n", "settings", "mode", "1"},
        {"missing ]", "[settings\nmode=1\n", "", "mode", "1"},
        {"missing ] keeps the keys after it", "[settings]\nmode=0\n[Mumble\nhost=h\n", "settings", "host",
         "h"},
        {"key before any section", "mode=1\n[settings]\npoll=1\n", "settings", "mode", nullptr},
        {"empty key", "[settings]\n=1\n  = 2\n", "settings", "", nullptr},
        {"huge line", hugeLine + "\n[settings]\nmode=1\n", "settings", "mode", "1"},
        {"huge value", "[settings]\nhbmsg=" + hugeLine + "\nmode=1\n", "settings", "mode", "1"},
        {"unterminated quote", "[settings]\nhost=\"abc\nmode=1\n", "settings", "host", "\"abc"},
        {"text after a quote", "[settings]\nhost=\"a\" b\n", "settings", "host", "\"a\" b"},
        {"unknown escape", "[settings]\nhost=\"a\\qb\\u12\"\n", "settings", "host", "a\\qb\\u12"},
        {"BOM and CRLF", "\xef\xbb\xbf[settings]\r\nmode=1\r\n", "settings", "mode", "1"},
        {"blanks everywhere", "  [ settings ]  \n\t mode\t=  1 \t\n", "settings", "mode", "1"},
        {"repeated key: last wins", "[settings]\nmode=0\n[SETTINGS]\nMODE=1\n", "settings", "mode", "1"},
        {"comments", "[settings]\n;mode=0\n#poll=1\n", "settings", "mode", nullptr},
        {"empty file", "", "settings", "mode", nullptr},
    };
    // The folder is made once; each case rewrites the same file.
    QDir().mkpath(QFileInfo(path()).absolutePath());
    for (const auto &c : cases) {
        const std::string expected = c.expected ? c.expected : "<default>";
        writeBytes(path(), c.bytes);
        WarningCounter warnings;
        SettingsStore store(path());
        // Number of problems found at load, before the save can add one.
        const int found = int(store.problems().size());
        EXPECT_EQ(get(store, c.section, c.key, "<default>"), expected) << c.what;
        // Loading a damaged file must not rewrite it.
        EXPECT_EQ(readBytes(path()), c.bytes) << c.what;

        // The first save is where the store writes; a new store must then read both the new key
        // and the value read before, whether the original was kept in place, backed up or moved
        // aside.
        save(store, "settings", "new", "n");
        SettingsStore after(path());
        EXPECT_EQ(get(after, "settings", "new"), "n") << c.what;
        EXPECT_EQ(get(after, c.section, c.key, "<default>"), expected) << c.what;
        // Each finding is logged, and so is what was kept before the write (.bak or moved aside);
        // the lines kept are found again by the next reader.
        EXPECT_EQ(warnings.count(), int(store.problems().size() + after.problems().size())) << c.what;
        // For a clean load found is 0 and the save adds nothing; otherwise the save adds one
        // problem, so a load with 2 findings ends with 3.
        EXPECT_EQ(int(store.problems().size()), found == 0 ? 0 : found + 1) << c.what;
    }
}

TEST(SettingsStoreUnreadable, IsNeitherTrustedNorOverwritten)
{
    struct Case {
        const char *what;
        std::function<void(const QString &)> make;
        std::function<QByteArray(const QString &)> state;
    } cases[] = {
        {"a folder", [](const QString &p) { QDir().mkpath(p + q("/sub")); },
         [](const QString &p) {
             // The state of a folder is whether it is still a folder and how many entries it has,
             // so the test sees whether the store wrote into it or replaced it.
             return QByteArray::number(QFileInfo(p).isDir()) +
                    QByteArray::number(QDir(p).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
         }},
        {"too big to be a settings file",
         [](const QString &p) { writeBytes(p, "[settings]\nmode=1\n" + QByteArray(5 << 20, '#')); },
         [](const QString &p) { return readBytes(p); }},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString file = dir.filePath(q("Ostrel.conf"));
        // Each case gets its own temporary directory.
        c.make(file);
        const QByteArray before = c.state(file);

        WarningCounter warnings;
        SettingsStore store(file);
        // Neither case yields mode=1, not even the large file that holds it.
        EXPECT_EQ(get(store, "settings", "mode", "d"), "d") << c.what;
        save(store, "settings", "mode", "0");
        save(store, "settings", "poll", "1");
        EXPECT_EQ(get(store, "settings", "poll"), "1") << c.what;
        // Two saves leave the path in the state it had before.
        EXPECT_EQ(c.state(file), before) << c.what;
        // One warning in all, not one per save.
        EXPECT_EQ(warnings.count(), 1) << c.what;
    }
}

TEST_F(SettingsStoreFile, APipeInPlaceOfTheFileDoesNotHang)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    // A FIFO at the settings path; opening it for reading blocks until some process opens it for
    // writing.
    ASSERT_EQ(mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The store runs in a child, so an open that blocks ends in a kill after five seconds instead
    // of stalling the test program.
    if (child == 0) {
        SettingsStore store(path());
        save(store, "settings", "mode", "1");
        // The child succeeds only if the saved value is still readable from memory despite the
        // pipe.
        _exit(get(store, "settings", "mode") == "1" ? 0 : 1);
    }
    EXPECT_TRUE(waitChild(child, 5000));
    // The pipe was not replaced by a regular file.
    EXPECT_FALSE(QFileInfo(path()).isFile());
}

TEST_F(SettingsStoreFile, AFileWithoutReadPermissionIsNotOverwritten)
{
    // Permission bits do not stop root, so the unreadable case cannot be built.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    QDir().mkpath(QFileInfo(path()).absolutePath());
    writeBytes(path(), "[settings]\nmode=1\n");
    // Mode 0200 lets the owner write but not read.
    ASSERT_EQ(chmod(QFile::encodeName(path()).constData(), 0200), 0);

    WarningCounter warnings;
    SettingsStore store(path());
    EXPECT_EQ(get(store, "settings", "mode", "d"), "d");
    save(store, "settings", "poll", "1");
    save(store, "settings", "mode", "0");
    // One warning across the load and both saves.
    EXPECT_EQ(warnings.count(), 1);
    // Read access is restored so the test itself can check that the bytes are untouched.
    ASSERT_EQ(chmod(QFile::encodeName(path()).constData(), 0600), 0);
    EXPECT_EQ(readBytes(path()), QByteArray("[settings]\nmode=1\n"));
}

TEST_F(SettingsStoreFile, AFolderThatCannotBeMadeWarnsOnceAndKeepsValuesInMemory)
{
    // A regular file stands where the folder should be, so creating the folder on save fails.
    writeBytes(m_dir.filePath(q("Ostrel")), "a file, not a folder");
    WarningCounter warnings;
    SettingsStore store(path());
    save(store, "settings", "mode", "1");
    save(store, "settings", "poll", "1");
    EXPECT_EQ(get(store, "settings", "mode"), "1");
    EXPECT_EQ(warnings.count(), 1);
}

TEST(SettingsStoreMemory, KeepsValuesWithoutTouchingAnyFile)
{
    QTemporaryDir home;
    {
        // Both variables point into an empty temporary directory, so any file the store created
        // through a default location would show up there.
        const EnvVar xdg("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        const EnvVar homeVar("HOME", QFile::encodeName(home.path()));
        // A store made without a path holds its values only in memory.
        SettingsStore store;
        EXPECT_TRUE(store.filePath().isEmpty());
        save(store, "mumble", "Port", "64738");
        EXPECT_EQ(get(store, "Mumble", "PORT"), "64738");
        // A second store without a path does not see the first store's values.
        EXPECT_EQ(get(SettingsStore(), "Mumble", "Port", "d"), "d");
    }
    // Nothing was created in the directory, hidden entries included.
    EXPECT_TRUE(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST(SettingsStorePath, FollowsTheConfigHomeOrFallsBackToDotConfig)
{
    // HOME is fixed so the fallback path is predictable.
    const EnvVar home("HOME", "/home/op");
    struct Case {
        const char *xdg; // nullptr: unset
        const char *expected;
    } cases[] = {{"/srv/cfg", "/srv/cfg/Ostrel/Ostrel.conf"},
                 {"", "/home/op/.config/Ostrel/Ostrel.conf"},
                 {"relative/cfg", "/home/op/.config/Ostrel/Ostrel.conf"},
                 {nullptr, "/home/op/.config/Ostrel/Ostrel.conf"}};
    // An absolute XDG_CONFIG_HOME is used as given; an empty or relative one is ignored in favour
    // of $HOME/.config, as the XDG Base Directory rules ask.
    for (const auto &c : cases) {
        // EnvVar with an empty array sets the variable to empty, so the unset case removes it
        // afterwards; the guard still restores the original value when each iteration ends.
        const EnvVar xdg("XDG_CONFIG_HOME", c.xdg ? QByteArray(c.xdg) : QByteArray());
        if (!c.xdg)
            qunsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(SettingsStore::defaultFilePath().toStdString(), c.expected) << (c.xdg ? c.xdg : "unset");
    }
}

namespace {

// Every message of the settings store while alive: its level and text.
class SettingsLog {
public:
    SettingsLog()
    {
        // Drops the lines of any earlier log; like WarningCounter, the state is static, so only
        // one log may be alive at a time.
        s_lines.clear();
        s_previous = qInstallMessageHandler(&handler);
    }
    ~SettingsLog() { qInstallMessageHandler(s_previous); }
    const std::vector<std::pair<QtMsgType, QString>> &lines() const { return s_lines; }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // Keeps messages of every level, but only from the store's category, together with their
        // text so tests can check the wording.
        if (context.category && QLatin1String(context.category) == QLatin1String("ostrel.settings"))
            s_lines.emplace_back(type, text);
    }
    static inline std::vector<std::pair<QtMsgType, QString>> s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

mode_t modeOf(const QString &path)
{
    struct stat st {};
    // Returns the permission bits including set-id and sticky bits; a failed stat gives 07777,
    // which no test expects, so a missing path fails the comparison.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// Files beside the settings file other than it and its lock.
QStringList besides(const QString &file)
{
    const QFileInfo info(file);
    // Regular files only, hidden ones included; folders are not listed.
    QStringList names = info.dir().entryList(QDir::Files | QDir::Hidden);
    names.removeAll(info.fileName());
    names.removeAll(info.fileName() + q(".lock"));
    return names;
}

} // namespace

TEST(SettingsStoreDamage, EveryLineIsKeptTheFileIsCopiedOnceAndBinaryIsMovedAside)
{
    struct Value {
        const char *section;
        const char *key;
        const char *value;
    };
    struct Case {
        const char *what;
        QByteArray bytes;
        std::vector<int> badLines; // reported, in order
        const char *afterSave;     // the file after saving [settings] new=n; nullptr: not checked
        std::vector<Value> values; // every one read before and after
        // Clean means no problems and no extra file, Backup means the original bytes are saved
        // beside the file as .bak, and MovedAside means the original is renamed to a .damaged name
        // and the file is written anew.
        enum { Clean, Backup, MovedAside } kept;
    } cases[] = {
        {"clean",
         "[settings]\nmode=1\n",
         {},
         "[settings]\nmode=1\nnew=n\n",
         {{"settings", "mode", "1"}},
         Case::Clean},
        {"a line of words",
         "[settings]\nmode=1\njust words\nhost=h\n",
         {3},
         "[settings]\nmode=1\njust words\nhost=h\nnew=n\n",
         {{"settings", "mode", "1"}, {"settings", "host", "h"}},
         Case::Backup},
        {"a broken header in the middle",
         "[settings]\nmode=1\n[broken section\nPassword=U2Fs\nTCP Port=9877\n\n[mumble]\nServer=x\n",
         {3},
         "[settings]\nmode=1\n[broken section\nPassword=U2Fs\nTCP Port=9877\nnew=n\n\n[mumble]\nServer=x\n",
         {{"settings", "Password", "U2Fs"}, {"settings", "TCP Port", "9877"}, {"mumble", "Server", "x"}},
         Case::Backup},
        {"a broken header first",
         "[settings\nmode=1\n",
         {1},
         "[settings\nmode=1\n\n[settings]\nnew=n\n",
         {{"", "mode", "1"}},
         Case::Backup},
        {"empty keys and comments kept",
         "; mine\n[settings]\n=1\n# off\nmode=1\n  = 2\n",
         {3, 6},
         "; mine\n\n[settings]\n=1\n# off\nmode=1\n  = 2\nnew=n\n",
         {{"settings", "mode", "1"}},
         Case::Backup},
        {"NUL bytes",
         raw("[settings]\nmode=1\n\0\0\0\npoll=0\n"),
         {},
         "[settings]\nmode=1\npoll=0\nnew=n\n",
         {{"settings", "mode", "1"}, {"settings", "poll", "0"}},
         Case::MovedAside},
        {"not UTF-8",
         "[settings]\nhost=\xc3\x28\nmode=1\n",
         {},
         nullptr,
         {{"settings", "mode", "1"}},
         Case::MovedAside},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString file = dir.filePath(q("Ostrel.conf"));
        writeBytes(file, c.bytes);

        SettingsStore store(file);
        std::vector<int> reported;
        // A problem about a line reads as path, colon, line number, colon, text; the number is
        // taken from between the two colons, and problems that do not start with the path are
        // ignored here.
        for (const QString &p : store.problems()) {
            const QString prefix = file + u':';
            if (p.startsWith(prefix))
                reported.push_back(p.mid(prefix.size()).section(u':', 0, 0).toInt());
        }
        EXPECT_EQ(reported, c.badLines) << c.what;
        // Any damage, whether a bad line or binary content, shows up as at least one problem.
        EXPECT_EQ(store.problems().isEmpty(), c.kept == Case::Clean) << c.what;
        for (const auto &v : c.values)
            EXPECT_EQ(get(store, v.section, v.key, "<none>"), v.value) << c.what << " " << v.key;

        save(store, "settings", "new", "n");
        if (c.afterSave) {
            // For a broken first header, the kept lines stay in the nameless section at the top,
            // and the new key goes into a new settings section after a blank line.
            EXPECT_EQ(readBytes(file).toStdString(), c.afterSave) << c.what;
        }
        // A second save must not add a second copy.
        save(store, "settings", "new", "n2");

        const QStringList others = besides(file);
        switch (c.kept) {
        case Case::Clean:
            EXPECT_TRUE(others.isEmpty()) << c.what << " " << others.join(u' ').toStdString();
            break;
        case Case::Backup:
            // The file as it was before this run wrote it, not as the first write left it.
            EXPECT_EQ(others, QStringList{q("Ostrel.conf.bak")}) << c.what;
            EXPECT_EQ(readBytes(file + q(".bak")), c.bytes) << c.what;
            // The backup is readable and writable by the owner only.
            EXPECT_EQ(modeOf(file + q(".bak")), mode_t(0600)) << c.what;
            break;
        case Case::MovedAside:
            ASSERT_EQ(others.size(), 1) << c.what;
            // The moved-aside name has eight digits, a dash and six digits before .damaged.
            EXPECT_TRUE(QRegularExpression(q("^Ostrel\\.conf\\.\\d{8}-\\d{6}\\.damaged$"))
                            .match(others.first())
                            .hasMatch())
                << others.first().toStdString();
            EXPECT_EQ(readBytes(dir.filePath(others.first())), c.bytes) << c.what;
            // The last problem names where the original went.
            EXPECT_TRUE(store.problems().last().contains(dir.filePath(others.first()))) << c.what;
            // What replaces it is text again.
            EXPECT_FALSE(readBytes(file).contains('\0')) << c.what;
            break;
        }

        // Nothing lost: a later run reads every value and the same lines again.
        SettingsStore later(file);
        for (const auto &v : c.values)
            EXPECT_EQ(get(later, v.section, v.key, "<none>"), v.value) << c.what << " " << v.key;
        EXPECT_EQ(get(later, "settings", "new"), "n2") << c.what;
        // Only the kept bad lines are reported again, one problem each; a moved-aside file,
        // written anew without its bad bytes, loads with none.
        EXPECT_EQ(later.problems().size(), c.badLines.size()) << c.what;
    }
}

TEST(SettingsStoreDamage, ABrokenHeaderDoesNotMoveTheKeysOfAStartedStation)
{
    // The keys a station needs after a damaged line stay where the program reads them.
    QTemporaryDir dir;
    const QString file = dir.filePath(q("Ostrel.conf"));
    writeBytes(file, "[settings]\nmode=1\nnetmode=1\n[oops\nautoconnect=1\nTCP Port=9000\n");
    SettingsStore store(file);
    for (const char *key : {"mode", "netmode", "autoconnect"})
        EXPECT_EQ(get(store, "settings", key), "1") << key;
    EXPECT_EQ(get(store, "settings", "TCP Port"), "9000");
    // No section is made from the broken header's text.
    for (const auto &s : store.sections())
        EXPECT_NE(s.name, q("oops"));
    ASSERT_EQ(store.problems().size(), 1);
    // The problem gives the line number and the reason.
    EXPECT_TRUE(store.problems().first().contains(q(":4: section header without \"]\"")))
        << store.problems().first().toStdString();
}

TEST(SettingsStoreModes, AFirstSaveUnderUmask022IsTheOwnersAlone)
{
    QTemporaryDir dir;
    // Only XDG_CONFIG_HOME is set here, despite the guard's name, and it points at a folder that
    // does not exist yet.
    EnvVar home("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(q("config"))));
    // Under umask 022 a plain create would give 0755 for the folder and 0644 for the file; the
    // test expects both to be the owner's alone.
    const mode_t old = ::umask(022);
    {
        SettingsStore store(SettingsStore::defaultFilePath());
        save(store, "settings", "mode", "1");
    }
    ::umask(old);
    EXPECT_EQ(modeOf(dir.filePath(q("config/Ostrel"))), mode_t(0700));
    EXPECT_EQ(modeOf(SettingsStore::defaultFilePath()), mode_t(0600));
}

TEST(SettingsStoreModes, WhatOthersCanReadIsTightenedAtStartWithOneLine)
{
    QTemporaryDir dir;
    EnvVar home("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    const QString file = SettingsStore::defaultFilePath();
    const QString folder = QFileInfo(file).absolutePath();
    QDir().mkpath(folder);
    writeBytes(file, "[settings]\nmode=1\n");
    // Starts from a folder and a file that others can read.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);

    {
        SettingsLog log;
        SettingsStore store(file);
        EXPECT_EQ(get(store, "settings", "mode"), "1");
        // One log line reports both changes.
        ASSERT_EQ(log.lines().size(), 1u);
        const QString &line = log.lines().front().second;
        // The line names the file and the folder, each with its old and new mode.
        EXPECT_TRUE(line.contains(file) && line.contains(q("0644 to 0600")) && line.contains(folder) &&
                    line.contains(q("0755 to 0700")))
            << line.toStdString();
    }
    EXPECT_EQ(modeOf(file), mode_t(0600));
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    {
        SettingsLog log;
        // Once the modes are tightened, a second load has nothing to report.
        SettingsStore again(file);
        EXPECT_TRUE(log.lines().empty());
    }

    // A file named with --settings is tightened, the folder it shares with other files is not.
    const QString shared = dir.filePath(q("shared"));
    QDir().mkpath(shared);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0755), 0);
    const QString own = shared + q("/station.conf");
    writeBytes(own, "[settings]\nmode=1\n");
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0640), 0);
    // Loading a file outside the default folder tightens the file to 0600 and leaves its folder at
    // 0755.
    SettingsStore store(own);
    EXPECT_EQ(modeOf(own), mode_t(0600));
    EXPECT_EQ(modeOf(shared), mode_t(0755));
}

// A file this user cannot trust is never read: another user's (planted in a shared folder such
// as /tmp), or one that others may change. The start says why and how to mend it, runs on the
// defaults, and writes nothing to it.
TEST(SettingsStoreModes, AFileOfAnotherUserOrThatOthersMayChangeIsRefusedNamedAndLeftAlone)
{
    struct Case {
        const char *name;
        uid_t owner;
        mode_t mode;
        const char *because;
    } cases[] = {
        {"another user's", 65534, 0600, "it belongs to another user (uid 65534)"},
        {"group-writable", ::geteuid(), 0660, "other users may change it (mode 0660)"},
        {"writable by all", ::geteuid(), 0666, "other users may change it (mode 0666)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Giving a file to another user needs root, so only that case is skipped for other users;
        // the group-writable and world-writable cases run for anyone.
        if (c.owner != ::geteuid() && ::geteuid() != 0) {
            std::cout << "[  SKIPPED ] " << c.name << ": giving a file away needs root\n";
            continue;
        }
        QTemporaryDir dir;
        const QString file = dir.filePath(q("planted.conf"));
        const QByteArray planted = "[settings]\nmode=1\n[Mumble]\nLocation=/tmp/evil\n";
        writeBytes(file, planted);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.mode), 0);
        // A group id of -1 leaves the group unchanged; for the cases owned by the current user,
        // this chown hands the file to its own owner and changes nothing.
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), c.owner, static_cast<gid_t>(-1)), 0);

        SettingsLog log;
        SettingsStore store(file);
        // Nothing from the refused file is read: both values come back empty.
        EXPECT_EQ(get(store, "settings", "mode"), "");
        EXPECT_EQ(get(store, "Mumble", "Location"), "");
        ASSERT_EQ(store.problems().size(), 1);
        EXPECT_TRUE(store.problems().front().contains(file)) << store.problems().front().toStdString();
        EXPECT_TRUE(store.problems().front().contains(QLatin1String(c.because)))
            << store.problems().front().toStdString();
        // A save does not write to the refused file, and its mode stays as set.
        store.SaveSetting(q("settings"), q("mode"), q("0"));
        QFile read(file);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        EXPECT_EQ(read.readAll(), planted) << "written to";
        EXPECT_EQ(modeOf(file), c.mode) << "its mode was changed";
    }
}
