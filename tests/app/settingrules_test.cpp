#include "app/settingrules.h"
#include "form/settingkeys.h"

#include <gtest/gtest.h>

namespace {

using form::settings::Key;

QString refused(const Key &key, const QString &value)
{
    return app::refusal(QString::fromLatin1(key.section), key.key(), value).value_or(QString());
}

} // namespace

// What start-up writes for a missing key must be what "config set" would take.
TEST(SettingKeys, EveryFallbackStartUpWritesIsAValueConfigSetAccepts)
{
    for (const Key *key : form::settings::kAll) {
        if (!key->fallback)
            continue;
        SCOPED_TRACE(key->name);
        EXPECT_EQ(refused(*key, key->fallbackValue()), QString());
    }
}

TEST(SettingKeys, ConfigSetTakesTheTablesChoicesAndRangesAndNothingBeyond)
{
    int ruled = 0;
    for (const Key *key : form::settings::kAll) {
        SCOPED_TRACE(key->name);
        if (key->hasChoices()) {
            ++ruled;
            for (const auto &choice : key->choices)
                EXPECT_EQ(refused(*key, QString::fromLatin1(choice.value)), QString());
            EXPECT_NE(refused(*key, QStringLiteral("3")), QString());
        } else if (key->hasRange()) {
            ++ruled;
            const double step = key->decimal ? 0.1 : 1;
            for (double n : {key->low, key->high})
                EXPECT_EQ(refused(*key, QString::number(n)), QString());
            for (double n : {key->low - step, key->high + step})
                EXPECT_NE(refused(*key, QString::number(n)), QString());
        } else if (key->sealed) {
            ++ruled;
            EXPECT_NE(refused(*key, QStringLiteral("in clear")), QString());
        } else {
            EXPECT_EQ(refused(*key, QStringLiteral("any text")), QString());
        }
    }
    EXPECT_EQ(ruled, 28); // the keys the menus limit, and the reconnect pair
}
