/*
 * Checks that text sealed by crypto::SealText opens with the openssl enc command, and that
 * openssl's output opens with crypto::OpenSealedText. Both sides use AES-256 in counter mode,
 * PBKDF2 with SHA-512 and 10000 iterations, and single-line Base64. Each test runs every case
 * through its own openssl process, fed on standard input. The fixture stops the test through
 * OSTREL_REQUIRE when openssl is not on PATH.
 */
#include "crypto/cipher.h"
#include "support/require.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

using namespace crypto;

namespace {

// Holds one run's outcome. Every field keeps its default when the command did not start or timed
// out, and finished is false after a crash.
struct ProcessResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs the openssl command with an argument vector (no shell), feeding input on standard input;
// every wait is bounded so a stuck command fails the test instead of hanging it.
ProcessResult runOpenssl(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    ProcessResult result;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return result;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(15000)) {
        // A timed-out command is killed and briefly waited for, so it does not outlive the test.
        process.kill();
        process.waitForFinished(2000);
        return result;
    }
    // A crash also returns, with finished false, so callers assert on finished before trusting
    // exitCode.
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

QStringList encArguments(const QString &passPhrase, bool decrypt)
{
    QStringList arguments{QStringLiteral("enc")};
    if (decrypt)
        arguments << QStringLiteral("-d");
    // -a with -A writes or reads Base64 on one unbroken line, and -k takes the pass phrase from
    // the argument list.
    arguments << QStringLiteral("-aes-256-ctr") << QStringLiteral("-pbkdf2") << QStringLiteral("-md")
              << QStringLiteral("sha512") << QStringLiteral("-iter") << QStringLiteral("10000")
              << QStringLiteral("-a") << QStringLiteral("-A") << QStringLiteral("-k") << passPhrase;
    return arguments;
}

struct Case {
    QString text;
    QString passPhrase;
};

// Cases cover empty text, an empty pass phrase, a non-ASCII pass phrase, single two-byte
// characters, and text several cipher blocks long with multi-byte characters.
const Case kCases[] = {
    {QString(), QStringLiteral("Z5 Lumber Gatehouse")},
    {QStringLiteral("PTTON"), QStringLiteral("Z5 Lumber Gatehouse")},
    {QStringLiteral("FA00014074000;MD2;"), QStringLiteral("clé du poste")},
    {QStringLiteral("Grüße aus 東京 📻 73 de a station far away, several counter blocks long"),
     QStringLiteral("Z5 Lumber Gatehouse")},
    {QStringLiteral("é"), QStringLiteral("clé du poste")},
    {QStringLiteral("PTTOFF"), QString()},
};

class CipherWithOpenssl : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        OSTREL_REQUIRE(!m_openssl.isEmpty(), "the openssl command is not on PATH");
    }

    QString m_openssl;
};

} // namespace

TEST_F(CipherWithOpenssl, OpensslOpensSealedText)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString sealed = SealText(c.text, c.passPhrase);
        const ProcessResult opened =
            runOpenssl(m_openssl, encArguments(c.passPhrase, true), sealed.toLatin1() + '\n');
        ASSERT_TRUE(opened.finished);
        EXPECT_EQ(opened.exitCode, 0) << opened.errors.toStdString();
        // openssl prints raw bytes, so this match shows that sealing turns the text into UTF-8
        // first.
        EXPECT_EQ(opened.output, c.text.toUtf8());
    }
}

TEST_F(CipherWithOpenssl, OpensslSealedTextOpens)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.text.toStdString());
        const ProcessResult sealed =
            runOpenssl(m_openssl, encArguments(c.passPhrase, false), c.text.toUtf8());
        ASSERT_TRUE(sealed.finished);
        ASSERT_EQ(sealed.exitCode, 0) << sealed.errors.toStdString();
        // trimmed drops the newline that ends openssl's line, so the text passed on is the bare
        // Base64.
        const QString line = QString::fromLatin1(sealed.output).trimmed();
        EXPECT_TRUE(line.startsWith(QStringLiteral("U2FsdGVkX1")));
        EXPECT_EQ(OpenSealedText(line, c.passPhrase), c.text);
    }
}
