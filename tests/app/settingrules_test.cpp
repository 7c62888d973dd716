/*
 * Checks the setting-key table form::settings::kAll against the config-set check app::refusal and
 * the lookups app::isKnownKey and app::nearestKnownKey. Each key is tested by its kind: choices,
 * numeric range, sealed value or free text. A started program's written settings file is also
 * walked to show every key it writes is known.
 */
#include "app/settingrules.h"
#include "fakes/programrig.h"
#include "form/audiowindows.h"
#include "form/settingkeys.h"

#include <gtest/gtest.h>

namespace {

using form::settings::Key;

// Turns the optional refusal into text, with an empty QString meaning accepted, so each EXPECT_EQ
// against QString() reads as "config set takes it".
QString refused(const Key &key, const QString &value)
{
    return app::refusal(QString::fromLatin1(key.section), key.key(), value).value_or(QString());
}

} // namespace

// What start-up writes for a missing key must be what "config set" would take.
TEST(SettingKeys, EveryFallbackStartUpWritesIsAValueConfigSetAccepts)
{
    // Keys without a fallback are skipped, since start-up writes nothing for them.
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
        // Each key falls into exactly one branch, tried in order: choices, then range, then
        // sealed, then free text. ruled counts keys in the first three.
        if (key->hasChoices()) {
            ++ruled;
            for (const auto &choice : key->choices)
                EXPECT_EQ(refused(*key, QString::fromLatin1(choice.value)), QString());
            // Every key with choices must refuse "3".
            EXPECT_NE(refused(*key, QStringLiteral("3")), QString());
        } else if (key->hasRange()) {
            ++ruled;
            // Numbers one step outside the range must be refused: for a whole-number range of 50
            // to 10000, 49 and 10001. Decimal keys step by 0.1 instead.
            const double step = key->decimal ? 0.1 : 1;
            for (double n : {key->low, key->high})
                EXPECT_EQ(refused(*key, QString::number(n)), QString());
            for (double n : {key->low - step, key->high + step})
                EXPECT_NE(refused(*key, QString::number(n)), QString());
        } else if (key->sealed) {
            ++ruled;
            // A sealed key refuses plain text.
            EXPECT_NE(refused(*key, QStringLiteral("in clear")), QString());
        } else {
            EXPECT_EQ(refused(*key, QStringLiteral("any text")), QString());
        }
    }
    // the keys the menus limit, the reconnect pair, the keep-alive three, the power-on line's four
    // and the transmission log's two
    EXPECT_EQ(ruled, 37);
}

TEST(SettingKeys, AKeyNoPartOfTheProgramReadsIsUnknownAndTheNearestKnownKeyIsNamed)
{
    struct Case {
        const char *section, *key;
        bool known;
        // Where nearest is set, the suggestion must match exactly, in the form "[section] key".
        const char *nearest; // nullptr: not looked at
    } cases[] = {
        {"settings", "securelink", true, nullptr},
        {"SETTINGS", "Com Port", true, nullptr}, // the store matches without regard to case
        {"settings", "TCP Port 2", true, nullptr},
        {"ports", "COM1", true, nullptr},
        {"ports", "com16", true, nullptr},
        {"Mumble", "Password", true, nullptr},
        {"mumble", "channel", true, nullptr},
        {"Sonobus", "Location", true, nullptr},
        {"settings", "securelnk", false, "[settings] securelink"},
        {"setings", "rigctlport", false, "[settings] rigctlport"},
        {"settings", "TCP Port 3", false, "[settings] TCP Port 2"},
        {"port", "COM3", false, "[ports] COM3"},
        {"Mumble", "Pasword", false, "[Mumble] Password"},
        {"ports", "COM17", false, nullptr},
        {"ports", "COM0", false, nullptr},
        {"Sonobus", "Server", false, nullptr},
        {"settings", "", false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key);
        const QString section = QString::fromLatin1(c.section), key = QString::fromLatin1(c.key);
        EXPECT_EQ(app::isKnownKey(section, key), c.known);
        if (c.nearest) {
            EXPECT_EQ(app::nearestKnownKey(section, key), QLatin1String(c.nearest));
        }
    }
}

// The table is the program's own list: every key a started program writes, at either end and
// from the audio windows, is one "config set" takes.
TEST(SettingKeys, EveryKeyAStartedProgramWritesIsKnown)
{
    // Runs once per mode, so keys written by either end are covered.
    for (const char *mode : {"0", "1"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        fakes::ProgramRig rig{{"mode", mode},      {"netmode", "0"}, {"FSEnabled", "1"},   {"com port", "1"},
                              {"VFOEnabled", "1"}, {"vfoport", "2"}, {"host", "127.0.0.1"}};
        rig.settings.SaveSetting(QStringLiteral("ports"), QStringLiteral("COM1"),
                                 QStringLiteral("/dev/ttyUSB0"));
        auto &audio = rig.form().audioWindows();
        audio.mumble();
        // Leaving each Mumble field writes its value, so those keys appear in the store.
        for (auto field : {form::frmConfig_Audio::Server, form::frmConfig_Audio::Port,
                           form::frmConfig_Audio::User, form::frmConfig_Audio::Password,
                           form::frmConfig_Audio::Channel, form::frmConfig_Audio::Location})
            audio.mumbleObject().LostFocus(field);
        audio.sonobusObject().txtLocation_LostFocus();
        // Closing the window writes the window's place too.
        rig.program().windowClosing(); // the window's place

        int written = 0;
        for (const auto &section : rig.settings.sections())
            for (const auto &entry : section.entries) {
                // Entries flagged verbatim are neither counted nor checked.
                if (entry.verbatim)
                    continue;
                ++written;
                EXPECT_TRUE(app::isKnownKey(section.name, entry.key))
                    << "[" << section.name.toStdString() << "] " << entry.key.toStdString();
            }
        // Guards against the loop passing vacuously on an empty store.
        EXPECT_GT(written, 0);
        EXPECT_TRUE(rig.settings.hasSetting(QStringLiteral("Mumble"), QStringLiteral("Channel")));
        EXPECT_TRUE(rig.settings.hasSetting(QStringLiteral("Sonobus"), QStringLiteral("Location")));
    }
}
