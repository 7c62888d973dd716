#include "audio/audiocontrol.h"

#include "form/audioview.h"
#include "form/audiowindows.h"
#include "link/linksender.h"
#include "link/messages.h"

#include <QFileInfo>

namespace audio {

namespace messages = securelink::messages;

QString AudioControl::mumbleAddress() const
{
    const auto &m = m_main.audioWindows().mumbleObject();
    return QStringLiteral("mumble://") + m.muser + QLatin1Char(':') + m.mpassword + QLatin1Char('@') +
           m.mserver + QLatin1Char(':') + m.mport + QLatin1Char('/') + m.mchannel +
           QStringLiteral("/?version=1.4.0");
}

int64_t AudioControl::start(const char *context, const QString &program, const QStringList &arguments)
{
    // An argument vector, never a shell: no value typed into a field can start anything else.
    int64_t pid = 0;
    m_main.trap(QString::fromLatin1(context), [&] {
        pid = m_main.launcher().startDetached(program, arguments);
        if (pid == 0)
            throw platform::RuntimeError(platform::err::kFileNotFound, QStringLiteral("File not found"));
    });
    return pid;
}

int64_t AudioControl::MumbleConnect()
{
    const auto &m = m_main.audioWindows().mumble();
    return start("frmConfig_Audio_MumbleConnect", m.mlocation,
                 {mumbleAddress(), QStringLiteral("--window-title-ext"), QStringLiteral("Ostrel")});
}

int AudioControl::MumbleDisconnect()
{
    int found = 0;
    m_main.trap(QStringLiteral("frmConfig_Audio_MumbleDisonnect"), [&] {
        found =
            m_main.launcher().terminateByName(QFileInfo(m_main.audioWindows().mumble().mlocation).fileName());
    });
    return found;
}

int64_t AudioControl::SonobusConnect()
{
    return start("frmConfig_Sonobus_Connect", m_main.audioWindows().sonobus().slocation, {});
}

int AudioControl::SonobusDisconnect()
{
    int found = 0;
    m_main.trap(QStringLiteral("frmConfig_Sonobus_MumbleDisonnect"), [&] {
        found = m_main.launcher().terminateByName(
            QFileInfo(m_main.audioWindows().sonobus().slocation).fileName());
    });
    return found;
}

void AudioControl::mumbleStart_Click()
{
    m_main.trap(QStringLiteral("frmConfig_Audio_Connect_click"), [&] {
        if (MumbleConnect() == 0)
            m_main.MsgBox(QStringLiteral("Mumble did not launch successfully."),
                          QStringLiteral("Mumble Launch Error"));
    });
}

void AudioControl::mumbleStop_Click()
{
    m_main.trap(QStringLiteral("frmConfig_Audio_Disconnect_click"), [&] {
        if (MumbleDisconnect() == 0)
            m_main.MsgBox(QStringLiteral("Mumble did not close successfully."),
                          QStringLiteral("Mumble Close Error"));
    });
}

void AudioControl::sonobusStart_Click()
{
    m_main.trap(QStringLiteral("frmConfig_Sonobus_Connect_click"), [&] {
        if (SonobusConnect() == 0)
            m_main.MsgBox(QStringLiteral("Sonobus did not launch successfully."),
                          QStringLiteral("Sonobus Launch Error"));
    });
}

void AudioControl::sonobusStop_Click()
{
    m_main.trap(QStringLiteral("frmConfig_Sonobus_Disconnect_click"), [&] {
        if (SonobusDisconnect() == 0)
            m_main.MsgBox(QStringLiteral("Sonobus did not close successfully."),
                          QStringLiteral("Sonobus Close Error"));
    });
}

void AudioControl::remote(const char *context, QLatin1String message, const char *sentStatus,
                          const char *refusal, const char *refusalTitle)
{
    m_main.trapSend(QString::fromLatin1(context), QString::fromLatin1(refusal),
                    QString::fromLatin1(refusalTitle), [&] {
                        m_sender.send(message);
                        m_main.setStatus(QString::fromLatin1(sentStatus));
                    });
}

void AudioControl::mumbleRemoteStart_Click()
{
    remote("frmConfig_Audio_ConnectRemote_click", messages::kMumbleConnect, "Mumble connect sent",
           "Cannot MCONNECT until connected to station.", "Mumble Connect Error");
}

void AudioControl::mumbleRemoteStop_Click()
{
    remote("frmConfig_Audio_DisconnectRemote_click", messages::kMumbleDisconnect, "Mumble disconnect sent",
           "Cannot MDISCONNECT until connected to station.", "Mumble Disconnect Error");
}

void AudioControl::sonobusRemoteStart_Click()
{
    remote("frmConfig_Sonobus_ConnectRemote_click", messages::kSonobusConnect, "Sonobus connect sent",
           "Cannot SBCONNECT until connected to station.", "Sonobus Connect Error");
}

void AudioControl::sonobusRemoteStop_Click()
{
    remote("frmConfig_Sonobus_DisconnectRemote_click", messages::kSonobusDisconnect,
           "Sonobus disconnect sent", "Cannot SBDISCONNECT until connected to station.",
           "Sonobus Disconnect Error");
}

void AudioControl::mumbleExit_Click()
{
    m_main.trap(QStringLiteral("frmConfig_Audio_Exit_click"), [&] { m_main.audioWindows().unloadMumble(); });
}

void AudioControl::sonobusExit_Click()
{
    m_main.trap(QStringLiteral("frmConfig_Sonobus_Exit_click"),
                [&] { m_main.audioWindows().unloadSonobus(); });
}

void AudioControl::mumbleBrowse_Click()
{
    auto &m = m_main.audioWindows().mumble();
    const QString file =
        m_main.dialogs().openFile(QStringLiteral("Mumble Program Location"), QStringLiteral("/usr/bin"),
                                  QStringLiteral("All files (*)"));
    if (file.isEmpty())
        return; // cancelled: no change, no message
    m.txtLocation.setText(file);
    m.window.setFocus(m.txtLocation.name());
}

void AudioControl::sonobusBrowse_Click()
{
    auto &s = m_main.audioWindows().sonobus();
    const QString file =
        m_main.dialogs().openFile(QStringLiteral("Sonobus exe File Location"), QStringLiteral("/usr/bin"),
                                  QStringLiteral("All files (*)"));
    if (file.isEmpty())
        return;
    s.txtLocation.setText(file);
    s.window.setFocus(s.txtLocation.name());
}

void AudioControl::chooseSource(const char *context, const char *value)
{
    m_main.trap(QString::fromLatin1(context), [&] {
        m_main.audiosource = QString::fromLatin1(value);
        m_main.SaveSetting(form::settings::kAudioSource, m_main.audiosource);
        m_main.mnuMumbleAudio.setChecked(m_main.mumbleAudio());
        m_main.mnuSonobusAudio.setChecked(m_main.sonobusAudio());
    });
}

void AudioControl::mnuMumbleAudio_Click()
{
    chooseSource("mnuMumbleAudio_Click", "0");
}
void AudioControl::mnuSonobusAudio_Click()
{
    chooseSource("mnuSonobusAudio_Click", "1");
}

void AudioControl::cmdConfigAudio_Click()
{
    m_main.trap(QStringLiteral("frmConfig_Audio_click"), [&] {
        if (m_main.mumbleAudio())
            m_main.audioWindows().mumble().window.setVisible(true);
        else if (m_main.sonobusAudio())
            m_main.audioWindows().sonobus().window.setVisible(true);
    });
}

} // namespace audio
