/*
 * Drives one end of the link from the buttons and socket events. A server listens and accepts; a
 * client connects and, through Reconnect, tries again after ends it did not ask for. Each retried
 * try arms m_connectDeadline. m_unproven stays set until peerHeard, which is when Reconnect learns
 * that the try worked. A bar in m_bar holds back listen and connect and records in m_held what it
 * stopped; lift resumes that step once the socket is closed. Refusals go only to the log through
 * RefusalLog, and a timer sums up the ones held back.
 */
#include "link/linkcontrol.h"

#include "form/linkview.h"
#include "form/settingkeys.h"
#include "link/heartbeat.h"
#include "platform/hostport.h"
#include "platform/socket.h"

#include <QRandomGenerator>

#include <algorithm>
#include <utility>

namespace link {

using form::Lamp;
using namespace form::colour;

namespace {

// A try that has not connected in this long is given up, however the heartbeat is set.
constexpr int32_t kMinConnectMs = 5000;

} // namespace

// Reconnect is given a clock, a random number in [0, 1) and three callbacks: make a try, report a
// line on the status and in the log, and announce that the link is back.
LinkControl::LinkControl(const form::LinkView &form, Heartbeat &heartbeat,
                         std::function<EndRelease()> onLinkEnd, std::function<void()> onRestored)
    : m_form(form), m_heartbeat(heartbeat), m_onLinkEnd(std::move(onLinkEnd)),
      m_refusalSummary(form.createTimer()), m_onRestored(std::move(onRestored)),
      m_reconnect(
          form.createTimer(), [this] { return m_form.nowMs(); },
          [] { return QRandomGenerator::global()->generateDouble(); },
          {[this] { tryAgain(); },
           [this](const QString &line) {
               m_form.setStatus(line);
               logLink(line);
           },
           [this] {
               // onRestored defaults to empty in the declaration, so it is called only when one
               // was given.
               if (m_onRestored)
                   m_onRestored();
           }}),
      m_connectDeadline(form.createTimer())
{
    // The summary timer ticks at RefusalLog's interval and switches itself off on the first tick
    // where flush returns true.
    m_refusalSummary->setInterval(RefusalLog::kIntervalMs);
    m_refusalSummary->setOnTick([this] {
        // A line may have gone out since the timer started: the summary then waits its second.
        if (m_refusals.flush(m_form.nowMs()))
            m_refusalSummary->setEnabled(false);
    });
    // Fires once per try: it disables itself, closes the hanging socket, turns the lamp red and
    // hands the timeout to clientLost, which may schedule the next try.
    m_connectDeadline->setOnTick([this] {
        m_connectDeadline->setEnabled(false);
        m_form.wskServer1.Close();
        m_form.shpPort1.setFillColor(kRed);
        clientLost(QStringLiteral("no answer from %1 (timed out)").arg(platform::hostPort(m_host, m_port)));
    });
}

LinkControl::~LinkControl() = default;

int32_t LinkControl::clientPort()
{
    const int32_t p = m_form.port.toInt();
    // Only 1025 to 65535 pass. 1024 itself fails, and so does any text that toInt cannot read,
    // since it gives 0.
    if (p > 1024 && p < 65536)
        return p;
    m_form.MsgBox(
        QStringLiteral("Connect button only works when TCP port between 1024 and 65536 is selected."),
        QStringLiteral("TCP Port Error"));
    return 0;
}

void LinkControl::connectTo(const QString &host, int32_t port)
{
    // Host and port are stored before the bar check, so that lift can connect with them later.
    m_host = host;
    m_port = port;
    if (heldBack(Held::Connect))
        return;
    // These modes are what modeMayHaveChanged compares against to end the tries.
    m_armedIn = {m_form.mode, m_form.netmode};
    m_reconnect.start(m_form.reconnect, m_form.reconnectmax.count());
    m_form.setStatus(QStringLiteral("Connecting on port ") + m_form.port);
    m_form.shpPort1.setFillStyle(Lamp::kSolid);
    m_form.shpPort1.setFillColor(kYellow);
    connectSocket();
}

void LinkControl::connectSocket()
{
    // Every try starts from a closed socket with its local port reset to 0, and with the
    // dead-route bound taken from the heartbeat settings as they are now.
    m_form.wskServer1.Close();
    m_form.wskServer1.setLocalPort(0);
    m_form.wskServer1.setDeadRouteMs(deadRouteMs());
    m_form.wskServer1.Connect(m_host, m_port);
    // A connected socket is still unproven until peerHeard, so Reconnect counts the try as a
    // success only once the other end is heard.
    m_unproven = true;
    m_connectDeadline->setEnabled(false);
    // Only a retrying client gets a deadline, and it is at least 5 s. With hbrxint 1000 and
    // hbmaximum 2, deadRouteMs is 4000, so the deadline is 5000.
    if (retrying()) {
        m_connectDeadline->setInterval(std::max(kMinConnectMs, deadRouteMs()));
        m_connectDeadline->setEnabled(true);
    }
}

void LinkControl::tryAgain()
{
    // A tick may arrive after the tries stopped or the mode changed; it then does nothing.
    if (!retrying())
        return;
    // A bar set since the last try ends the tries; heldBack has recorded Connect, so lift starts
    // afresh through connectTo.
    if (heldBack(Held::Connect)) {
        stopReconnecting();
        return;
    }
    platform::trapErrors(
        QStringLiteral("tryAgain"),
        [&] {
            m_form.shpPort1.setFillStyle(Lamp::kSolid);
            m_form.shpPort1.setFillColor(kYellow);
            connectSocket();
        },
        [&](const platform::RuntimeError &e) {
            platform::logTrapped(QStringLiteral("tryAgain"), e);
            clientLost(e.description());
        });
}

bool LinkControl::retrying() const
{
    return m_form.isClient() && m_reconnect.running();
}

bool LinkControl::clientLost(const QString &cause)
{
    // The deadline and the unproven mark are cleared first, so neither a late timeout nor
    // peerHeard acts on the try just lost. Reconnect is told only while retrying.
    m_connectDeadline->setEnabled(false);
    m_unproven = false;
    return retrying() && m_reconnect.lost(cause);
}

void LinkControl::peerHeard()
{
    // Only the first message on a new client connection counts; later ones return here.
    if (!m_unproven)
        return;
    m_unproven = false;
    if (m_form.isClient())
        m_reconnect.connected();
}

void LinkControl::stopReconnecting()
{
    m_reconnect.stop();
    m_connectDeadline->setEnabled(false);
    m_unproven = false;
}

void LinkControl::modeMayHaveChanged()
{
    if (m_reconnect.running() && (m_form.mode != m_armedIn.mode || m_form.netmode != m_armedIn.netmode))
        stopReconnecting();
}

int32_t LinkControl::deadRouteMs() const
{
    // The heartbeat check finds the link down at its (hbmaximum + 2)th silent tick.
    const int64_t ms = std::max<int64_t>(m_form.hbrxint.count(), 1) * (std::max(m_form.hbmaximum, 0) + 2);
    // The bound is clamped to between 1 s and 10 min. With hbrxint 500 and hbmaximum 0 it is 500 ×
    // 2 = 1000. An hbrxint of 0 counts as 1 ms and a negative hbmaximum as 0, so the floor
    // applies.
    return static_cast<int32_t>(std::clamp<int64_t>(ms, 1000, 600000));
}

void LinkControl::listen()
{
    // The socket closes even when the bar then holds the listen back, so a barred server is left
    // not listening.
    m_form.wskServer1.Close();
    if (heldBack(Held::Listen))
        return;
    // The accepted peer's connection ends by itself on a dead route, as a client's does: a
    // lost reset must not hold the station's one slot until the heartbeat gives up.
    m_form.wskServer1.setDeadRouteMs(deadRouteMs());
    // A client whose heartbeat stopped for longer than the check interval may have gone without
    // a word: its successor may take the slot from then on.
    m_form.wskServer1.setSilentGivesWayMs(
        static_cast<int32_t>(std::clamp<int64_t>(m_form.hbrxint.count() + 1000, 2000, 600000)));
    // The give-way time set above is hbrxint + 1000, kept between 2000 and 600000. For example,
    // 5000 gives 6000, and 500 gives 1500, which is raised to 2000.
    m_form.wskServer1.Listen();
    listening();
}

bool LinkControl::heldBack(Held what)
{
    // Without a bar nothing is held. Otherwise the step is remembered, replacing any earlier one,
    // and the lamp turns red.
    if (!m_bar)
        return false;
    m_held = what;
    m_form.shpPort1.setFillStyle(Lamp::kSolid);
    m_form.shpPort1.setFillColor(kRed);
    showBar();
    return true;
}

void LinkControl::bar(const CauseText &why, bool atStart)
{
    m_bar = why;
    // At start the bar is only recorded; the start's own listen or connect meets it in heldBack.
    if (atStart)
        return;
    auto &socket = m_form.wskServer1;
    // A listening server stops at once. A retrying client that is not connected loses its tries.
    // An established connection stays up, and only the cause is shown.
    if (socket.State() == platform::Socket::Listening) {
        socket.Close();
        heldBack(Held::Listen);
    } else if (retrying() && socket.State() != platform::Socket::Connected) {
        stopReconnecting();
        socket.Close();
        heldBack(Held::Connect);
    } else {
        showBar();
    }
}

void LinkControl::showBar()
{
    // The cause is told only when its status text is not already on the status line, so repeated
    // calls do not repeat it.
    if (m_bar && m_form.status() != m_bar->status)
        tellCause(m_form, *m_bar);
}

void LinkControl::lift()
{
    m_bar.reset();
    // The held step is taken and cleared in one go. If the socket is not closed at this point, it
    // is not resumed.
    const Held held = std::exchange(m_held, Held::Nothing);
    if (m_form.wskServer1.State() != platform::Socket::Closed)
        return;
    // The step resumes only while the role still matches. A client without a stored host has
    // nothing to connect to.
    if (held == Held::Listen && m_form.isServer())
        listen();
    else if (held == Held::Connect && m_form.isClient() && !m_host.isEmpty())
        connectTo(m_host, m_port);
}

void LinkControl::listening()
{
    m_form.setStatus(QStringLiteral("listening on port ") + m_form.port);
    m_form.shpPort1.setFillColor(kYellow);
}

void LinkControl::closeError()
{
    m_form.setStatus(QStringLiteral("network close error"));
}

void LinkControl::modeError(bool clientButton)
{
    m_form.MsgBox(QStringLiteral("Must be in %1 mode to use this button.")
                      .arg(clientButton ? QStringLiteral("client") : QStringLiteral("server")),
                  QStringLiteral("Mode Error"));
}

void LinkControl::cmdConnect_Click()
{
    m_form.trap(QStringLiteral("Connect_click"), [&] {
        if (m_form.isClient()) {
            // clientPort gives 0, already told to the user, for a port out of range; the host
            // prompt is then skipped.
            if (const int32_t p = clientPort()) {
                const QString host = m_form.InputBox(QString::fromLatin1(kHostPrompt), QString(),
                                                     m_form.GetSetting(form::settings::kHost));
                // The answer is saved even when empty. An empty host then leaves the lambda before
                // the focus move below.
                m_form.SaveSetting(form::settings::kHost, host);
                if (host.isEmpty())
                    return;
                connectTo(host, p);
            }
        } else if (m_form.isServer()) {
            modeError(true);
        }
        m_form.window.setFocus(m_form.cmdPTT.name());
    });
}

void LinkControl::cmdListen_Click()
{
    platform::trapErrors(
        QStringLiteral("cmdListen_Click"),
        [&] {
            if (m_form.isServer()) {
                listen();
                m_form.shpPort1.setFillStyle(Lamp::kSolid);
            } else if (m_form.isClient()) {
                modeError(false);
            }
            m_form.window.setFocus(m_form.cmdPTT.name());
        },
        [&](const platform::RuntimeError &e) {
            platform::logTrapped(QStringLiteral("cmdListen_Click"), e);
            m_form.setStatus(QStringLiteral("listen error"));
        });
}

void LinkControl::wskServer1_Connect()
{
    platform::trapErrors(
        QStringLiteral("wskServer1_Connect"),
        [&] {
            // The socket answered before the deadline, so the try is no longer timed. start(true)
            // turns on the client's sends as well as its checks.
            m_connectDeadline->setEnabled(false);
            m_form.setStatus(QStringLiteral("Network connected"));
            m_form.shpPort1.setFillColor(kGreen);
            m_form.shpPort1.setFillStyle(Lamp::kSolid);
            m_heartbeat.start(true);
        },
        [&](const platform::RuntimeError &e) {
            platform::logTrapped(QStringLiteral("wskServer1_Connect"), e);
            m_form.setStatus(QStringLiteral("network connect error"));
        });
}

void LinkControl::wskServer1_ConnectionRequest(int32_t requestID)
{
    platform::trapErrors(
        QStringLiteral("wskServer1_ConnectionRequest"),
        [&] {
            auto &socket = m_form.wskServer1;
            if (socket.State() == platform::Socket::Connected) {
                // Asked while a peer is connected only for a newcomer that proved the link key
                // (authenticated link), or on the plain link once the peer has been silent past
                // its heartbeat: the newcomer replaces a stale or squatting connection. The radio
                // is released before the newcomer is heard.
                const QString before = platform::hostPort(socket.RemoteHost(), socket.RemotePort());
                const bool secure = socket.Secure();
                // Close keeps the requests of a listening server for this Accept.
                end([&] { socket.Close(); });
                socket.Accept(requestID);
                // Read after Accept, so this is the newcomer's address, while `before` holds the
                // replaced peer's.
                const QString now = platform::hostPort(socket.RemoteHost(), socket.RemotePort());
                logLink(
                    secure ? QStringLiteral("a new authenticated connection from %1 replaces the one from %2")
                                 .arg(now, before)
                           : QStringLiteral("a new connection from %1 replaces the silent one from %2")
                                 .arg(now, before));
            } else {
                // With no peer connected, the listening socket is closed and the request is
                // accepted on it.
                socket.Close();
                socket.Accept(requestID);
            }
            m_form.setStatus(QStringLiteral("client ") + QString::number(requestID) +
                             QStringLiteral(" connected"));
            m_form.shpPort1.setFillColor(kGreen);
            // A server checks for heartbeats but sends none on a timer; it only echoes one in
            // Heartbeat::received.
            m_heartbeat.start(false);
        },
        [&](const platform::RuntimeError &e) {
            platform::logTrapped(QStringLiteral("wskServer1_ConnectionRequest"), e);
            m_form.setStatus(QStringLiteral("network connection request error"));
        });
}

void LinkControl::wskServer1_Refused(int32_t number, const QString &description, const QString &peer)
{
    platform::trapErrors(
        QStringLiteral("wskServer1_Refused"),
        [&] {
            // A known cause gives its own status words and advice; an unknown number falls back to
            // the socket's description with no advice. When refused returns false, the summary
            // timer is armed.
            const std::optional<CauseText> cause = causeText(number);
            const QString line = QStringLiteral("a connection from %1 was refused: %2")
                                     .arg(peer, cause ? cause->status : description);
            const QString advice = cause ? cause->advice : QString();
            // Only the log, and at most a line a second: a flood of newcomers must not fill it
            // through the status line either.
            if (!m_refusals.refused(m_form.nowMs(),
                                    advice.isEmpty() ? line : line + QStringLiteral("; ") + advice))
                m_refusalSummary->setEnabled(true);
        },
        [&](const platform::RuntimeError &e) {
            // A failure here is only logged; the status line is left alone, as it is for the
            // refusal itself.
            platform::logTrapped(QStringLiteral("wskServer1_Refused"), e);
        });
}

} // namespace link
