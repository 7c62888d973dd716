/*
 * Exercises the Mumble and Sonobus audio control windows against the form models they show, inside
 * a fake program built by fakes::ProgramRig. The fixture builds the rig, then one window per
 * model, each also handed the program's audio object. Tests drive the rig's buttons and menus,
 * type into fields and click window buttons, then read back model fields, stored settings,
 * launched processes and fake dialog output. Widget text follows model text, a field's value is
 * stored when focus leaves it, and the config button shows whichever window the audio menu
 * selected.
 */
#include "qtapp.h"
#include "support/eventloop.h"

#include "crypto/cipher.h"
#include "fakes/programrig.h"
#include "form/audiowindows.h"
#include "gui/mumblewindow.h"
#include "gui/sonobuswindow.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using fakes::settle;

// Replaces the field's text by typing, as a user does (which fires textEdited, not setText).
void typeInto(QLineEdit *edit, const QString &text)
{
    // Selecting everything first makes the first typed character replace the old content, so
    // typing into a field holding "64738" leaves only the typed text.
    edit->selectAll();
    for (const QChar c : text) {
        // The key code is 0 and the character is the event text: the line edit inserts the event's
        // text, so any character goes in without a matching key code.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(edit, &press);
    }
}

// The label the form layout shows beside a field.
QString labelOf(QWidget *field)
{
    // Walks up from the field through each ancestor, and at every level searches all form layouts
    // below that ancestor's parent, so a label is found however deep the form sits.
    for (QWidget *w = field; w && w->parentWidget(); w = w->parentWidget()) {
        for (auto *form : w->parentWidget()->findChildren<QFormLayout *>()) {
            for (int row = 0; row < form->rowCount(); ++row) {
                QLayoutItem *fieldItem = form->itemAt(row, QFormLayout::FieldRole);
                QLayoutItem *labelItem = form->itemAt(row, QFormLayout::LabelRole);
                if (!fieldItem || !labelItem)
                    continue;
                // A row matches when its field is the widget itself or a layout that directly
                // holds it, as when the field shares its row with other widgets.
                const bool here = fieldItem->widget() == field ||
                                  (fieldItem->layout() && fieldItem->layout()->indexOf(field) >= 0);
                if (here)
                    if (auto *label = qobject_cast<QLabel *>(labelItem->widget()))
                        return label->text();
            }
        }
    }
    // Empty when no form row holds the field, so the label comparison in the test fails with a
    // readable mismatch.
    return QString();
}

class AudioWindowsTest : public ::testing::Test {
protected:
    // Finds a child by object name. A missing child is recorded as a failure with its name, but
    // the null pointer is still returned and the test keeps running.
    template <typename W> W *widget(QWidget *window, const QString &name)
    {
        W *w = window->findChild<W *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // Both accessors reach the models through the rig's form, so each call sees the same objects
    // the rig's program acts on.
    form::frmConfig_Audio &mumble() { return rig.form().audioWindows().mumbleObject(); }
    form::frmConfig_Sonobus &sonobus() { return rig.form().audioWindows().sonobusObject(); }

    // Members are built in declaration order. qt comes first so the Qt application exists before
    // the rig and windows, and the rig comes before the windows because mumble() and sonobus()
    // read it.
    QtAppFirst qt;
    fakes::ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
    std::unique_ptr<gui::MumbleWindow> mumbleWindow =
        std::make_unique<gui::MumbleWindow>(mumble(), rig.program().audio());
    std::unique_ptr<gui::SonobusWindow> sonobusWindow =
        std::make_unique<gui::SonobusWindow>(sonobus(), rig.program().audio());
};

TEST_F(AudioWindowsTest, EachWindowShowsItsFieldsLabelsTipsAndButtons)
{
    EXPECT_EQ(mumbleWindow->windowTitle(), QStringLiteral("Mumble Audio Control"));
    EXPECT_EQ(widget<QLabel>(mumbleWindow.get(), "lblAudioConfig")->text(),
              QStringLiteral("Mumble Audio Control"));
    // Mumble's command line is the only way to hand it the password: the window says who can read it.
    const QString note = widget<QLabel>(mumbleWindow.get(), "lblPasswordNote")->text();
    // The password note must say who can read it and name both ways around giving a password. Each
    // check prints the whole note on failure.
    EXPECT_TRUE(note.contains(QStringLiteral("other users of this computer can read it")))
        << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("registered user"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("server without a password"))) << note.toStdString();
    EXPECT_EQ(sonobusWindow->windowTitle(), QStringLiteral("Sonobus Audio Control"));
    EXPECT_EQ(widget<QLabel>(sonobusWindow.get(), "lblAudioConfig")->text(),
              QStringLiteral("Sonobus Audio Control"));

    // One row per line edit, giving its window, object name, expected form label, tooltip and text
    // on a fresh rig. Of these fields, Sonobus has only the location field.
    struct Field {
        QWidget *window;
        const char *name, *label, *tip;
        QString text;
    } fields[] = {
        {mumbleWindow.get(), "txtServer", "Mumble Server", "Enter host name of Mumble server to connect to.",
         ""},
        {mumbleWindow.get(), "txtPort", "Mumble Port", "Enter Mumble port. Default is 64738.", "64738"},
        {mumbleWindow.get(), "txtUser", "Mumble User", "Enter Mumble user name. Usually your callsign.", ""},
        {mumbleWindow.get(), "txtPassword", "Mumble Password", "Enter Mumble channel password.", ""},
        {mumbleWindow.get(), "txtChannel", "Mumble Channel",
         "Enter Mumble channel name. If there are spaces in the channel name, use %20 instead of a space.",
         "Remote%20Audio"},
        {mumbleWindow.get(), "txtLocation", "Exe Location", "Enter the location of the mumble program.",
         "/usr/bin/mumble"},
        {sonobusWindow.get(), "txtLocation", "Exe Location", "Enter the location of the sonobus program.",
         "/usr/bin/sonobus"},
    };
    // SCOPED_TRACE tags each failure in the loop with the field name, and ASSERT_TRUE ends the
    // test before a missing field is dereferenced.
    for (const auto &f : fields) {
        SCOPED_TRACE(f.name);
        auto *edit = widget<QLineEdit>(f.window, f.name);
        ASSERT_TRUE(edit);
        EXPECT_EQ(labelOf(edit), QLatin1String(f.label));
        EXPECT_EQ(edit->toolTip(), QLatin1String(f.tip));
        EXPECT_EQ(edit->text(), f.text);
        // Only the password field hides its characters; every other listed field echoes normally.
        EXPECT_EQ(edit->echoMode(),
                  f.name == QLatin1String("txtPassword") ? QLineEdit::Password : QLineEdit::Normal);
    }

    // Both windows must carry the same six buttons with the same captions.
    for (QWidget *window :
         {static_cast<QWidget *>(mumbleWindow.get()), static_cast<QWidget *>(sonobusWindow.get())}) {
        QStringList captions;
        for (const char *name : {"cmdConnect", "cmdDisconnect", "cmdConnectRemote", "cmdDisconnectRemote",
                                 "cmdExit", "cmdBrowse"})
            captions << widget<QPushButton>(window, name)->text();
        // An ampersand marks the access-key letter, so the list checks each key as well as the
        // wording; for example, "E&xit" is reached with x.
        EXPECT_EQ(captions,
                  (QStringList{"&Start", "S&top", "&Remote Start", "R&emote Stop", "E&xit", "Browse"}));
    }
}

TEST_F(AudioWindowsTest, FieldsFollowTheirModelsText)
{
    // Model text set directly, with no typing or focus change, must show in the widgets at once.
    mumble().txtServer.setText(QStringLiteral("voice.example.org"));
    mumble().txtPassword.setText(QStringLiteral("s3cret"));
    sonobus().txtLocation.setText(QStringLiteral("/opt/sonobus/sonobus"));
    EXPECT_EQ(widget<QLineEdit>(mumbleWindow.get(), "txtServer")->text(),
              QStringLiteral("voice.example.org"));
    EXPECT_EQ(widget<QLineEdit>(mumbleWindow.get(), "txtPassword")->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(widget<QLineEdit>(sonobusWindow.get(), "txtLocation")->text(),
              QStringLiteral("/opt/sonobus/sonobus"));
}

TEST_F(AudioWindowsTest, LeavingAFieldStoresItBeforeTheButtonActs)
{
    // With no audio menu chosen yet, the config button shows the Mumble window. settle() lets
    // queued events run before the visibility check.
    rig.program().buttonClicked(rig.form().cmdConfigAudio);
    settle();
    ASSERT_TRUE(mumbleWindow->isVisible());

    auto *server = widget<QLineEdit>(mumbleWindow.get(), "txtServer");
    server->setFocus();
    typeInto(server, QStringLiteral("voice.example.org"));
    // Typing updates the model field's text at once, but mserver, the stored value, stays empty
    // until the field loses focus.
    EXPECT_EQ(mumble().txtServer.text(), QStringLiteral("voice.example.org"));
    EXPECT_EQ(mumble().mserver, QString()) << "the value changes when the field is left";
    auto *password = widget<QLineEdit>(mumbleWindow.get(), "txtPassword");
    // Moving focus to the password field takes it from the server field, which stores mserver and
    // the Mumble/Server setting.
    password->setFocus();
    EXPECT_EQ(mumble().mserver, QStringLiteral("voice.example.org"));
    EXPECT_EQ(rig.settings.GetSetting("Mumble", "Server"), QStringLiteral("voice.example.org"));

    typeInto(password, QStringLiteral("n3w pass"));
    // A click by the access key leaves the focus in the field: its lost focus still runs first.
    widget<QPushButton>(mumbleWindow.get(), "cmdConnect")->click();
    // Connect launches one process whose first argument is the Mumble URL. It holds an empty user
    // before the colon, the typed password with its blank sent as %20, the server, default port
    // 64738 and channel Remote%20Audio. This shows the password was stored before the launch read
    // it.
    ASSERT_EQ(rig.launcher.started.size(), 1u);
    EXPECT_EQ(rig.launcher.started[0].arguments.value(0),
              QStringLiteral("mumble://:n3w%20pass@voice.example.org:64738/Remote%20Audio/?version=1.2.0"));
    // The password is saved sealed: opened with the rig's store key, it gives back the typed text.
    EXPECT_EQ(crypto::OpenSealedText(rig.settings.GetSetting("Mumble", "Password"), rig.storeKey),
              QStringLiteral("n3w pass"));

    // Choosing the Sonobus menu item makes the same config button show the Sonobus window instead.
    rig.program().menuItemClicked(rig.form().mnuSonobusAudio);
    rig.program().buttonClicked(rig.form().cmdConfigAudio);
    settle();
    auto *location = widget<QLineEdit>(sonobusWindow.get(), "txtLocation");
    location->setFocus();
    typeInto(location, QStringLiteral("/opt/sonobus/sonobus"));
    // Exit stores the location typed into the still-focused field and hides the window, with no
    // message box raised along the way.
    widget<QPushButton>(sonobusWindow.get(), "cmdExit")->click();
    EXPECT_EQ(rig.settings.GetSetting("Sonobus", "Location"), QStringLiteral("/opt/sonobus/sonobus"));
    EXPECT_FALSE(sonobusWindow->isVisible());
    // On failure, the dialog texts are joined with | so every shown message appears on one line.
    EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.texts().join('|').toStdString();
}

TEST_F(AudioWindowsTest, TheModelShowsHidesAndFocusesTheWindow)
{
    EXPECT_FALSE(mumbleWindow->isVisible());
    rig.program().buttonClicked(rig.form().cmdConfigAudio);
    settle();
    EXPECT_TRUE(mumbleWindow->isVisible());
    // The window is not modal, so the main form stays usable while it is open.
    EXPECT_FALSE(mumbleWindow->isModal());
    EXPECT_FALSE(sonobusWindow->isVisible());

    widget<QLineEdit>(mumbleWindow.get(), "txtServer")->setFocus();
    // Queues the path the fake file dialog returns on the next Browse.
    rig.dialogs.files.push_back(QStringLiteral("/opt/mumble/mumble"));
    widget<QPushButton>(mumbleWindow.get(), "cmdBrowse")->click();
    auto *location = widget<QLineEdit>(mumbleWindow.get(), "txtLocation");
    EXPECT_EQ(location->text(), QStringLiteral("/opt/mumble/mumble"));
    // After Browse, focus has moved to the location field, though it started in the server field.
    EXPECT_EQ(mumbleWindow->focusWidget(), location);

    widget<QPushButton>(mumbleWindow.get(), "cmdExit")->click();
    EXPECT_FALSE(mumbleWindow->isVisible());
    // Exit unloads the model as well as hiding the window, and it stores the browsed location.
    EXPECT_FALSE(rig.form().audioWindows().mumbleLoaded());
    EXPECT_EQ(rig.settings.GetSetting("Mumble", "Location"), QStringLiteral("/opt/mumble/mumble"));
}

TEST_F(AudioWindowsTest, TheCloseBoxDoesWhatExitDoes)
{
    rig.program().buttonClicked(rig.form().cmdConfigAudio);
    settle();
    auto *user = widget<QLineEdit>(mumbleWindow.get(), "txtUser");
    user->setFocus();
    typeInto(user, QStringLiteral("DL1ABC"));
    // close() returning true means the close was accepted. It runs the Exit path: hiding,
    // unloading and storing the typed user.
    EXPECT_TRUE(mumbleWindow->close());
    EXPECT_FALSE(mumbleWindow->isVisible());
    EXPECT_FALSE(rig.form().audioWindows().mumbleLoaded());
    // The model's own window state also reads hidden, so model and widget agree.
    EXPECT_FALSE(mumble().window.Visible());
    EXPECT_EQ(rig.settings.GetSetting("Mumble", "User"), QStringLiteral("DL1ABC"));

    // Shown again, it is the same window, loaded again from the settings.
    rig.program().buttonClicked(rig.form().cmdConfigAudio);
    // user still points into the same widget, which shows the window object is reused; its text
    // comes back from the settings.
    settle();
    EXPECT_TRUE(mumbleWindow->isVisible());
    EXPECT_EQ(user->text(), QStringLiteral("DL1ABC"));

    rig.program().menuItemClicked(rig.form().mnuSonobusAudio);
    rig.program().buttonClicked(rig.form().cmdConfigAudio);
    settle();
    EXPECT_TRUE(sonobusWindow->isVisible());
    // The Sonobus window's close box likewise leaves its model window hidden.
    EXPECT_TRUE(sonobusWindow->close());
    EXPECT_FALSE(sonobus().window.Visible());
}

} // namespace
