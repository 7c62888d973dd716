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

TEST_F(SwitchTest, AFlipTurnsItAroundMovesTheCheckMarkAndSavesTheStoredText)
{
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before);
        rig.settings.SaveSetting("settings", "poll", "<absent>");
        form.poll = before;
        form.mnuPoll.setChecked(before);
        const form::Switch poll{form::settings::kPoll, form.poll, form.mnuPoll};
        poll.flip(form);
        EXPECT_EQ(form.poll, !before);
        EXPECT_EQ(form.mnuPoll.Checked(), !before);
        EXPECT_EQ(stored("poll"), before ? QStringLiteral("0") : QStringLiteral("1"));
    }
}

TEST_F(SwitchTest, AViewReadsAndWritesTheFormItselfNotACopy)
{
    const form::PttView ptt(form);
    const form::CatView cat(form);
    form.FSEnabled = false;
    form.rigctl = true;
    EXPECT_TRUE(ptt.fsEnabled().off());
    EXPECT_TRUE(cat.rigctlSwitch().on());

    ptt.fsEnabled().flip(ptt);
    cat.rigctlSwitch().flip(cat);
    EXPECT_TRUE(form.FSEnabled);
    EXPECT_TRUE(form.mnuFSEnabled.Checked());
    EXPECT_EQ(stored("FSEnabled"), QStringLiteral("1"));
    EXPECT_FALSE(form.rigctl);
    EXPECT_FALSE(form.mnuRigctl.Checked());
    EXPECT_EQ(stored("rigctl"), QStringLiteral("0"));

    form.polltime = std::chrono::milliseconds(1500);
    EXPECT_EQ(cat.polltime.count(), 1500);
}
