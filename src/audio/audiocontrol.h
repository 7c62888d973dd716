#pragma once

#include "form/audioview.h"

#include "audio/mumbleaddress.h"
#include "audio/remotestarts.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace link {
class LinkSender;
}

namespace audio {

// Starts and closes the Mumble and SonoBus clients here, asks the other end to do the same,
// and holds the buttons of both audio windows and the audio items of the main window.
class AudioControl {
public:
    AudioControl(const form::AudioView &main, link::LinkSender &sender)
        : m_main(main), m_sender(sender), m_remoteMumbles(QStringLiteral("Mumble"), main.createTimer()),
          m_remoteSonobuses(QStringLiteral("SonoBus"), main.createTimer())
    {
    }

    // Returned by a Mumble start that waits for the installed client's version: it starts once
    // the version is known, and reports its own failure then.
    static constexpr int64_t kStarting = -1;
    // Returned by a start the other end asked for that was not needed: this end's client still
    // runs (or is starting), or one was started moments ago. The status says which.
    static constexpr int64_t kNotNeeded = -2;

    // The started program's process id, 0 after a failure (already reported), or kStarting.
    int64_t MumbleConnect();
    // The same, asked by the other end: nobody here may answer Mumble's first-run wizards, so a
    // Mumble never set up for this user is not started, and the status says why. No second
    // client is started while this end's runs, and at most one start in RemoteStarts::kGapMs.
    int64_t MumbleConnectForOtherEnd();
    int64_t SonobusConnectForOtherEnd();
    // 1 when a Mumble this end started and still runs was told to quit, 0 when none runs.
    int MumbleDisconnect();
    int64_t SonobusConnect();
    int SonobusDisconnect();

    // Starts looking up the version of the Mumble at its location, so that a start later, such
    // as one the other end asks for, finds it known.
    void lookUpMumbleVersion();
    // The Mumble address, with the version the installed client reads; none while that version
    // is still being looked up.
    std::optional<QString> mumbleAddress();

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
    int64_t start(const char *context, const QString &program, const QStringList &arguments,
                  std::vector<int64_t> &started);
    int stop(const char *context, std::vector<int64_t> &started);
    mumble::Address mumbleFields() const;
    void askVersion(const QString &location);
    void versionFound(const QString &location, const QString &version);
    void remote(const char *context, QLatin1String message, const char *sentStatus, const char *refusal,
                const char *refusalTitle);
    void chooseSource(const char *context, form::AudioSource source);
    // Whether a start the other end asked for is not needed, the status saying why.
    bool notNeeded(const char *client, std::vector<int64_t> &started, bool starting, RemoteStarts &gate);

    form::AudioView m_main;
    link::LinkSender &m_sender;
    // What this end started and has not stopped: Stop closes these and nothing else.
    std::vector<int64_t> m_mumbles, m_sonobuses;
    // The installed client's version at each location, asked once; the starts that wait for a
    // lookup under way, by location.
    QHash<QString, QString> m_versions;
    QHash<QString, std::vector<std::function<void(const QString &)>>> m_waiting;
    // Gone with this object: a lookup that ends after it tells nobody.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
    RemoteStarts m_remoteMumbles, m_remoteSonobuses;
};

} // namespace audio
