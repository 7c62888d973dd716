/*
 * Keeps the Mumble and Sonobus settings forms. Each form reads its fields from the main window's
 * settings store into text boxes on load, and writes them back on unload. AudioWindows owns one
 * form of each kind and loads it on first access. A loaded flag per form means an unload saves
 * only a form that was loaded, and the next access reads the store again. The Mumble password
 * reaches the store only sealed with the main window's store key; the form holds it open.
 */
#include "audio/audiowindows.h"

#include "app/frmquenlar.h"
#include "link/cipher.h"

namespace audio {

const char *const AudioWindows::kMumbleLocation = "/usr/bin/mumble";
const char *const AudioWindows::kSonobusLocation = "/usr/bin/sonobus";
// No public server is assumed: the user enters the one the two ends share.
const char *const AudioWindows::kMumbleServer = "";

namespace {
const QString kMumble = QStringLiteral("Mumble");
const QString kMumbleLower = QStringLiteral("mumble");
const QString kSonobus = QStringLiteral("Sonobus");
const QString kSonobusLower = QStringLiteral("sonobus");
}  // namespace

frmConfig_Sonobus::frmConfig_Sonobus(app::frmQuenlar &main)
    : txtLocation("txtLocation", "", {}), m_main(main)
{
}

void frmConfig_Sonobus::Form_Load()
{
    // A saved location wins; the fixed install path is only the default when none is stored.
    slocation = m_main.settings().GetSetting(kSonobus, QStringLiteral("Location"),
                                             QString::fromLatin1(AudioWindows::kSonobusLocation));
    txtLocation.setText(slocation);
}

void frmConfig_Sonobus::Form_Unload()
{
    slocation = txtLocation.text();
    m_main.settings().SaveSetting(kSonobusLower, QStringLiteral("Location"), slocation);
}

frmConfig_Audio::frmConfig_Audio(app::frmQuenlar &main)
    : txtServer("txtServer", "", {}), txtPort("txtPort", "", {}), txtUser("txtUser", "", {}),
      txtPassword("txtPassword", "", {}), txtChannel("txtChannel", "", {}),
      txtLocation("txtLocation", "", {}), m_main(main)
{
}

void frmConfig_Audio::Form_Load()
{
    auto &store = m_main.settings();
    // Reads one setting from the Mumble group into both the held member and its text box, so the
    // two agree once loading ends.
    auto read = [&](QString &value, app::TextBox &field, const char *key, const QString &def) {
        value = store.GetSetting(kMumble, QString::fromLatin1(key), def);
        field.setText(value);
    };
    read(mserver, txtServer, "Server", QString::fromLatin1(AudioWindows::kMumbleServer));
    read(mport, txtPort, "Port", QStringLiteral("64738"));
    read(muser, txtUser, "User", QString());
    read(mchannel, txtChannel, "Channel", QStringLiteral("Remote%20Audio"));
    // The default is sealed with the same key as a stored password, so OpenSealedText is always
    // handed sealed text, whether or not a password was ever saved.
    const QString sealedDefault = securelink::SealText(QStringLiteral("SwapThis"), m_main.storeKey());
    mpassword = securelink::OpenSealedText(
        store.GetSetting(kMumble, QStringLiteral("Password"), sealedDefault), m_main.storeKey());
    // mpw and mpassword both hold the opened password; Form_Unload sets them alike from the text
    // box.
    mpw = mpassword;
    txtPassword.setText(mpassword);
    read(mlocation, txtLocation, "Location", QString::fromLatin1(AudioWindows::kMumbleLocation));

    // The Sonobus form's location is filled in here as well, directly on the object, without going
    // through AudioWindows::sonobus() and its loaded flag.
    auto &sonobus = m_main.audioWindows().sonobusObject();
    sonobus.slocation = store.GetSetting(kSonobus, QStringLiteral("Location"),
                                         QString::fromLatin1(AudioWindows::kSonobusLocation));
    sonobus.txtLocation.setText(sonobus.slocation);
}

void frmConfig_Audio::Form_Unload()
{
    auto &store = m_main.settings();
    mserver = txtServer.text();
    store.SaveSetting(kMumbleLower, QStringLiteral("Server"), mserver);
    mchannel = txtChannel.text();
    store.SaveSetting(kMumbleLower, QStringLiteral("Channel"), mchannel);
    mlocation = txtLocation.text();
    store.SaveSetting(kMumbleLower, QStringLiteral("Location"), mlocation);
    mpw = txtPassword.text();
    mpassword = mpw;
    // Only the sealed text reaches the store, while mpw and mpassword keep the plain password in
    // this form.
    store.SaveSetting(kMumble, QStringLiteral("Password"), securelink::SealText(mpw, m_main.storeKey()));
    mport = txtPort.text();
    store.SaveSetting(kMumbleLower, QStringLiteral("Port"), mport);
    muser = txtUser.text();
    store.SaveSetting(kMumbleLower, QStringLiteral("User"), muser);
}

AudioWindows::AudioWindows(app::frmQuenlar &main) : m_main(main), m_mumble(main), m_sonobus(main) {}

AudioWindows::~AudioWindows() = default;

frmConfig_Audio &AudioWindows::mumble()
{
    // The flag is set before Form_Load, so a call back into mumble() during loading returns the
    // form without loading it again.
    if (!m_mumbleLoaded) {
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
    // A form that was never loaded never writes its fields to the store.
    if (m_mumbleLoaded) {
        m_mumbleLoaded = false;
        m_mumble.Form_Unload();
    }
}

void AudioWindows::unloadSonobus()
{
    if (m_sonobusLoaded) {
        m_sonobusLoaded = false;
        m_sonobus.Form_Unload();
    }
}

}  // namespace audio
