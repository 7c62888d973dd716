#include "app/program.h"
#include "fakes/fakes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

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
    EXPECT_EQ(form.mnuPortsCom[0]->toolTip(), QStringLiteral("/dev/fake1 (missing)"));
    EXPECT_EQ(form.mnuVFOCom[15]->toolTip(), QStringLiteral("/dev/fake16 (missing)"));
}

TEST_F(PortMenusTest, AssignDevicePutsTheChosenDeviceInTheChosenSlotAndOpensItThere)
{
    QTemporaryDir dev;
    const QString adapter = dev.filePath(QStringLiteral("usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0"));
    QFile(adapter).open(QIODevice::WriteOnly);
    rig.fs.portMap = &rig.settings;
    rig.vfo.portMap = &rig.settings;
    rig.serialDevices = {{dev.filePath(QStringLiteral("other")), {}, {}, {}, {}},
                         {adapter, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FTDI"),
                          QStringLiteral("FT232R USB UART"), QStringLiteral("A1B2C3D4")}};
    ports.mnuPortsCom_Click(2);
    rig.settings.SaveSetting("ports", "COM3", dev.filePath(QStringLiteral("gone")));
    ports.showDevicePaths();
    EXPECT_EQ(form.mnuPortsCom[2]->detail(),
              form::PortMenus::shortPath(dev.filePath(QStringLiteral("gone"))) +
                  QStringLiteral(" (missing)"));

    rig.dialogs.choices = {1, 2}; // the adapter, into Com3, whose device is gone: nothing to ask
    program.menuItemClicked(form.mnuPortsAssign);
    ASSERT_EQ(rig.dialogs.offers.size(), 2u);
    EXPECT_EQ(rig.dialogs.offers[0].items[1],
              adapter + QStringLiteral(" (ttyUSB0): FTDI FT232R USB UART, serial A1B2C3D4"));
    EXPECT_EQ(rig.dialogs.offers[1].items[0], QStringLiteral("Com1: /dev/ttyS0"));
    EXPECT_EQ(rig.dialogs.offers[1].items[2],
              QStringLiteral("Com3: ") + dev.filePath(QStringLiteral("gone")));
    EXPECT_EQ(rig.dialogs.offers[1].current, 1) << "the slot in use is offered first";
    // Stored as the ports key always was, and opened through the item's own path.
    EXPECT_EQ(rig.settings.GetSetting("ports", "COM3"), adapter);
    EXPECT_EQ(stored("com port"), QStringLiteral("3"));
    EXPECT_TRUE(rig.fs.PortOpen());
    EXPECT_EQ(rig.fs.CommPort(), 3);
    EXPECT_EQ(checked(form.mnuPortsCom), std::vector<int>{3});
    EXPECT_EQ(form.mnuPortsCom[2]->detail(), form::PortMenus::shortPath(adapter));
    EXPECT_EQ(form.mnuPortsCom[2]->toolTip(), adapter);
    EXPECT_EQ(form.status(),
              QStringLiteral("Com3 is %1 now: switch on Options → FS Enabled to use it").arg(adapter));

    // Asked again, the device in the slot is offered first; cancelling either list changes nothing.
    for (const std::deque<int> &answers : {std::deque<int>{}, std::deque<int>{0}}) {
        rig.dialogs.offers.clear();
        rig.dialogs.choices = answers;
        program.menuItemClicked(form.mnuPortsAssign);
        EXPECT_EQ(rig.dialogs.offers[0].current, 1);
        EXPECT_EQ(rig.settings.GetSetting("ports", "COM3"), adapter);
        EXPECT_EQ(rig.fs.CommPort(), 3);
    }

    // The VFO menu's item fills a VFO slot; a device that fails to open is reported as its item does.
    rig.dialogs.choices = {0, 11};
    program.menuItemClicked(form.mnuVFOAssign);
    EXPECT_EQ(rig.settings.GetSetting("ports", "COM12"), dev.filePath(QStringLiteral("other")));
    EXPECT_EQ(stored("vfoport"), QStringLiteral("12"));
    EXPECT_EQ(rig.dialogs.texts(), QStringList{"VB6 runtime error (vfo com12): 8002 - Invalid port number"});
    EXPECT_EQ(form.mnuVFOCom[11]->detail(),
              form::PortMenus::shortPath(dev.filePath(QStringLiteral("other"))) +
                  QStringLiteral(" (missing)"));

    // Nothing present: told so, no list.
    rig.serialDevices.clear();
    rig.dialogs.offers.clear();
    program.menuItemClicked(form.mnuPortsAssign);
    EXPECT_TRUE(rig.dialogs.offers.empty());
    EXPECT_TRUE(rig.dialogs.texts().last().startsWith(QStringLiteral("No serial device is present.")));
}

TEST_F(PortMenusTest, AssignDeviceOffersTheAdapterAndAFreeSlotAndNeverClobbersTheOnboardPortUnasked)
{
    // What a new user's computer shows: the onboard port first by node, the USB adapter by its
    // stable name; slot 1 (the FS port's) is the onboard port's by default.
    const QString adapter = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0");
    rig.fs.portMap = &rig.settings;
    rig.serialDevices = {{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS0"), {}, {}, {}},
                         {adapter, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FTDI"), {}, {}}};
    struct Case {
        const char *what;
        std::deque<int> answers;
        int device, slot; // what each list offered first
        const char *com1, *com2;
    } cases[] = {
        {"two OKs put the adapter in a free slot", {1, 1}, 1, 1, nullptr, "adapter"},
        {"the onboard slot only when asked, and kept on Keep it", {1, 0, 1}, 1, 1, nullptr, nullptr},
        {"the onboard slot replaced on Replace it", {1, 0, 0}, 1, 1, "adapter", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *key : {"COM1", "COM2"})
            rig.settings.SaveSetting("ports", key, QString());
        rig.dialogs.offers.clear();
        rig.dialogs.choices = c.answers;
        program.menuItemClicked(form.mnuPortsAssign);
        ASSERT_GE(rig.dialogs.offers.size(), 2u);
        EXPECT_EQ(rig.dialogs.offers[0].current, c.device);
        EXPECT_EQ(rig.dialogs.offers[1].current, c.slot);
        const auto named = [&](const char *v) { return v ? adapter : QString(); };
        EXPECT_EQ(rig.settings.GetSetting("ports", "COM1"), named(c.com1));
        EXPECT_EQ(rig.settings.GetSetting("ports", "COM2"), named(c.com2));
    }
    // The slot that names the adapter already is the one offered.
    rig.dialogs.offers.clear();
    rig.dialogs.choices = {1};
    program.menuItemClicked(form.mnuPortsAssign);
    ASSERT_EQ(rig.dialogs.offers.size(), 2u);
    EXPECT_EQ(rig.dialogs.offers[1].current, 0);
}

TEST_F(PortMenusTest, AMenuShowsTheDevicesThatMatterAndTellsEveryMissingOneInItsTooltip)
{
    QTemporaryDir dev;
    const QString adapter =
        dev.filePath(QStringLiteral("usb-Prolific_Technology_Inc._USB-Serial_Controller_D-if00-port0"));
    QFile(adapter).open(QIODevice::WriteOnly);
    const QString gone = dev.filePath(QStringLiteral("gone"));
    // The FS port reads the slots' devices from the settings; the VFO port's unnamed slots stand
    // for devices no machine has (/dev/fakeN), in use (Com5) and not (Com6).
    rig.fs.portMap = &rig.settings;
    rig.settings.SaveSetting("ports", "COM3", adapter);
    rig.settings.SaveSetting("ports", "COM4", gone);
    form.vfoport = QStringLiteral("5");
    ports.showDevicePaths();

    const struct {
        const char *name;
        form::MenuItem &item;
        QString detail, tip;
    } cases[] = {
        {"named, present", *form.mnuPortsCom[2], form::PortMenus::shortPath(adapter), adapter},
        {"named, missing", *form.mnuPortsCom[3], form::PortMenus::shortPath(gone) + " (missing)",
         gone + " (missing)"},
        {"unnamed, missing, in use", *form.mnuVFOCom[4], "/dev/fake5 (missing)", "/dev/fake5 (missing)"},
        {"unnamed, missing, idle", *form.mnuVFOCom[5], QString(), "/dev/fake6 (missing)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.item.detail(), c.detail);
        EXPECT_EQ(c.item.toolTip(), c.tip);
    }

    // A long name keeps its start and its end, where by-id names differ.
    const QString shown = form::PortMenus::shortPath(adapter);
    EXPECT_EQ(shown.size(), 44);
    EXPECT_TRUE(shown.startsWith(adapter.left(22)));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("_D-if00-port0")));
    EXPECT_EQ(form::PortMenus::shortPath(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
}
