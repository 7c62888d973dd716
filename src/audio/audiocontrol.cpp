/*
 * Starts and stops the Mumble and SonoBus clients on this computer, sends start and stop requests
 * to the other end, and handles both audio windows' buttons and the main window's audio items. A
 * Mumble start needs the installed client's version to build its address: versions are looked up
 * once per location and cached in m_versions, and starts that arrive during a lookup wait in
 * m_waiting until versionFound runs them. Each started process id is kept in m_mumbles or
 * m_sonobuses, and stop terminates only those. Requests from the other end first pass notNeeded,
 * which drops ended processes and consults a RemoteStarts gate.
 */
#include "audio/audiocontrol.h"

#include "form/audioview.h"
#include "form/audiowindows.h"
#include "link/linksender.h"
#include "link/messages.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcAudio, "ostrel.audio")

namespace audio {

namespace messages = link::messages;

// A version already known or a lookup already under way returns at once, so each location is
// looked up at most once.
void AudioControl::askVersion(const QString &location)
{
    if (m_versions.contains(location) || m_waiting.contains(location))
        return;
    // An empty waiting list marks the lookup as under way before any start queues on it.
    m_waiting.insert(location, {});
    std::weak_ptr<char> alive = m_alive;
    // The callback checks the weak_ptr taken from m_alive: once this object is destroyed it has
    // expired and the result is dropped.
    m_main.launcher().packageVersion(location, [this, alive, location](const QString &version) {
        if (!alive.expired())
            versionFound(location, version);
    });
}

void AudioControl::versionFound(const QString &location, const QString &version)
{
    // Cached before the waiters run, so one that asks again finds the version known; an empty
    // version is cached too and logged as unknown.
    m_versions.insert(location, version);
    qCInfo(lcAudio).noquote() << QStringLiteral("Mumble at %1: version %2")
                                     .arg(location, version.isEmpty() ? QStringLiteral("unknown") : version);
    // take removes the list, so each waiting start runs exactly once.
    for (const auto &start : m_waiting.take(location))
        start(version);
}

void AudioControl::lookUpMumbleVersion()
{
    askVersion(m_main.audioWindows().mumbleObject().mlocation);
}

mumble::Address AudioControl::mumbleFields() const
{
    const auto &m = m_main.audioWindows().mumble();
    // The version is left empty here; every caller fills it from the cached or delivered version.
    return {m.muser, m.mpassword, m.mserver, m.mport, m.mchannel, QString()};
}

std::optional<QString> AudioControl::mumbleAddress()
{
    const QString location = m_main.audioWindows().mumble().mlocation;
    askVersion(location);
    const auto known = m_versions.constFind(location);
    // The first call for a new location usually returns none; if the launcher answered inside
    // askVersion, the version is already cached and the address comes at once.
    if (known == m_versions.constEnd())
        return std::nullopt;
    mumble::Address a = mumbleFields();
    a.version = mumble::addressVersion(known.value());
    return mumble::address(a);
}

int64_t AudioControl::start(const char *context, const QString &program, const QStringList &arguments,
                            std::vector<int64_t> &started)
{
    // An argument vector, never a shell: no value typed into a field can start anything else.
    int64_t pid = 0;
    // trap reports the thrown error; pid then stays 0, and only a nonzero pid is recorded in
    // started.
    m_main.trap(QString::fromLatin1(context), [&] {
        pid = m_main.launcher().startDetached(program, arguments);
        if (pid == 0)
            throw platform::RuntimeError(platform::err::kFileNotFound, QStringLiteral("File not found"));
        started.push_back(pid);
    });
    return pid;
}

int AudioControl::stop(const char *context, std::vector<int64_t> &started)
{
    // Only what this end started: another of the user's clients (the other end's on the same
    // computer, a personal one) is not ours to close.
    int found = 0;
    m_main.trap(QString::fromLatin1(context), [&] {
        // The list is moved out and cleared, since a moved-from vector is not guaranteed empty;
        // each pid is tried once, even if terminating it fails. The result is 1 if any terminate
        // call succeeded.
        const std::vector<int64_t> pids = std::move(started);
        started.clear();
        for (const int64_t pid : pids) {
            if (m_main.launcher().terminate(pid))
                found = 1;
        }
    });
    return found;
}

int64_t AudioControl::MumbleConnect()
{
    // The values of the moment the start was asked, whenever it happens.
    mumble::Address fields = mumbleFields();
    const QString location = m_main.audioWindows().mumble().mlocation;
    auto startWith = [this, fields, location](const QString &version) {
        mumble::Address a = fields;
        a.version = mumble::addressVersion(version);
        return start("frmConfig_Audio_MumbleConnect", location,
                     {mumble::address(a), QStringLiteral("--window-title-ext"), QStringLiteral("Ostrel")},
                     m_mumbles);
    };
    // Starts the lookup if needed; if the launcher answered synchronously, the find below already
    // hits.
    askVersion(location);
    const auto known = m_versions.constFind(location);
    if (known != m_versions.constEnd())
        return startWith(known.value());
    // Guessing the version could hand the client an address it refuses: the start waits.
    m_waiting[location].push_back([this, startWith](const QString &version) {
        if (startWith(version) == 0)
            m_main.MsgBox(QStringLiteral("Mumble did not launch successfully."),
                          QStringLiteral("Mumble Launch Error"));
    });
    return kStarting;
}

bool AudioControl::notNeeded(const char *client, std::vector<int64_t> &started, bool starting,
                             RemoteStarts &gate)
{
    // Those that ended are forgotten: the next request may start one again.
    platform::Launcher &launcher = m_main.launcher();
    // Drops every pid that no longer runs, so a client the user closed does not block a new start.
    started.erase(
        std::remove_if(started.begin(), started.end(), [&](int64_t pid) { return !launcher.stillRuns(pid); }),
        started.end());
    if (!started.empty() || starting) {
        m_main.setStatus(
            QStringLiteral("%1 already running here: not started again").arg(QLatin1String(client)));
        return true;
    }
    // The gate is consulted only when nothing runs or starts here.
    if (!gate.admit(m_main.nowMs())) {
        m_main.setStatus(QStringLiteral("%1 start asked again too soon: dropped").arg(QLatin1String(client)));
        return true;
    }
    return false;
}

int64_t AudioControl::MumbleConnectForOtherEnd()
{
    if (!mumble::isSetUp(m_main.launcher().configFolder())) {
        m_main.setStatus(QLatin1String(mumble::kNotSetUp)); // the status goes to the log too
        return 0;
    }
    // True only when a Mumble start is queued for this location's version; a lookup with nobody
    // waiting leaves an empty list and gives false.
    const bool starting = !m_waiting.value(m_main.audioWindows().mumble().mlocation).empty();
    if (notNeeded("Mumble", m_mumbles, starting, m_remoteMumbles))
        return kNotNeeded;
    return MumbleConnect();
}

int64_t AudioControl::SonobusConnectForOtherEnd()
{
    // SonoBus waits for no version, so nothing is ever counted as starting.
    if (notNeeded("SonoBus", m_sonobuses, false, m_remoteSonobuses))
        return kNotNeeded;
    return SonobusConnect();
}

int AudioControl::MumbleDisconnect()
{
    return stop("frmConfig_Audio_MumbleDisonnect", m_mumbles);
}

int64_t AudioControl::SonobusConnect()
{
    // SonoBus is started from its location with no arguments.
    return start("frmConfig_Sonobus_Connect", m_main.audioWindows().sonobus().slocation, {}, m_sonobuses);
}

int AudioControl::SonobusDisconnect()
{
    return stop("frmConfig_Sonobus_MumbleDisonnect", m_sonobuses);
}

void AudioControl::mumbleStart_Click()
{
    m_main.trap(QStringLiteral("frmConfig_Audio_Connect_click"), [&] {
        // kStarting is negative, so a deferred start shows no message here; it reports its own
        // failure later.
        if (MumbleConnect() == 0)
            m_main.MsgBox(QStringLiteral("Mumble did not launch successfully."),
                          QStringLiteral("Mumble Launch Error"));
    });
}

void AudioControl::mumbleStop_Click()
{
    m_main.trap(QStringLiteral("frmConfig_Audio_Disconnect_click"), [&] {
        // 0 means no client this end started was terminated.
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
    // The status is set only if send returns without throwing.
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
    // An empty name means the dialog was cancelled.
    if (file.isEmpty())
        return; // cancelled: no change, no message
    // Setting the box updates the window's edit through its subscription; the focus request then
    // selects the edit by name.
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

void AudioControl::chooseSource(const char *context, form::AudioSource source)
{
    m_main.trap(QString::fromLatin1(context), [&] {
        m_main.audiosource = source;
        // Saved as "1" for SonoBus and "0" for Mumble.
        m_main.SaveSetting(form::settings::kAudioSource,
                           source == form::AudioSource::Sonobus ? QStringLiteral("1") : QStringLiteral("0"));
        // Both checks are read back from mumbleAudio and sonobusAudio rather than set from source,
        // so the menu shows the state the main window reports.
        m_main.mnuMumbleAudio.setChecked(m_main.mumbleAudio());
        m_main.mnuSonobusAudio.setChecked(m_main.sonobusAudio());
    });
}

void AudioControl::mnuMumbleAudio_Click()
{
    chooseSource("mnuMumbleAudio_Click", form::AudioSource::Mumble);
}
void AudioControl::mnuSonobusAudio_Click()
{
    chooseSource("mnuSonobusAudio_Click", form::AudioSource::Sonobus);
}

void AudioControl::cmdConfigAudio_Click()
{
    m_main.trap(QStringLiteral("frmConfig_Audio_click"), [&] {
        // Opens the window of whichever source is chosen; with neither chosen nothing opens.
        if (m_main.mumbleAudio())
            m_main.audioWindows().mumble().window.setVisible(true);
        else if (m_main.sonobusAudio())
            m_main.audioWindows().sonobus().window.setVisible(true);
    });
}

} // namespace audio
