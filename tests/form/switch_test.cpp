#include "app/program.h"
#include "fakes/fakes.h"
#include "form/catview.h"
#include "form/pttview.h"
#include "form/switch.h"

#include <gtest/gtest.h>

namespace {

class SwitchTest : public ::testing::Test {
protected:
    SwitchTest() : program(rig.environment()) {}

    QString stored(const char *key) const
    {
        return rig.settings.GetSetting("settings", QString::fromLatin1(key), QStringLiteral("<absent>"));
    }

    fakes::Rig rig;
    app::Program program;
    form::frmQuenlar &form = program.form();
};

} // namespace

TEST_F(SwitchTest, AFlipTurnsZeroAndOneAroundMovesTheCheckMarkAndSavesAnythingElseStaysUnsaved)
{
    struct Case {
        const char *before;
        bool flipped;
        const char *after;
        bool checked;
        const char *saved;
    };
    const Case cases[] = {
        {"0", true, "1", true, "1"},
        {"1", true, "0", false, "0"},
        {"", false, "", false, "<absent>"},
        {"2", false, "2", false, "<absent>"},
        {"on", false, "on", false, "<absent>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        rig.settings.SaveSetting("settings", "poll", "<absent>");
        form.poll = QString::fromLatin1(c.before);
        form.mnuPoll.setChecked(false);
        const form::Switch poll{form::settings::kPoll, form.poll, form.mnuPoll};
        EXPECT_EQ(poll.flip(form), c.flipped);
        EXPECT_EQ(form.poll, QString::fromLatin1(c.after));
        EXPECT_EQ(form.mnuPoll.Checked(), c.checked);
        EXPECT_EQ(stored("poll"), QString::fromLatin1(c.saved));
    }
}

TEST_F(SwitchTest, AViewReadsAndWritesTheFormItselfNotACopy)
{
    const form::PttView ptt(form);
    const form::CatView cat(form);
    form.FSEnabled = QStringLiteral("0");
    form.rigctl = QStringLiteral("1");
    EXPECT_TRUE(ptt.fsEnabled().off());
    EXPECT_TRUE(cat.rigctlSwitch().on());

    EXPECT_TRUE(ptt.fsEnabled().flip(ptt));
    EXPECT_TRUE(cat.rigctlSwitch().flip(cat));
    EXPECT_EQ(form.FSEnabled, QStringLiteral("1"));
    EXPECT_TRUE(form.mnuFSEnabled.Checked());
    EXPECT_EQ(stored("FSEnabled"), QStringLiteral("1"));
    EXPECT_EQ(form.rigctl, QStringLiteral("0"));
    EXPECT_FALSE(form.mnuRigctl.Checked());
    EXPECT_EQ(stored("rigctl"), QStringLiteral("0"));

    form.polltime = std::chrono::milliseconds(1500);
    EXPECT_EQ(cat.polltime.count(), 1500);
}
