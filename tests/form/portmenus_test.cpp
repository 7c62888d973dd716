#include "app/program.h"
#include "fakes/fakes.h"

#include <gtest/gtest.h>

namespace {

class PortMenusTest : public ::testing::Test {
protected:
    PortMenusTest() : program(rig.environment()) {}

    QString stored(const char *key) const
    {
        return rig.settings.GetSetting("settings", QString::fromLatin1(key), QStringLiteral("<absent>"));
    }
    std::vector<int> checked(const std::array<std::unique_ptr<form::MenuItem>, 16> &items) const
    {
        std::vector<int> out;
        for (int i = 0; i < 16; ++i)
            if (items[i]->Checked())
                out.push_back(i + 1);
        return out;
    }

    fakes::Rig rig;
    app::Program program;
    form::frmQuenlar &form = program.form();
    form::PortMenus &ports = program.portMenus();
};

} // namespace

TEST_F(PortMenusTest, ChoosingAFootswitchPortOpensItShowsDsrAndMovesTheCheckMark)
{
    rig.fs.dsr = true;
    ports.mnuPortsCom_Click(3);
    EXPECT_EQ(stored("com port"), QStringLiteral("3"));
    EXPECT_EQ(form.comport, QStringLiteral("3"));
    EXPECT_TRUE(rig.fs.PortOpen());
    EXPECT_EQ(rig.fs.CommPort(), 3);
    EXPECT_EQ(rig.fs.Settings(), QStringLiteral("9600,N,8,1"));
    EXPECT_EQ(form.shpDSR.FillColor(), form::colour::kRed);
    EXPECT_EQ(checked(form.mnuPortsCom), std::vector<int>{3});

    rig.fs.dsr = false;
    ports.mnuPortsCom_Click(3); // the same item reopens the port
    EXPECT_EQ(rig.fs.events.filter(QStringLiteral("o")), (QStringList{"open 3", "close", "open 3"}));
    EXPECT_EQ(form.shpDSR.FillColor(), form::colour::kGreen);
}

TEST_F(PortMenusTest, AFailedOpenKeepsTheStoredNumberButNotTheCheckMark)
{
    ports.mnuVFOCom_Click(6);
    EXPECT_EQ(rig.vfo.Settings(), QStringLiteral("38400,N,8,1"));
    rig.vfo.setSettings(QStringLiteral("1200,N,8,1"));

    ports.mnuVFOCom_Click(12); // no such device
    EXPECT_EQ(rig.dialogs.texts(), QStringList{"VB6 runtime error (vfo com12): 8002 - Invalid port number"});
    EXPECT_EQ(rig.dialogs.messages[0].icon, platform::Dialogs::Icon::Information);
    EXPECT_EQ(stored("vfoport"), QStringLiteral("12"));
    EXPECT_EQ(form.vfoport, QStringLiteral("12"));
    EXPECT_FALSE(rig.vfo.PortOpen());
    EXPECT_EQ(rig.vfo.CommPort(), 12);
    EXPECT_EQ(checked(form.mnuVFOCom), std::vector<int>{6});
    EXPECT_EQ(rig.vfo.Settings(), QStringLiteral("1200,N,8,1")); // not written after the failure
}

TEST_F(PortMenusTest, EachFootswitchItemReportsWithItsOwnContext)
{
    rig.fs.busy = {7};
    rig.fs.present = {7};
    ports.mnuPortsCom_Click(7);
    ports.mnuPortsCom_Click(16);
    EXPECT_EQ(rig.dialogs.texts(), (QStringList{"VB6 runtime error(com7): 8005 - Port already open",
                                                "VB6 runtime error (com16): 8002 - Invalid port number"}));
}

TEST_F(PortMenusTest, MenuItemsClickThroughTheWindowEventsAndShowTheirDevices)
{
    program.menuItemClicked(*form.mnuVFOCom[1]);
    EXPECT_TRUE(rig.vfo.PortOpen());
    EXPECT_EQ(rig.vfo.CommPort(), 2);
    EXPECT_EQ(form.mnuPortsCom[0]->toolTip(), QStringLiteral("/dev/fake1"));
    EXPECT_EQ(form.mnuVFOCom[15]->toolTip(), QStringLiteral("/dev/fake16"));
}
