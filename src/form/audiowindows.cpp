/*
 * Backs the Mumble and SonoBus configuration windows with the settings store. Each window's load
 * reads its values into member strings and text boxes, and focus loss or unload writes them back.
 * Each load also fills the other window's location, reaching it through the window objects so that
 * the other window is not loaded. AudioWindows owns both objects for the life of the process and
 * runs a window's load only on its first access after construction or after an unload. The Mumble
 * password reaches the store only as sealed text, sealed and opened with the form's store key.
 */
#include "form/audiowindows.h"

#include "crypto/cipher.h"
#include "form/frmquenlar.h"
#include "form/settingkeys.h"

namespace form {

// These locations are the defaults passed to GetSetting when a window's load reads a location.
const char *const AudioWindows::kMumbleLocation = "/usr/bin/mumble";
const char *const AudioWindows::kSonobusLocation = "/usr/bin/sonobus";
// No public server is assumed: the user enters the one both ends share.
const char *const AudioWindows::kMumbleServer = "";

namespace {
// Values are read under the capitalised sections and written under the lower-case ones; the
// store matches both as one section.
const QString kMumble = QStringLiteral("Mumble");
const QString kMumbleLower = QStringLiteral("mumble");
const QString kSonobus = QStringLiteral("Sonobus");
const QString kSonobusLower = QStringLiteral("sonobus");
} // namespace

frmConfig_Sonobus::frmConfig_Sonobus(form::frmQuenlar &main)
    : txtLocation("txtLocation", "", {}), m_main(main)
{
    window.setCaption(QStringLiteral("Sonobus Audio Control"));
}

void frmConfig_Sonobus::Form_Load()
{
    // The body runs under the form's trap, so a RuntimeError raised while reading settings is
    // reported with this context name and does not escape the handler.
    m_main.trap(QStringLiteral("frmConfig_Sonobus_Load"), [&] {
        // Reached through mumbleObject() and not mumble(), so loading the SonoBus window never
        // runs the Mumble window's Form_Load.
        auto &mumble = m_main.audioWindows().mumbleObject();
        mumble.mlocation = m_main.settings().GetSetting(kMumble, form::settings::kMumbleLocation.key(),
                                                        QString::fromLatin1(AudioWindows::kMumbleLocation));
        mumble.txtLocation.setText(mumble.mlocation);
        slocation = m_main.settings().GetSetting(kSonobus, form::settings::kSonobusLocation.key(),
                                                 QString::fromLatin1(AudioWindows::kSonobusLocation));
        txtLocation.setText(slocation);
    });
}

void frmConfig_Sonobus::txtLocation_LostFocus()
{
    m_main.trap(QStringLiteral("frmConfig_Sonobus_txtLocation_LostFocus"), [&] {
        // The box's text becomes the value before it is saved, so slocation, the store and the
        // screen all agree.
        slocation = txtLocation.text();
        m_main.settings().SaveSetting(kSonobusLower, form::settings::kSonobusLocation.key(), slocation);
    });
}

frmConfig_Audio::frmConfig_Audio(form::frmQuenlar &main)
    : txtServer("txtServer", "", {}), txtPort("txtPort", "", {}), txtUser("txtUser", "", {}),
      txtPassword("txtPassword", "", {}), txtChannel("txtChannel", "", {}),
      txtLocation("txtLocation", "", {}), m_main(main)
{
    window.setCaption(QStringLiteral("Mumble Audio Control"));
}

void frmConfig_Audio::Form_Load()
{
    m_main.trap(QStringLiteral("frmConfig_Audio_Load"), [&] {
        auto &settings = m_main.settings();
        // Sets the member and its text box from one stored value, with def as the default, so the
        // two never differ after load.
        auto read = [&](QString &value, form::TextBox &field, const char *key, const QString &def) {
            value = settings.GetSetting(kMumble, QString::fromLatin1(key), def);
            field.setText(value);
        };
        read(mserver, txtServer, form::settings::kMumbleServer.name,
             QString::fromLatin1(AudioWindows::kMumbleServer));
        read(mport, txtPort, form::settings::kMumblePort.name, QStringLiteral("64738"));
        read(muser, txtUser, form::settings::kMumbleUser.name, QString());
        read(mchannel, txtChannel, form::settings::kMumbleChannel.name, QStringLiteral("Remote%20Audio"));
        // No password until the user sets one: Mumble takes it in a command line other users can read.
        const QString sealed = settings.GetSetting(kMumble, form::settings::kMumblePassword.key());
        // An empty stored value gives an empty password without calling OpenSealedText; otherwise
        // the sealed text is opened with the form's store key.
        mpassword = sealed.isEmpty() ? QString() : crypto::OpenSealedText(sealed, m_main.storeKey());
        // After load, mpw and mpassword hold the same clear text; store(Password) keeps them equal
        // as well.
        mpw = mpassword;
        txtPassword.setText(mpassword);
        read(mlocation, txtLocation, form::settings::kMumbleLocation.name,
             QString::fromLatin1(AudioWindows::kMumbleLocation));

        // Keeps the SonoBus location current even when the SonoBus window is never opened.
        auto &sonobus = m_main.audioWindows().sonobusObject();
        sonobus.slocation = settings.GetSetting(kSonobus, form::settings::kSonobusLocation.key(),
                                                QString::fromLatin1(AudioWindows::kSonobusLocation));
        sonobus.txtLocation.setText(sonobus.slocation);
    });
}

void frmConfig_Audio::store(Field field)
{
    auto &settings = m_main.settings();
    // Every field except Password is copied from its box and saved under the lower-case Mumble
    // section.
    auto save = [&](QString &value, const form::TextBox &box, const char *key) {
        value = box.text();
        settings.SaveSetting(kMumbleLower, QString::fromLatin1(key), value);
    };
    switch (field) {
    case Server:
        save(mserver, txtServer, form::settings::kMumbleServer.name);
        break;
    case Port:
        save(mport, txtPort, form::settings::kMumblePort.name);
        break;
    case User:
        save(muser, txtUser, form::settings::kMumbleUser.name);
        break;
    case Channel:
        save(mchannel, txtChannel, form::settings::kMumbleChannel.name);
        break;
    case Location:
        save(mlocation, txtLocation, form::settings::kMumbleLocation.name);
        break;
    case Password:
        // The password is kept sealed, never in the clear.
        mpw = txtPassword.text();
        mpassword = mpw;
        // Only the sealed form reaches the store, and each save seals mpw again with the current
        // store key.
        settings.SaveSetting(kMumble, form::settings::kMumblePassword.key(),
                             crypto::SealText(mpw, m_main.storeKey()));
        break;
    }
}

void frmConfig_Audio::LostFocus(Field field)
{
    // Indexed by Field, so this order must follow the enum: Server, Port, User, Password, Channel,
    // Location. For example, Password (3) picks the txtPassword context.
    static const char *const kContexts[] = {
        "frmConfig_Audio_txtServer_LostFocus",  "frmConfig_Audio_txtPort_LostFocus",
        "frmConfig_Audio_txtUser_LostFocus",    "frmConfig_Audio_txtPassword_LostFocus",
        "frmConfig_Audio_txtChannel_LostFocus", "frmConfig_Audio_txtLocation_LostFocus"};
    m_main.trap(QString::fromLatin1(kContexts[field]), [&] { store(field); });
}

void frmConfig_Audio::Form_Unload()
{
    m_main.trap(QStringLiteral("frmConfig_Audio_Unoad"), [&] {
        // Saves all six fields, so a value typed into a box that never lost the focus is still
        // stored when the window unloads.
        for (Field f : {Server, Channel, Location, Password, Port, User})
            store(f);
    });
}

// Both window objects are built here, but neither is loaded: the loaded flags start false.
AudioWindows::AudioWindows(form::frmQuenlar &main) : m_mumble(main), m_sonobus(main) {}

frmConfig_Audio &AudioWindows::mumble()
{
    if (!m_mumbleLoaded) {
        // The flag is set before Form_Load runs, so a call back into mumble() during the load
        // returns the object without loading it a second time.
        m_mumbleLoaded = true;
        m_mumble.Form_Load();
    }
    return m_mumble;
}

frmConfig_Sonobus &AudioWindows::sonobus()
{
    if (!m_sonobusLoaded) {
        m_sonobusLoaded = true;
        m_sonobus.Form_Load();
    }
    return m_sonobus;
}

void AudioWindows::unloadMumble()
{
    // The save runs only when the window is loaded, and the window is hidden first, so a second
    // unload in a row saves nothing.
    if (m_mumbleLoaded) {
        m_mumbleLoaded = false;
        m_mumble.window.setVisible(false);
        m_mumble.Form_Unload();
    }
}

void AudioWindows::unloadSonobus()
{
    // No values are saved here; the SonoBus location is stored when its text box loses the focus.
    if (m_sonobusLoaded) {
        m_sonobusLoaded = false;
        m_sonobus.window.setVisible(false);
    }
}

} // namespace form
