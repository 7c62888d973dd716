/*
 * Checks that an operator's sender seals PTTON, PTTOFF and its keep-alive texts ahead of time in
 * idle ticks of kIdleDelayMs, one text per tick, so a press or keep-alive only sends. Each text is
 * handed out once, and its replacement is made at the next idle tick, not inside the press. A key
 * change, on the form directly or from the menu, makes the old texts unusable, and a press then
 * seals on the spot. The fixture brings up a connected operator and settles before every test, and
 * the openssl command opening the texts shows they match sealing at the press.
 */
#include "crypto/cipher.h"
#include "fakes/programrig.h"
#include "link/presealed.h"
#include "support/require.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

using fakes::ProgramRig;
using link::PreSealed;

namespace {

// An operator with the link up, its texts sealed ahead after start-up.
class PreSealedAtOperator : public ::testing::Test {
protected:
    // Marks the socket connected, then runs the idle ticks, so every test starts with all texts
    // sealed ahead and ready.
    void SetUp() override
    {
        rig.socket.state = platform::Socket::Connected;
        settle();
        ASSERT_TRUE(sender().preSealedReady());
    }

    link::LinkSender &sender() { return rig.program().sender(); }
    // One idle tick for each text: "PTTON", "PTTOFF" and the keep-alives.
    void settle() { rig.clock.advance((2 + PreSealed::kKeepAlives) * PreSealed::kIdleDelayMs); }
    void press() { rig.program().pttMouseDown(); }
    void release() { rig.program().pttMouseUp(); }
    // Empty when nothing has been sent yet.
    QString lastSent() const { return rig.socket.sent.isEmpty() ? QString() : rig.socket.sent.last(); }
    // Decodes the base64 text and takes bytes 8 to 15, the salt, to compare salts across messages.
    static QByteArray saltOf(const QString &sealed)
    {
        return QByteArray::fromBase64(sealed.toLatin1()).mid(8, 8);
    }

    // An operator (mode 0) in client netmode (netmode 0).
    ProgramRig rig{{{"mode", "0"}, {"netmode", "0"}}};
};

} // namespace

TEST_F(PreSealedAtOperator, APressSendsTheTextSealedAheadAndItsReplacementIsMadeAfterwards)
{
    press();
    ASSERT_EQ(rig.socket.sent.size(), 1);
    // Every sealed text starts with this fixed base64 prefix.
    EXPECT_TRUE(lastSent().startsWith(QLatin1String("U2FsdGVkX1")));
    EXPECT_EQ(crypto::OpenSealedText(lastSent(), rig.form().Password), QStringLiteral("PTTON"));
    // Used up by the press, and not remade inside it: that would cost the press a derivation.
    EXPECT_FALSE(sender().preSealedReady());
    // One idle tick remakes PTTON, the only text the press used.
    rig.clock.advance(PreSealed::kIdleDelayMs);
    EXPECT_TRUE(sender().preSealedReady());

    release();
    EXPECT_EQ(crypto::OpenSealedText(lastSent(), rig.form().Password), QStringLiteral("PTTOFF"));
    // The release used PTTOFF, so readiness is lost again until the next tick.
    EXPECT_FALSE(sender().preSealedReady());
}

TEST_F(PreSealedAtOperator, EveryPressSendsAFreshSalt)
{
    // Three press and release cycles give six salts; settling between them makes each message come
    // from a text sealed ahead, and all six must differ.
    QList<QByteArray> salts;
    for (int i = 0; i < 3; ++i) {
        press();
        salts << saltOf(lastSent());
        settle();
        release();
        salts << saltOf(lastSent());
        settle();
    }
    for (int i = 0; i < salts.size(); ++i)
        for (int j = i + 1; j < salts.size(); ++j)
            EXPECT_NE(salts[i], salts[j]) << "message " << i << " and " << j;
}

TEST_F(PreSealedAtOperator, TextsSealedUnderAnOldKeyAreNeverSent)
{
    // Changed behind the sender's back: the press finds out by itself and seals on the spot.
    rig.form().Password = QStringLiteral("another key");
    // Readiness checks the key itself, so a key set directly on the form already counts as not
    // ready.
    EXPECT_FALSE(sender().preSealedReady());
    press();
    EXPECT_EQ(crypto::OpenSealedText(lastSent(), QStringLiteral("another key")), QStringLiteral("PTTON"));
    release();
    EXPECT_EQ(crypto::OpenSealedText(lastSent(), QStringLiteral("another key")), QStringLiteral("PTTOFF"));

    // Changed from the menu: remade under the new key in idle time, before any press.
    settle();
    // Queues the new key twice for the dialogs the menu item opens.
    rig.dialogs.answers.push_back(QStringLiteral("third key"));
    rig.dialogs.answers.push_back(QStringLiteral("third key"));
    rig.program().menuItemClicked(rig.form().mnuChangeKey);
    ASSERT_EQ(rig.form().Password, QStringLiteral("third key"));
    // The menu change drops the old texts at once; the next settle remakes them under the third
    // key.
    EXPECT_FALSE(sender().preSealedReady());
    settle();
    EXPECT_TRUE(sender().preSealedReady());
    press();
    EXPECT_EQ(crypto::OpenSealedText(lastSent(), QStringLiteral("third key")), QStringLiteral("PTTON"));
}

TEST_F(PreSealedAtOperator, ATextSealedAheadIsHandedOutOnce)
{
    // A separate PreSealed on the same form, prepared and settled, so take can be called on it
    // directly.
    PreSealed own(rig.form());
    own.prepare();
    settle();
    const QString first = own.take(QStringLiteral("PTTON"));
    EXPECT_FALSE(first.isEmpty());
    // A second take of the same text, and a take of a text never sealed ahead, both give an empty
    // string.
    EXPECT_TRUE(own.take(QStringLiteral("PTTON")).isEmpty());
    EXPECT_TRUE(own.take(QStringLiteral("IF;FB;")).isEmpty());
    settle();
    const QString second = own.take(QStringLiteral("PTTON"));
    EXPECT_FALSE(second.isEmpty());
    // After settling, the remade text has a fresh salt, so it differs from the first.
    EXPECT_NE(first, second);
}

// The texts sealed ahead are what sealing at the press gives: the openssl command opens them.
TEST_F(PreSealedAtOperator, TheOpensslCommandOpensTheTextsSealedAhead)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    OSTREL_REQUIRE(!openssl.isEmpty(), "the openssl command is not on PATH");
    // A key with a non-ASCII letter, so the sender and openssl must turn it into the same bytes.
    rig.form().Password = QStringLiteral("clé du poste");
    sender().prepare();
    settle();
    ASSERT_TRUE(sender().preSealedReady());
    for (const char *text : {"PTTON", "PTTOFF"}) {
        if (QByteArray(text) == "PTTON")
            press();
        else
            release();
        QProcess process;
        // Decrypts with AES-256-CTR and a PBKDF2-SHA512 key of 10000 iterations, reading one
        // base64 line; exit code 0 and the plain text on stdout show the two agree.
        process.start(openssl, {"enc", "-d", "-aes-256-ctr", "-pbkdf2", "-md", "sha512", "-iter", "10000",
                                "-a", "-A", "-k", rig.form().Password});
        ASSERT_TRUE(process.waitForStarted(5000));
        process.write(lastSent().toLatin1());
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(15000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_EQ(process.readAllStandardOutput(), QByteArray(text));
    }
}

TEST_F(PreSealedAtOperator, KeepAlivesGoOutSealedAheadEachOnceUnderTheKeyOfTheMoment)
{
    press();
    settle();
    QList<QByteArray> salts;
    for (int i = 0; i < 6; ++i) {
        const int sent = rig.socket.sent.size();
        // Settling already advanced (2 + kKeepAlives) idle delays, so this lands on the
        // keep-alive's due time, when exactly one message must go out.
        rig.clock.advance(rig.form().pttkeepalive.count() -
                          PreSealed::kIdleDelayMs * (2 + PreSealed::kKeepAlives));
        ASSERT_EQ(rig.socket.sent.size(), sent + 1);
        EXPECT_EQ(crypto::OpenSealedText(lastSent(), rig.form().Password), QStringLiteral("PTTHELD"));
        // Not ready means the keep-alive used a text sealed ahead; sealing on the spot would have
        // left readiness true.
        EXPECT_FALSE(sender().preSealedReady()) << "keep-alive " << i << " was sealed on the spot";
        salts << saltOf(lastSent());
        settle();
        EXPECT_TRUE(sender().preSealedReady());
    }
    for (int i = 0; i < salts.size(); ++i)
        for (int j = i + 1; j < salts.size(); ++j)
            EXPECT_NE(salts[i], salts[j]) << "keep-alive " << i << " and " << j;

    // Changed directly and with no settle: the next keep-alive must still open under the new key.
    rig.form().Password = QStringLiteral("another key");
    rig.clock.advance(rig.form().pttkeepalive.count());
    EXPECT_EQ(crypto::OpenSealedText(lastSent(), QStringLiteral("another key")), QStringLiteral("PTTHELD"));
}

TEST(PreSealedKeepAlives, AreMadeOnlyWhileKeepAlivesAreOn)
{
    // With keep-alives every 250 ms their texts are still waiting after two ticks, so readiness
    // then comes only with keep-alives off ("0"); after kKeepAlives more ticks both are ready.
    for (const char *keepAlive : {"250", "0"}) {
        SCOPED_TRACE(std::string("pttkeepalive ") + keepAlive);
        ProgramRig rig{{{"mode", "0"}, {"netmode", "0"}, {"pttkeepalive", keepAlive}}};
        rig.clock.advance(2 * PreSealed::kIdleDelayMs);
        EXPECT_EQ(rig.program().sender().preSealedReady(), QLatin1String(keepAlive) == QLatin1String("0"));
        rig.clock.advance(PreSealed::kKeepAlives * PreSealed::kIdleDelayMs);
        EXPECT_TRUE(rig.program().sender().preSealedReady());
    }
}

TEST(PreSealedAtStation, NothingIsSealedAhead)
{
    // A station (mode 1) as server: even after ten idle ticks nothing is sealed ahead.
    ProgramRig rig{{{"mode", "1"}, {"netmode", "1"}}};
    rig.clock.advance(10 * PreSealed::kIdleDelayMs);
    EXPECT_FALSE(rig.program().sender().preSealedReady());
}
