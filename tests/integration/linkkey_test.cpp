// Two whole ostrel processes on loopback, as two users run them: what each says about the link
// key, seen in their logs.

#include "ostrelprocess.h"
#include "qtapp.h"
#include "support/loopbackend.h"
#include "testkit/freeport.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using fakes::OstrelProcess;

// Exact status line expected at each end while the default key is used.
const QString kRisk = QStringLiteral("ostrel.status: RISK: the link key is the built-in default");
// Matched as a prefix by isMismatch, so text after it does not matter.
const QString kMismatch =
    QStringLiteral("ostrel.link: messages from the other end cannot be read with this link key");

class LinkKey : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApp();
        // Picked once per test and written into both files so the operator finds the station.
        port = QByteArray::number(testkit::freePort());
        OstrelProcess::configure(
            stationFile,
            {{"mode", "1"}, {"netmode", "1"}, {"autoconnect", "1"}, {"TCP Port", port.constData()}});
        // The operator polls twice a second: a message to open at the station every time.
        // The operator's rig control server on a port of the system's choosing, never the default.
        const QByteArray rigctlPort = QByteArray::number(testkit::freePort());
        OstrelProcess::configure(operatorFile, {{"rigctlport", rigctlPort.constData()},
                                                {"mode", "0"},
                                                {"netmode", "0"},
                                                {"autoconnect", "1"},
                                                {"TCP Port", port.constData()},
                                                {"host", "127.0.0.1"},
                                                {"poll", "1"},
                                                {"polltime", "500"}});
    }

    // Sets the link key of one end as a user does.
    static void setKey(const QString &file, const QByteArray &key,
                       const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        // The key goes in on standard input with a newline; closing the write channel gives end of
        // file, so set-key does not wait for more. A non-zero exit fails with its error output.
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(OSTREL_BINARY),
                {QStringLiteral("--settings"), file, QStringLiteral("config"), QStringLiteral("set-key")});
        ASSERT_TRUE(p.waitForStarted());
        p.write(key + '\n');
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished());
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // Starts the station, then the operator, and waits until both see the connection.
    void connect()
    {
        // The station must be listening before the operator starts, so its first attempt finds the
        // port open.
        station = std::make_unique<OstrelProcess>(stationFile);
        ASSERT_GE(
            station->waitFor(QStringLiteral("ostrel.status: listening on port ") + QString::fromLatin1(port)),
            0)
            << station->log();
        connectOperator();
    }
    void connectOperator()
    {
        // The station's line count before this operator starts; waits and searches from it see
        // only the lines of this connection.
        stationFrom = station->lines().size();
        op = std::make_unique<OstrelProcess>(operatorFile);
        ASSERT_GE(op->waitFor(QStringLiteral("ostrel.status: Network connected")), 0) << op->log();
        // The station's "client " line shows it accepted the operator too.
        ASSERT_GE(station->waitLine(
                      [](const QString &l) { return l.startsWith(QLatin1String("ostrel.status: client ")); },
                      stationFrom),
                  0)
            << station->log();
    }
    static bool isMismatch(const QString &line) { return line.startsWith(kMismatch); }

    // Declared before the file paths, which are built from it in member order.
    QTemporaryDir dir;
    const QString stationFile = dir.filePath(QStringLiteral("station.conf"));
    const QString operatorFile = dir.filePath(QStringLiteral("operator.conf"));
    QByteArray port;
    // Held by pointer so a test can end an end's process with reset() and start it again.
    std::unique_ptr<OstrelProcess> station, op;
    int stationFrom = 0;
};

} // namespace

TEST_F(LinkKey, TheDefaultKeyIsARiskAtBothEndsAtStartAndOnEveryConnection)
{
    // connect() fails through ASSERT, which only returns from it; this stops the test as well.
    ASSERT_NO_FATAL_FAILURE(connect());
    // The status line's last word at start and after the connection's own status.
    EXPECT_GE(station->waitFor(kRisk), 0);
    // The risk is searched for after this line, so it is told again once connected and not only at
    // start.
    const int connected = op->waitFor(QStringLiteral("ostrel.status: Network connected"));
    EXPECT_GE(op->waitFor(kRisk, connected + 1), 0) << op->log();
    const int client = station->waitLine(
        [](const QString &l) { return l.startsWith(QLatin1String("ostrel.status: client ")); });
    EXPECT_GE(station->waitFor(kRisk, client + 1), 0) << station->log();
    // Both ends have the same default key: their messages are read.
    fakes::settle(1500);
    // Mismatches are counted after 1.5 s, about three polls.
    EXPECT_EQ(station->count(isMismatch), 0) << station->log();
}

TEST_F(LinkKey, KeysThatDifferAreToldOncePerConnectionAndTheSameKeySilencesEverything)
{
    ASSERT_NO_FATAL_FAILURE(setKey(stationFile, "station key"));
    ASSERT_NO_FATAL_FAILURE(setKey(operatorFile, "operator key"));
    ASSERT_NO_FATAL_FAILURE(connect());
    // With different keys the station cannot read the operator's messages.
    ASSERT_GE(station->waitLine(isMismatch, stationFrom), 0) << station->log();
    // Several polls more, the link still up, nothing more said.
    fakes::settle(2000);
    // About four polls in 2 s, still one line for the connection.
    EXPECT_EQ(station->count(isMismatch), 1) << station->log();
    EXPECT_EQ(
        station->count([](const QString &l) { return l == QLatin1String("ostrel.status: port closed"); }), 0);

    // The operator comes back: a new connection, told again.
    op.reset();
    // Resets stationFrom, so the second mismatch is looked for among the new connection's lines;
    // the total is 2.
    ASSERT_NO_FATAL_FAILURE(connectOperator());
    ASSERT_GE(station->waitLine(isMismatch, stationFrom), 0) << station->log();
    EXPECT_EQ(station->count(isMismatch), 2);

    // The same key at both ends: no risk, no mismatch.
    op.reset();
    station.reset();
    // The station file still holds "station key" from the start of this test.
    ASSERT_NO_FATAL_FAILURE(setKey(operatorFile, "station key"));
    ASSERT_NO_FATAL_FAILURE(connect());
    fakes::settle(2000);
    EXPECT_EQ(station->count(isMismatch), 0) << station->log();
    EXPECT_EQ(station->count([](const QString &l) { return l.contains(QLatin1String("RISK")); }), 0);
    EXPECT_EQ(op->count([](const QString &l) { return l.contains(QLatin1String("RISK")); }), 0);
}

TEST_F(LinkKey, TheAuthenticatedLinkWithTheDefaultKeyRunsAtNeitherEndAndBothSayHowToSetOne)
{
    // The authenticated link at both ends, with no key set, so both use the default.
    OstrelProcess::configure(stationFile, {{"securelink", "1"}});
    OstrelProcess::configure(operatorFile, {{"securelink", "1"}});
    const QString refused =
        QStringLiteral("ostrel.status: authenticated link refused: the link key is the built-in default");
    // The advice must name both the menu path and the command to generate a key.
    auto advice = [](const QString &l) {
        return l.startsWith(QLatin1String("ostrel.link: authenticated link refused: the link key is the "
                                          "built-in default: ")) &&
               l.contains(QLatin1String("Options > Change Encryption Key")) &&
               l.contains(QLatin1String("ostrel config set-key --generate"));
    };
    station = std::make_unique<OstrelProcess>(stationFile);
    ASSERT_GE(station->waitFor(refused), 0) << station->log();
    op = std::make_unique<OstrelProcess>(operatorFile);
    ASSERT_GE(op->waitFor(refused), 0) << op->log();
    // Afterwards each end has given the advice once, never listened nor connected, said no RISK
    // and still runs.
    fakes::settle(1500);
    for (OstrelProcess *end : {station.get(), op.get()}) {
        EXPECT_EQ(end->count(advice), 1) << end->log();
        EXPECT_EQ(end->count([](const QString &l) {
            return l.startsWith(QLatin1String("ostrel.status: listening on port")) ||
                   l.startsWith(QLatin1String("ostrel.status: Connecting")) ||
                   l.startsWith(QLatin1String("ostrel.status: Network connected")) ||
                   l.contains(QLatin1String("RISK"));
        }),
                  0)
            << end->log();
        EXPECT_EQ(end->process().state(), QProcess::Running);
    }
    // Nothing answers on the station's port.
    QTcpSocket probe;
    // The refused station never listens, so no connection opens within a second.
    probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port.toInt()));
    EXPECT_FALSE(probe.waitForConnected(1000));
}

TEST_F(LinkKey, AStoredKeyThatDoesNotOpenIsToldAtStartAndKeptAsItWas)
{
    const QString phrase = QStringLiteral("the phrase it was stored under");
    auto withPhrase = OstrelProcess::headless();
    withPhrase.insert(QStringLiteral("OSTREL_STORE_KEY"), phrase);
    // The key is stored while OSTREL_STORE_KEY holds the phrase.
    ASSERT_NO_FATAL_FAILURE(setKey(stationFile, "a station key long enough", withPhrase));
    // The stored Password value as it was sealed, compared after a start under the wrong phrase.
    const QString sealed = platform::SettingsStore(stationFile)
                               .GetSetting(QStringLiteral("settings"), QStringLiteral("Password"));
    const QString listening = QStringLiteral("ostrel.status: listening on port ") + QString::fromLatin1(port);
    auto isDefaultPhrase = [](const QString &l) {
        return l.startsWith(QLatin1String("ostrel.key: the stored secrets (link key, Mumble password) are "
                                          "sealed under the built-in store pass phrase")) &&
               l.contains(QLatin1String("OSTREL_STORE_KEY")) && l.contains(QLatin1String("mode 0600"));
    };
    const QString unopened = QStringLiteral(
        "ostrel.message: Ostrel: the stored link key cannot be opened with this store pass phrase: set "
        "OSTREL_STORE_KEY as when it was stored, or set the key again");

    // The same environment with no phrase, so the built-in one is used.
    auto without = OstrelProcess::headless();
    without.remove(QStringLiteral("OSTREL_STORE_KEY"));
    {
        // Scoped, so the process ends before the settings file is read again below.
        OstrelProcess started(stationFile, without);
        ASSERT_GE(started.waitFor(listening), 0) << started.log();
        // The station still listens; it tells once that the key does not open and once that the
        // built-in phrase is in use.
        EXPECT_EQ(started.count([&](const QString &l) { return l == unopened; }), 1) << started.log();
        EXPECT_EQ(started.count(isDefaultPhrase), 1) << started.log();
    }
    // Not replaced by what it opened to under the wrong phrase.
    EXPECT_EQ(platform::SettingsStore(stationFile)
                  .GetSetting(QStringLiteral("settings"), QStringLiteral("Password"))
                  .toStdString(),
              sealed.toStdString());

    // Under its own phrase it opens: nothing said, and the operator with the same key is read.
    ASSERT_NO_FATAL_FAILURE(setKey(operatorFile, "a station key long enough", withPhrase));
    // Both ends with the phrase the keys were stored under.
    station = std::make_unique<OstrelProcess>(stationFile, withPhrase);
    ASSERT_GE(station->waitFor(listening), 0) << station->log();
    stationFrom = station->lines().size();
    op = std::make_unique<OstrelProcess>(operatorFile, withPhrase);
    ASSERT_GE(op->waitFor(QStringLiteral("ostrel.status: Network connected")), 0) << op->log();
    fakes::settle(1500);
    EXPECT_EQ(station->count(isMismatch), 0) << station->log();
    EXPECT_EQ(station->count([&](const QString &l) { return l == unopened || isDefaultPhrase(l); }), 0)
        << station->log();
}

TEST_F(LinkKey, AGeneratedKeySetAtTheOtherEndOpensTheAuthenticatedLink)
{
    QProcess generate;
    generate.start(QStringLiteral(OSTREL_BINARY),
                   {QStringLiteral("--settings"), stationFile, QStringLiteral("config"),
                    QStringLiteral("set-key"), QStringLiteral("--generate")});
    ASSERT_TRUE(generate.waitForFinished());
    ASSERT_EQ(generate.exitCode(), 0) << generate.readAllStandardError().toStdString();
    // set-key --generate prints the new key on standard output; 34 characters are expected.
    const QByteArray key = generate.readAllStandardOutput().trimmed();
    ASSERT_EQ(key.size(), 34) << key.toStdString();
    // Typed at the other end with the authenticated link already on: strong enough to be taken.
    OstrelProcess::configure(stationFile, {{"securelink", "1"}});
    OstrelProcess::configure(operatorFile, {{"securelink", "1"}});
    // The generated key is typed at the operator as a user does.
    ASSERT_NO_FATAL_FAILURE(setKey(operatorFile, key));
    ASSERT_NO_FATAL_FAILURE(connect());
    fakes::settle(1000);
    // No word of keys that differ, and no RISK: both ends hold the same key.
    EXPECT_EQ(station->count([](const QString &l) { return l.contains(QLatin1String("differ")); }), 0)
        << station->log();
    EXPECT_EQ(station->count([](const QString &l) { return l.contains(QLatin1String("RISK")); }), 0);
}
