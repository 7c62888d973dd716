#pragma once

#include "form/audioview.h"

#include <QString>

#include <cstdint>

namespace securelink {
class LinkSender;
}

namespace audio {

// Starts and closes the Mumble and SonoBus clients here, asks the other end to do the same,
// and holds the buttons of both audio windows and the audio items of the main window.
class AudioControl {
public:
    AudioControl(const form::AudioView &main, securelink::LinkSender &sender) : m_main(main), m_sender(sender)
    {
    }

    // The started program's process id, or 0 after a failure (already reported).
    int64_t MumbleConnect();
    // 1 when a running Mumble was told to quit, 0 when none runs.
    int MumbleDisconnect();
    int64_t SonobusConnect();
    int SonobusDisconnect();

    // The Mumble address, joined exactly as the client expects it.
    QString mumbleAddress() const;

    // Buttons of the Mumble window.
    void mumbleStart_Click();
    void mumbleStop_Click();
    void mumbleRemoteStart_Click();
    void mumbleRemoteStop_Click();
    void mumbleExit_Click();
    void mumbleBrowse_Click();

    // Buttons of the SonoBus window.
    void sonobusStart_Click();
    void sonobusStop_Click();
    void sonobusRemoteStart_Click();
    void sonobusRemoteStop_Click();
    void sonobusExit_Click();
    void sonobusBrowse_Click();

    // The main window's audio menu and button.
    void mnuMumbleAudio_Click();
    void mnuSonobusAudio_Click();
    void cmdConfigAudio_Click();

private:
    int64_t start(const char *context, const QString &program, const QStringList &arguments);
    void remote(const char *context, QLatin1String message, const char *sentStatus, const char *refusal,
                const char *refusalTitle);
    void chooseSource(const char *context, const char *value);

    form::AudioView m_main;
    securelink::LinkSender &m_sender;
};

} // namespace audio
