/*
 * Tests the link-key helpers. Generated keys follow one grouped shape drawn from a 32-character
 * set and are never judged weak. weakLinkKey names a reason only for keys that are short, one
 * repeated character, or one word with digits or punctuation around it.
 */
#include "app/linkkeys.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

TEST(LinkKeys, AGeneratedKeyIsRandomEasyToTypeAndStrongEnough)
{
    const QRegularExpression shape(QStringLiteral("^([2-9a-km-np-z]{4}-){6}[2-9a-km-np-z]{4}$"));
    std::set<QString> seen;
    std::set<QChar> used;
    // Across 200 draws every key must be distinct, and together they must use all 32 characters,
    // which fails for a generator that never picks some.
    for (int i = 0; i < 200; ++i) {
        const QString key = app::generateLinkKey();
        ASSERT_TRUE(shape.match(key).hasMatch()) << key.toStdString();
        EXPECT_FALSE(app::weakLinkKey(key)) << key.toStdString();
        seen.insert(key);
        for (QChar c : key)
            used.insert(c);
    }
    EXPECT_EQ(seen.size(), 200u);
    // 28 characters from 32 is 140 bits; every one of the 32 turns up in 200 keys.
    used.erase(QLatin1Char('-'));
    EXPECT_EQ(used.size(), 32u);
}

TEST(LinkKeys, WeakKeysAreNamedWithTheirReason)
{
    struct Case {
        const char *key;
        const char *reason; // nullptr: strong enough
    } cases[] = {
        {"abc", "shorter than 16"},
        {"73 de shack", "shorter than 16"},
        {"fifteen chars!!", "shorter than 16"},
        {"xxxxxxxxxxxxxxxxxxxx", "one character repeated"},
        {"8888888888888888", "one character repeated"},
        {"mountaineering2024", "one word"},
        {"2024Mountaineering!!", "one word"},
        {"passwordpassword", "one word"},
        {"correct horse battery staple", nullptr},
        {"a much longer random link key", nullptr},
        {"k7mq-3xhp-w9ae-r2dt", nullptr},
        {"73 de shack and the rig", nullptr},
    };
    for (const auto &c : cases) {
        const std::optional<QString> weak = app::weakLinkKey(QString::fromUtf8(c.key));
        if (!c.reason) {
            EXPECT_FALSE(weak) << c.key << ": " << weak.value_or(QString()).toStdString();
            continue;
        }
        ASSERT_TRUE(weak) << c.key;
        // Only part of the reason is matched, so the wording around it may change without failing
        // the test.
        EXPECT_TRUE(weak->contains(QLatin1String(c.reason))) << c.key << ": " << weak->toStdString();
    }
}
