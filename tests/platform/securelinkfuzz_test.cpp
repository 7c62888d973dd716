// The fuzz target's body (fuzz/securelinkbody.h) on its seeds and on pseudo-random inputs, so
// that the sanitizer run of the unit tests covers a secure server's arrival path too.

#include "securelinkbody.h"

#include "platform/securelink/tlssession.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using securelink::TlsSession;

std::vector<std::pair<QString, QByteArray>> seeds()
{
    std::vector<std::pair<QString, QByteArray>> all;
    const QDir dir(QStringLiteral(OSTREL_FUZZ_CORPUS "/securelink"));
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        all.emplace_back(name, file.readAll());
    }
    return all;
}

QString run(const QByteArray &input)
{
    return fuzz::secureLinkArrival(reinterpret_cast<const uint8_t *>(input.constData()),
                                   static_cast<size_t>(input.size()));
}

TEST(SecureLinkArrival, EverySeedRunsCleanAndTheHelloGetsPastTheKeyCheck)
{
    const auto all = seeds();
    ASSERT_GE(all.size(), 3u);
    bool sawHello = false;
    for (const auto &[name, input] : all) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(run(input), QString());
        if (name != QLatin1String("hello"))
            continue;
        // A real hello under the target's key: the server answers it, so the fuzzer starts deep.
        sawHello = true;
        TlsSession server(TlsSession::Role::Server, fuzz::secureLinkKey(), fuzz::kSecureLinkIdentity);
        const QByteArray answer = server.feed(input.mid(2));
        EXPECT_EQ(server.state(), TlsSession::State::Handshaking) << server.description().toStdString();
        EXPECT_TRUE(answer.startsWith("\x16\x03\x03")) << answer.toHex().toStdString();
    }
    EXPECT_TRUE(sawHello);
}

TEST(SecureLinkArrival, PseudoRandomInputsAndDamagedSeedsRunClean)
{
    const auto all = seeds();
    ASSERT_FALSE(all.empty());
    std::mt19937 random(20240613);
    auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
    for (int i = 0; i < 3000; ++i) {
        QByteArray input;
        if (i % 2 == 0) {
            input.resize(static_cast<qsizetype>(below(600)));
            for (char &c : input)
                c = static_cast<char>(random());
        } else {
            // A seed with a few bytes changed and perhaps cut short: near the real structure.
            input = all[below(all.size())].second;
            if (input.isEmpty())
                continue;
            for (size_t flips = 1 + below(4); flips > 0; --flips)
                input[static_cast<qsizetype>(below(input.size()))] = static_cast<char>(random());
            if (below(4) == 0)
                input.truncate(static_cast<qsizetype>(below(input.size() + 1)));
        }
        const QString fault = run(input);
        ASSERT_EQ(fault, QString()) << "input " << i << ": " << input.toHex().toStdString();
    }
}

} // namespace
