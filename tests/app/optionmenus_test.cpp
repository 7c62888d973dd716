/*
 * Drives the option menus of a loaded operator program through the fake rig: value prompts with
 * their bounds and error dialogs, switches saved at once, and the mode, port and poll items with
 * their effects on the form. It also covers the link-key change with its refusals, and the help
 * items. Answers are queued on the fake dialogs before each click; a prompt with no queued answer
 * is taken as Cancel, which several cases rely on. Each check reads either the form or the
 * settings the menus wrote.
 */
#include "app/program.h"
#include "crypto/cipher.h"
#include "fakes/fakes.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using app::OptionMenus;
using form::Lamp;

namespace {

// A started operator (client) with the menus ready to click.
class OptionMenusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        save("mode", "0");
        save("netmode", "0");
        program = std::make_unique<app::Program>(rig.environment());
        program->load();
        // Messages shown while loading are dropped so each test counts only the ones its own
        // clicks cause.
        rig.dialogs.messages.clear();
    }
    void save(const char *key, const char *value)
    {
        rig.settings.SaveSetting("settings", QString::fromLatin1(key), QString::fromLatin1(value));
    }
    QString stored(const char *key) const
    {
        // The "<absent>" fallback lets a check tell a missing setting from a stored empty one.
        return rig.settings.GetSetting("settings", QString::fromLatin1(key), QStringLiteral("<absent>"));
    }
    void answer(const QString &text) { rig.dialogs.answers.push_back(text); }
    form::frmQuenlar &form() { return program->form(); }
    OptionMenus &menus() { return program->optionMenus(); }

    fakes::Rig rig;
    std::unique_ptr<app::Program> program;
};

} // namespace

TEST_F(OptionMenusTest, ValuePromptsTestBothBoundsInclusiveAndSaveTheAnswerAsTyped)
{
    // Each row is one click with one typed answer. The pairs around each bound show both ends are
    // inclusive: 120000 accepted and 120001 refused, 1024 refused and 1025 accepted, 65535
    // accepted and 65536 refused, 499 refused and 500 accepted, 100 accepted and 100.5 refused,
    // -3.0 accepted and 3.01 refused.
    struct Case {
        void (OptionMenus::*handler)();
        const char *key;
        const char *answer;
        const char *errorTitle; // nullptr: accepted
    } cases[] = {
        {&OptionMenus::mnuTimeout_Click, "timeout", "0", nullptr},
        {&OptionMenus::mnuTimeout_Click, "timeout", "120000", nullptr},
        {&OptionMenus::mnuTimeout_Click, "timeout", "120001", "Timer Value Error"},
        {&OptionMenus::mnuDefineTCP1_Click, "TCP Port", "1024", "TCP Port Number Error"},
        {&OptionMenus::mnuDefineTCP1_Click, "TCP Port", "1025", nullptr},
        {&OptionMenus::mnuDefineTCP2_Click, "TCP Port 2", "65535", nullptr},
        {&OptionMenus::mnuDefineTCP2_Click, "TCP Port 2", "65536", "TCP Port Error"},
        {&OptionMenus::mnuPollTimer_Click, "polltime", "499", "Poll Timer Value Error"},
        {&OptionMenus::mnuPollTimer_Click, "polltime", "500", nullptr},
        {&OptionMenus::mnuDebounce_Click, "debouncetime", "100", nullptr},
        {&OptionMenus::mnuDebounce_Click, "debouncetime", "100.5", "Debounce Timer Value Error"},
        {&OptionMenus::mnuDebounce_Click, "debouncetime", "10.5", nullptr},
        {&OptionMenus::mnuRTTYOffsetValue_Click, "rttyoffsetvalue", "-3.0", nullptr},
        {&OptionMenus::mnuRTTYOffsetValue_Click, "rttyoffsetvalue", "3.01", "RTTY Offset Value Error"},
    };
    for (const auto &c : cases) {
        const QString before = stored(c.key);
        rig.dialogs.messages.clear();
        answer(QString::fromLatin1(c.answer));
        (menus().*c.handler)();
        if (c.errorTitle) {
            ASSERT_EQ(rig.dialogs.messages.size(), 1u) << c.key << " " << c.answer;
            EXPECT_EQ(rig.dialogs.messages[0].title, QString::fromLatin1(c.errorTitle));
            EXPECT_EQ(stored(c.key), before) << c.answer;
        } else {
            EXPECT_TRUE(rig.dialogs.messages.empty()) << c.key << " " << c.answer;
            // An accepted answer is stored exactly as typed, so "-3.0" stays "-3.0" rather than
            // becoming a reformatted number.
            EXPECT_EQ(stored(c.key), QString::fromLatin1(c.answer));
        }
    }
    EXPECT_EQ(form().debouncetime.count(), 10); // 10.5 rounds half to even
    EXPECT_EQ(form().polltime.count(), 500);
    EXPECT_EQ(form().mnuTCPPort1.caption(), QStringLiteral("TCP Port 1025"));
    EXPECT_EQ(form().port, QStringLiteral("1025")); // at once, though the socket keeps its port
    // Defining TCP Port 1 changes only the form's port and the menu caption; the socket stays on
    // 9877, since only a port choice made with the socket closed moves it.
    EXPECT_EQ(rig.socket.LocalPort(), 9877);
    EXPECT_EQ(form().mnuTCPPort2.caption(), QStringLiteral("TCP Port 65535"));
}

TEST_F(OptionMenusTest, PromptTextsNameTheCurrentValues)
{
    // No answers are queued, so both prompts are cancelled; the test reads only the prompt texts
    // they showed.
    menus().mnuDefineTCP2_Click();
    menus().mnuRTTYOffsetValue_Click();
    EXPECT_EQ(
        rig.dialogs.prompts,
        (QStringList{
            "Enter new port for TCP Port 9878",
            "Enter new RTTY offset value in kHz (suggested -2.1 for K3 on LSB). Current value is -2.1"}));
}

TEST_F(OptionMenusTest, EmptyAnswersChangeNothingAndNonNumbersGiveTheErrorReport)
{
    menus().mnuTimeout_Click(); // Cancel
    // "abc" and "12,5" are not numbers to the handlers, so each gives the runtime-error report
    // named after its handler and nothing is stored; a comma is not taken as a decimal point.
    answer(QStringLiteral("abc"));
    menus().mnuTimeout_Click();
    answer(QStringLiteral("12,5"));
    menus().mnuDebounce_Click();
    // These are the values present after load, unchanged by the Cancel and by both failed answers.
    EXPECT_EQ(stored("timeout"), QStringLiteral("30000"));
    EXPECT_EQ(stored("debouncetime"), QStringLiteral("10"));
    EXPECT_EQ(rig.dialogs.texts(),
              (QStringList{"VB6 runtime error (mnuTimeout_Click): 13 - Type mismatch",
                           "VB6 runtime error (mnuDebounce_Click): 13 - Type mismatch"}));
}

TEST_F(OptionMenusTest, SwitchesToggleAndAreSavedAtOnce)
{
    // Each click flips the switch and writes it to the settings at once as "1" or "0", and the
    // menu check mark follows.
    menus().mnuNetAutoconnect_Click();
    EXPECT_EQ(stored("autoconnect"), QStringLiteral("1"));
    EXPECT_TRUE(form().mnuNetAutoconnect.Checked());
    menus().mnuNetAutoconnect_Click();
    EXPECT_EQ(stored("autoconnect"), QStringLiteral("0"));
    EXPECT_FALSE(form().mnuNetAutoconnect.Checked());

    // Reads the current value first so the check holds whichever way the setting started.
    const bool rtty = form().rttyoffset;
    menus().mnuRTTYOffset_Click();
    EXPECT_EQ(form().rttyoffset, !rtty);
    EXPECT_EQ(stored("rttyoffset"), rtty ? QStringLiteral("0") : QStringLiteral("1"));

    // The minimized setting is saved as WindowState "1", yet the window shown now stays Normal.
    menus().mnuMinimized_Click();
    EXPECT_EQ(stored("WindowState"), QStringLiteral("1"));
    EXPECT_EQ(form().window.WindowState(), form::WindowModel::Normal);
}

TEST_F(OptionMenusTest, ModeItemsSwitchTheFootswitchLineTitleLampsAndShuttleScan)
{
    // Choosing the station role stores mode 1, drops DTR on the footswitch line, retitles the
    // window, swaps the DSR and DTR lamps and stops the shuttle-key timer; choosing the operator
    // role reverses each of these.
    program->menuItemClicked(form().mnuServer);
    EXPECT_EQ(stored("mode"), QStringLiteral("1"));
    EXPECT_FALSE(rig.fs.DTREnable());
    EXPECT_EQ(form().window.Caption(), QStringLiteral("Ostrel - Station"));
    EXPECT_FALSE(form().shpDSR.lit());
    EXPECT_TRUE(form().shpDTR.lit());
    EXPECT_FALSE(program->shuttleKeys().timer().enabled());
    EXPECT_TRUE(form().mnuServer.Checked());
    EXPECT_FALSE(form().mnuClient.Checked());

    program->menuItemClicked(form().mnuClient);
    EXPECT_EQ(stored("mode"), QStringLiteral("0"));
    EXPECT_TRUE(rig.fs.DTREnable());
    EXPECT_EQ(form().window.Caption(), QStringLiteral("Ostrel - Operator"));
    EXPECT_TRUE(program->shuttleKeys().timer().enabled());

    program->menuItemClicked(form().mnuNetServer);
    EXPECT_EQ(stored("netmode"), QStringLiteral("1"));
    EXPECT_TRUE(form().mnuNetServer.Checked());
    EXPECT_FALSE(form().mnuNetClient.Checked());
}

TEST_F(OptionMenusTest, PortChoiceIsRefusedUnlessTheSocketIsClosed)
{
    // A port choice is refused with an information dialog while the socket is connected or
    // listening, and the port and both check marks stay as they were.
    for (auto state : {platform::Socket::Connected, platform::Socket::Listening}) {
        rig.dialogs.messages.clear();
        rig.socket.state = state;
        menus().mnuTCPPort2_Click();
        ASSERT_EQ(rig.dialogs.messages.size(), 1u);
        EXPECT_EQ(rig.dialogs.messages[0].title, QStringLiteral("Set Port Error"));
        EXPECT_EQ(rig.dialogs.messages[0].icon, platform::Dialogs::Icon::Information);
        EXPECT_EQ(form().port, QStringLiteral("9877"));
        EXPECT_TRUE(form().mnuTCPPort1.Checked());
    }
    // Only with the socket closed does the choice take effect: the form's port, the stored netport
    // index 2, the socket's local port and both check marks all change.
    rig.socket.state = platform::Socket::Closed;
    menus().mnuTCPPort2_Click();
    EXPECT_EQ(form().port, QStringLiteral("9878"));
    EXPECT_EQ(stored("netport"), QStringLiteral("2"));
    EXPECT_EQ(rig.socket.LocalPort(), 9878);
    EXPECT_TRUE(form().mnuTCPPort2.Checked());
    EXPECT_FALSE(form().mnuTCPPort1.Checked());
}

TEST_F(OptionMenusTest, PollingIsForTheOperatorAndSwitchingItOffClearsTheRadioDisplay)
{
    // The socket is set to connected before polling is switched on; the click stores poll 1 and
    // starts the poll timer.
    rig.socket.state = platform::Socket::Connected;
    program->menuItemClicked(form().mnuPoll);
    EXPECT_EQ(stored("poll"), QStringLiteral("1"));
    EXPECT_TRUE(program->polling().timer().enabled());

    // Fills the VFO text and three lamps so the switch-off can be seen to clear only the radio
    // display: the frequency, USB and PTT go dark while FM keeps its state.
    form().txtVFOA.setText(QStringLiteral("14.074.00"));
    for (Lamp *lamp : {&form().shpUSB, &form().shpPTT, &form().shpFM})
        lamp->setFillStyle(Lamp::kSolid);
    program->menuItemClicked(form().mnuPoll);
    EXPECT_EQ(stored("poll"), QStringLiteral("0"));
    EXPECT_FALSE(program->polling().timer().enabled());
    EXPECT_TRUE(form().txtVFOA.text().isEmpty());
    EXPECT_FALSE(form().shpUSB.lit());
    EXPECT_FALSE(form().shpPTT.lit());
    EXPECT_TRUE(form().shpFM.lit()); // FM, AM and DATA are not part of it

    // At the station the click only shows the refusal, so poll stays 0. At None the click switches
    // poll on and the next click switches it back, which is why poll ends at 0 with a single
    // message.
    form().mode = form::Role::Station;
    program->menuItemClicked(form().mnuPoll);
    // No mode chosen yet: polling is switched as at the operator, nothing fails.
    form().mode = form::Role::None;
    program->menuItemClicked(form().mnuPoll);
    EXPECT_EQ(rig.dialogs.texts(),
              (QStringList{"Must be in remote operator mode to enable the poll function."}));
    program->menuItemClicked(form().mnuPoll);
    EXPECT_EQ(stored("poll"), QStringLiteral("0"));
}

TEST_F(OptionMenusTest, AWeakKeyIsRefusedForTheAuthenticatedLinkOnly)
{
    // A weak key is refused only when securelink is on; with it off, even "abc" is taken. A taken
    // key must appear in the form and, once opened with the store key, in the settings.
    struct Case {
        const char *securelink;
        const char *key;
        bool taken;
    } cases[] = {
        {"1", "abc", false}, {"1", "mountaineering2024", false}, {"1", "a much longer random link key", true},
        {"0", "abc", true},  {"0", "73 de shack", true},
    };
    for (const auto &c : cases) {
        form().securelink = QLatin1String(c.securelink) == QLatin1String("1");
        const QString before = form().Password;
        rig.dialogs.messages.clear();
        answer(QString::fromLatin1(c.key));
        answer(QString::fromLatin1(c.key));
        menus().mnuChangeKey_Click();
        // Any answer left over by a refused key is dropped so the next case's prompt does not read
        // it.
        rig.dialogs.answers.clear();
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(form().Password, c.taken ? key : before) << c.securelink << " " << c.key;
        EXPECT_EQ(crypto::OpenSealedText(stored("Password"), rig.storeKey), c.taken ? key : before)
            << c.securelink << " " << c.key;
        EXPECT_EQ(rig.dialogs.messages.size(), c.taken ? 0u : 1u) << c.securelink << " " << c.key;
        if (!c.taken) {
            EXPECT_TRUE(rig.dialogs.texts().first().startsWith(
                QLatin1String("This key is refused for the authenticated link: it is")))
                << rig.dialogs.texts().first().toStdString();
        }
    }
}

TEST_F(OptionMenusTest, NewLinkKeyIsStoredSealedAndCancelKeepsTheOldOne)
{
    // With no answers queued the change is cancelled and the built-in default stays.
    menus().mnuChangeKey_Click();
    EXPECT_EQ(form().Password, QStringLiteral("SwapThis"));
    answer(QStringLiteral("73 de shack"));
    answer(QStringLiteral("73 de shack"));
    menus().mnuChangeKey_Click();
    EXPECT_EQ(form().Password, QStringLiteral("73 de shack"));
    EXPECT_TRUE(stored("Password").startsWith(QLatin1String("U2FsdGVkX1")));
    // The stored Password is sealed with the rig's store key rather than kept in clear; opening it
    // gives back the typed key.
    EXPECT_EQ(crypto::OpenSealedText(stored("Password"), rig.storeKey), QStringLiteral("73 de shack"));
}

TEST_F(OptionMenusTest, TheNewKeyIsTypedUnseenTwiceAndTheDefaultOrAnEmptyOneIsRefused)
{
    // asked counts the hidden prompts shown. A cancel, an empty key or the default ends the change
    // after the first prompt, while any other key is asked for a second time to confirm it.
    struct Case {
        const char *name;
        std::vector<const char *> typed; // the answers given, in order; none left: Cancel
        int asked;
        const char *refusal; // the notice's start; nullptr: none
        bool taken;
    } cases[] = {
        {"cancelled at once", {}, 1, nullptr, false},
        {"cancelled when asked again", {"a phrase of several words"}, 2, nullptr, false},
        {"empty", {""}, 1, "An empty key is refused. The link key is unchanged.", false},
        {"the default", {"SwapThis"}, 1, "The built-in default key is refused", false},
        {"typed differently",
         {"a phrase of several words", "a phrase of several wordz"},
         2,
         "The two keys typed differ. The link key is unchanged.",
         false},
        {"typed the same twice",
         {"a phrase of several words", "a phrase of several words"},
         2,
         nullptr,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A known non-default key is set first so each case can show either the change or its
        // absence.
        form().Password = QStringLiteral("the key before");
        rig.dialogs.messages.clear();
        rig.dialogs.secretPrompts.clear();
        rig.dialogs.answers.clear();
        for (const char *t : c.typed)
            answer(QString::fromLatin1(t));
        menus().mnuChangeKey_Click();
        EXPECT_EQ(rig.dialogs.secretPrompts.size(), c.asked);
        EXPECT_TRUE(rig.dialogs.prompts.isEmpty()) << "the key is never asked for in clear";
        EXPECT_EQ(form().Password,
                  c.taken ? QString::fromLatin1(c.typed.front()) : QStringLiteral("the key before"));
        if (c.refusal) {
            ASSERT_EQ(rig.dialogs.messages.size(), 1u);
            EXPECT_TRUE(rig.dialogs.messages[0].text.startsWith(QString::fromLatin1(c.refusal)))
                << rig.dialogs.messages[0].text.toStdString();
        } else {
            EXPECT_TRUE(rig.dialogs.messages.empty());
        }
    }
    // The first prompt tells from what length a key is strong and offers a random one.
    EXPECT_TRUE(rig.dialogs.secretPrompts[0].contains(QStringLiteral("strong from 16 characters")));
    EXPECT_TRUE(rig.dialogs.secretPrompts[0].contains(
        QRegularExpression(QStringLiteral("([a-z2-9]{4}-){6}[a-z2-9]{4}"))));
}

TEST_F(OptionMenusTest, HelpOpensTheProgramFolderDocumentsOrReportsWhyNot)
{
    // An empty guide file is enough for the menu to find it in the program folder and hand it to
    // xdg-open.
    QFile guide(rig.programFolder + QStringLiteral("/Ostrel.html"));
    ASSERT_TRUE(guide.open(QIODevice::WriteOnly));
    guide.close();
    menus().mnuUserGuide_Click();
    ASSERT_EQ(rig.launcher.started.size(), 1u);
    EXPECT_EQ(rig.launcher.started[0].program, QStringLiteral("xdg-open"));
    EXPECT_EQ(rig.launcher.started[0].arguments, QStringList{guide.fileName()});

    EXPECT_TRUE(rig.dialogs.messages.empty()) << "opened: nothing to say";

    // Without readme.txt the readme item gives the file-not-found report rather than opening
    // anything.
    menus().mnuViewReadme_Click(); // no readme.txt in this folder
    EXPECT_EQ(rig.dialogs.texts(), QStringList{"VB6 runtime error (ReadMe_click): 53 - File not found"});

    // No viewer on this desktop, or none that starts: the user is told where the guide is.
    const QString whereItIs =
        QStringLiteral("No viewer could be started for the user guide. It is here: %1 (open "
                       "it in a web browser or text viewer).")
            .arg(guide.fileName());
    // A desktop without a viewer and a viewer that fails to start both end in the same notice,
    // which gives the guide's path.
    for (bool startFails : {false, true}) {
        rig.dialogs.messages.clear();
        rig.launcher.noViewer = !startFails;
        rig.launcher.fail = startFails;
        menus().mnuUserGuide_Click();
        EXPECT_EQ(rig.dialogs.texts(), QStringList{whereItIs}) << startFails;
    }

    menus().mnuHelpAbout_Click();
    EXPECT_EQ(rig.dialogs.messages.back().title, QStringLiteral("About Ostrel"));
}
