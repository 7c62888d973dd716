/*
 * Drives the screen button's mouse down and up and the spacebar's key down and up on a ProgramRig
 * built from a settings list. In operator mode (mode and netmode 0) a press is expected to send
 * PTTON and a release PTTOFF, with a status text and an icon change; on an unconnected link an
 * error dialog comes instead. After a spacebar press, repeatkey holds "32", so key auto-repeat
 * sends nothing more, and any other key down clears it. In station mode (mode 1) the sources and
 * the link's PTTON and PTTOFF are expected to work the line DTRPTT picks. With FSEnabled 0 none of
 * them touches a line.
 */
#include "fakes/programrig.h"

#include <gtest/gtest.h>

#include <functional>

namespace colour = form::colour;
using ptt::PttSources;

namespace {

// Builds the resource path that the window's icon file is compared with, such as ":/icons/"
// followed by the file name.
QString iconPath(const fakes::Rig &, const char *file)
{
    return QStringLiteral(":/icons/") + QLatin1String(file);
}

// The error text expected after a handler's prefix when a release is tried with no connected link.
const QString kNotConnected =
    QStringLiteral("40006 - Wrong protocol or connection state for the requested transaction or request");

} // namespace

TEST(PttSourcesTest, SpacebarHeldWithAutoRepeatSendsOnePttOnAndOnePttOff)
{
    fakes::ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
    rig.socket.state = platform::Socket::Connected;
    auto &form = rig.form();
    auto &sources = rig.program().pttSources();

    // Sixty key downs stand for the auto-repeat of one held spacebar. Only the first is expected
    // to send PTTON; the repeat guard stops the rest.
    for (int repeat = 0; repeat < 60; ++repeat)
        sources.Form_KeyDown(PttSources::kSpace);
    EXPECT_EQ(rig.sentOpened(), QStringList{"PTTON"});
    // The guard holds the pressed key as the text "32". While it matches, further key downs of
    // that key send nothing.
    EXPECT_EQ(sources.repeatkey(), QStringLiteral("32"));
    EXPECT_EQ(form.status(), QStringLiteral("PTTON sent to station"));
    EXPECT_EQ(form.window.iconFile(), iconPath(rig, "Ostrel.ico"));
    EXPECT_FALSE(rig.program().transmitTimeout().timer().enabled()); // the operator's timeout watches the
                                                                     // footswitch only

    sources.Form_KeyUp(PttSources::kSpace);
    // One key up ends the hold: PTTOFF follows the single PTTON, and the guard empties so a later
    // press sends again.
    EXPECT_EQ(rig.sentOpened(), (QStringList{"PTTON", "PTTOFF"}));
    EXPECT_TRUE(sources.repeatkey().isEmpty());
    EXPECT_EQ(form.status(), QStringLiteral("PTTOFF sent to station"));
    EXPECT_EQ(form.window.iconFile(), iconPath(rig, "Ostrel1.ico"));
    EXPECT_TRUE(rig.dialogs.messages.empty());
}

TEST(PttSourcesTest, AnotherKeyDownClearsTheRepeatGuardAndOtherKeyUpsDoNothing)
{
    fakes::ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
    rig.socket.state = platform::Socket::Connected;
    auto &form = rig.form();
    auto &sources = rig.program().pttSources();

    sources.Form_KeyDown(PttSources::kSpace);
    // A key down of another key clears the guard even though the spacebar has not gone up.
    sources.Form_KeyDown('A');
    EXPECT_TRUE(sources.repeatkey().isEmpty());
    // A key up of a key other than the spacebar changes nothing, so the status still shows the
    // earlier press.
    sources.Form_KeyUp('A');
    EXPECT_EQ(form.status(), QStringLiteral("PTTON sent to station"));
    sources.Form_KeyDown(PttSources::kSpace);
    // With the guard cleared, the next spacebar key down counts as a new press and sends a second
    // PTTON, with no PTTOFF between the two.
    EXPECT_EQ(rig.sentOpened(), (QStringList{"PTTON", "PTTON"}));
}

TEST(PttSourcesTest, OperatorWithoutTheLinkIsToldOnEachSource)
{
    // No socket state is set here, so every send below finds the link not connected.
    fakes::ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
    auto &form = rig.form();
    auto &sources = rig.program().pttSources();
    // The icon before anything is pressed. A press that fails must leave it unchanged.
    const QString idleIcon = form.window.iconFile();

    // The button shows its pressed status first, and then exactly one dialog, titled PTT Error.
    sources.cmdPTT_MouseDown();
    EXPECT_EQ(form.status(), QStringLiteral("screen PTT pressed"));
    ASSERT_EQ(rig.dialogs.messages.size(), 1u);
    EXPECT_EQ(rig.dialogs.messages[0].text, QStringLiteral("Cannot PTT until connected to station."));
    EXPECT_EQ(rig.dialogs.messages[0].title, QStringLiteral("PTT Error"));
    EXPECT_EQ(form.window.iconFile(), idleIcon); // the steps after the send stay undone

    // The release also shows its own status first. Its dialog is an Information one, whose text
    // joins the mouse-up handler's prefix with kNotConnected.
    sources.cmdPTT_MouseUp();
    EXPECT_EQ(form.status(), QStringLiteral("screen PTT released"));
    ASSERT_EQ(rig.dialogs.messages.size(), 2u);
    EXPECT_EQ(rig.dialogs.messages[1].text,
              QStringLiteral("VB6 runtime error (PTT mouse up): ") + kNotConnected);
    EXPECT_EQ(rig.dialogs.messages[1].icon, platform::Dialogs::Icon::Information);

    // Cleared so that the spacebar's dialogs are counted from zero.
    rig.dialogs.messages.clear();
    sources.Form_KeyDown(PttSources::kSpace);
    sources.Form_KeyDown(PttSources::kSpace); // the guard was never set, so a repeat tries again
    EXPECT_TRUE(sources.repeatkey().isEmpty());
    // Each of the two key downs raised its own dialog, two in all, because the guard stays empty
    // after a failed send. The first is the PTTON error.
    ASSERT_EQ(rig.dialogs.messages.size(), 2u);
    EXPECT_EQ(rig.dialogs.messages[0].text, QStringLiteral("Cannot PTTON until connected to station."));
    EXPECT_EQ(rig.dialogs.messages[0].title, QStringLiteral("PTTON Error"));

    sources.Form_KeyUp(PttSources::kSpace);
    // The key up adds a third dialog with the key-up handler's prefix. Across all these calls
    // nothing at all reached the socket.
    ASSERT_EQ(rig.dialogs.messages.size(), 3u);
    EXPECT_EQ(rig.dialogs.messages[2].text,
              QStringLiteral("VB6 runtime error (Form_KeyUp): ") + kNotConnected);
    EXPECT_TRUE(rig.socket.sent.isEmpty());
}

TEST(PttSourcesTest, StationWithFsOffOnlyShowsThePress)
{
    fakes::ProgramRig rig{{"mode", "1"}, {"netmode", "1"}, {"FSEnabled", "0"}, {"com port", "2"}};
    auto &form = rig.form();
    auto &sources = rig.program().pttSources();
    // The lamp and the icon are captured before the presses; this station, with FSEnabled 0, must
    // change neither.
    const uint32_t dtrLamp = form.shpDTR.FillColor();
    const QString icon = form.window.iconFile();

    sources.cmdPTT_MouseDown();
    EXPECT_EQ(form.status(), QStringLiteral("screen PTT pressed"));
    sources.cmdPTT_MouseUp();
    EXPECT_EQ(form.status(), QStringLiteral("screen PTT released"));

    sources.Form_KeyDown(PttSources::kSpace);
    sources.Form_KeyUp(PttSources::kSpace);
    EXPECT_EQ(form.status(), QStringLiteral("spacebar PTT released"));
    EXPECT_EQ(sources.repeatkey(), QStringLiteral("32")); // kept until another key goes down

    // Neither line is enabled, the timer never starts and nothing is sent. At this station, a
    // press from either source is only shown in the status.
    EXPECT_FALSE(rig.fs.DTREnable());
    EXPECT_FALSE(rig.fs.RTSEnable());
    EXPECT_FALSE(rig.program().transmitTimeout().timer().enabled());
    EXPECT_EQ(form.shpDTR.FillColor(), dtrLamp);
    EXPECT_EQ(form.window.iconFile(), icon);
    EXPECT_TRUE(rig.socket.sent.isEmpty());
    EXPECT_TRUE(rig.dialogs.messages.empty());
}

TEST(PttSourcesTest, AtAKeyingStationBothSourcesWorkTheRtsLineAndShowDsr)
{
    struct Case {
        const char *name;
        std::function<void(PttSources &)> press, release;
        const char *pressed, *released;
    } cases[] = {
        {"button", [](PttSources &s) { s.cmdPTT_MouseDown(); }, [](PttSources &s) { s.cmdPTT_MouseUp(); },
         "screen PTT pressed", "screen PTT released"},
        {"spacebar", [](PttSources &s) { s.Form_KeyDown(PttSources::kSpace); },
         [](PttSources &s) { s.Form_KeyUp(PttSources::kSpace); }, "spacebar PTT pressed",
         "spacebar PTT released"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // DTRPTT 1 picks the RTS line, and 20000 is the interval the transmit timer is expected to
        // take on each press.
        fakes::ProgramRig rig{{"mode", "1"},     {"netmode", "1"}, {"FSEnabled", "1"},
                              {"com port", "2"}, {"DTRPTT", "1"},  {"timeout", "20000"}};
        auto &form = rig.form();
        auto &sources = rig.program().pttSources();

        // setDsr(true) comes before the press and setDsr(false) before the release. The DSR lamp's
        // red and green follow these calls while the source works RTS.
        rig.fs.setDsr(true);
        c.press(sources);
        // Exactly one entry, the RTS raise, is recorded, even though the DTR lamp turns red as
        // well.
        EXPECT_EQ(rig.fs.events, QStringList{"RTS 1"});
        EXPECT_EQ(form.shpDSR.FillColor(), colour::kRed);
        EXPECT_EQ(form.shpDTR.FillColor(), colour::kRed);
        EXPECT_TRUE(rig.program().transmitTimeout().timer().enabled());
        EXPECT_EQ(rig.program().transmitTimeout().timer().interval(), 20000);
        EXPECT_EQ(form.window.iconFile(), iconPath(rig, "Ostrel.ico"));
        EXPECT_EQ(form.status(), QString::fromLatin1(c.pressed));

        rig.fs.setDsr(false);
        c.release(sources);
        EXPECT_EQ(rig.fs.events, (QStringList{"RTS 1", "RTS 0"}));
        EXPECT_EQ(form.shpDSR.FillColor(), colour::kGreen);
        EXPECT_EQ(form.shpDTR.FillColor(), colour::kGreen);
        EXPECT_FALSE(rig.program().transmitTimeout().timer().enabled());
        EXPECT_EQ(form.window.iconFile(), iconPath(rig, "Ostrel1.ico"));
        EXPECT_EQ(form.status(), QString::fromLatin1(c.released));
        // Both sources leave the guard empty. At a station nothing goes to the socket and no
        // dialog appears.
        EXPECT_TRUE(sources.repeatkey().isEmpty());
        EXPECT_TRUE(rig.socket.sent.isEmpty());
        EXPECT_TRUE(rig.dialogs.messages.empty());
    }
}

TEST(StationKeyingTest, LinkMessagesWorkTheChosenLine)
{
    struct Case {
        const char *dtrptt;
        // keyed and released are the whole event lists expected after PTTON and after PTTOFF; the
        // second list includes the first.
        QStringList keyed, released;
        const char *on, *off; // nullptr: the status line is left as it was
    } cases[] = {
        {"0", {"DTR 1"}, {"DTR 1", "DTR 0"}, "PTT - DTR on", "PTT - DTR off"},
        {"1", {"RTS 1"}, {"RTS 1", "RTS 0"}, "PTT - RTS on", "PTT - RTS off"},
        // One that does not read is the default line, as start-up says in the log.
        {"x", {"DTR 1"}, {"DTR 1", "DTR 0"}, "PTT - DTR on", "PTT - DTR off"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("DTRPTT ") + c.dtrptt);
        fakes::ProgramRig rig{{"mode", "1"},     {"netmode", "1"},     {"FSEnabled", "1"},
                              {"com port", "2"}, {"DTRPTT", c.dtrptt}, {"timeout", "45000"}};
        auto &form = rig.form();
        const QString before = form.status();

        // A sealed PTTON from the peer keys the chosen line and starts the 45000 ms timer. The DTR
        // lamp turns red whichever line was chosen.
        rig.peerSendsSealed({"PTTON"});
        EXPECT_EQ(rig.fs.events, c.keyed);
        EXPECT_EQ(form.status(), c.on ? QString::fromLatin1(c.on) : before);
        EXPECT_TRUE(rig.program().transmitTimeout().timer().enabled());
        EXPECT_EQ(rig.program().transmitTimeout().timer().interval(), 45000);
        EXPECT_EQ(form.shpDTR.FillColor(), colour::kRed);
        EXPECT_EQ(form.window.iconFile(), iconPath(rig, "Ostrel.ico"));

        // PTTOFF appends the drop to the same event list, stops the timer and turns the lamp
        // green.
        rig.peerSendsSealed({"PTTOFF"});
        EXPECT_EQ(rig.fs.events, c.released);
        EXPECT_EQ(form.status(), c.off ? QString::fromLatin1(c.off) : before);
        EXPECT_FALSE(rig.program().transmitTimeout().timer().enabled());
        EXPECT_EQ(form.shpDTR.FillColor(), colour::kGreen);
        EXPECT_EQ(form.window.iconFile(), iconPath(rig, "Ostrel1.ico"));
        EXPECT_TRUE(rig.dialogs.messages.empty());
    }
}

TEST(StationKeyingTest, StationWithFsOffIgnoresPtt)
{
    fakes::ProgramRig rig{{"mode", "1"}, {"netmode", "1"}, {"FSEnabled", "0"}, {"com port", "2"}};
    const QString status = rig.form().status();

    // With FSEnabled 0 the PTTON arrives, but no line, the timer and the status all stay as they
    // were.
    rig.peerSendsSealed({"PTTON"});

    EXPECT_FALSE(rig.fs.DTREnable());
    EXPECT_FALSE(rig.fs.RTSEnable());
    EXPECT_FALSE(rig.program().transmitTimeout().timer().enabled());
    EXPECT_EQ(rig.form().status(), status);
}
