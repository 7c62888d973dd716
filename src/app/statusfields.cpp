/*
 * Keeps five status bar fields in step with the link, its echo, the rig control server and the
 * datagram path: link, round trip, key risk, rig control and keep-alive. The constructor starts a
 * timer from the form that calls refresh every kRefreshMs. Each refresh redraws every field from
 * the current state of those objects, so no field depends on being told of changes. Each field is
 * either cleared or shown with a text and a tip, some of them with a third argument of true.
 */
#include "app/statusfields.h"

#include "app/keyrisk.h"
#include "cat/rigcontrolserver.h"
#include "form/frmquenlar.h"
#include "link/datagrampath.h"
#include "link/dispatcher.h"
#include "link/linkcontrol.h"
#include "link/linkecho.h"
#include "platform/hostport.h"
#include "platform/socket.h"
#include "platform/timer.h"

namespace app {

using platform::Socket;

namespace {

// Whole seconds, rounded up: "again in 1 s" until the try is made.
int64_t secondsUp(int64_t ms)
{
    // The value is rounded up to whole seconds: 1 ms and 1000 ms both give 1, 1001 ms gives 2, and
    // any due time already past gives 0.
    return ms <= 0 ? 0 : (ms + 999) / 1000;
}

const QString kSeedFormatTip = QStringLiteral(
    "Seed format: each message is sealed with the link key, but nothing proves that the other end "
    "holds the same key; a wrong key shows only as messages that cannot be read. With Ostrel at both "
    "ends, switch on Options > Authenticated Link at both.");

// When the cause is empty, the colon and cause part is left out of the sentence.
QString lostTip(const QString &target, const QString &cause)
{
    const QString lost = cause.isEmpty() ? QStringLiteral("The link to %1 was lost.").arg(target)
                                         : QStringLiteral("The link to %1 was lost: %2.").arg(target, cause);
    return lost + QStringLiteral(" This end connects again by itself until Client Disconnect.");
}

} // namespace

StatusFields::StatusFields(form::frmQuenlar &form, const link::LinkControl &link,
                           const link::Dispatcher &dispatcher, const link::LinkEcho &echo,
                           const cat::RigControlServer &rigctl, const link::DatagramPath &datagrams)
    : m_form(form), m_link(link), m_dispatcher(dispatcher), m_echo(echo), m_rigctl(rigctl),
      m_datagrams(datagrams), m_timer(form.createTimer())
{
    // The timer runs from construction on. refresh needs nothing else to be called first.
    m_timer->setInterval(kRefreshMs);
    m_timer->setOnTick([this] { refresh(); });
    m_timer->setEnabled(true);
}

StatusFields::~StatusFields() = default;

void StatusFields::refresh()
{
    showLink();
    showRoundTrip();
    showKeyRisk();
    showRigctl();
    showKeepAlive();
}

void StatusFields::showKeepAlive()
{
    form::StatusField &field = m_form.statusBar.keepAlive;
    // Datagrams seen in both directions show TCP and UDP, and none received shows TCP only. Every
    // other state clears the field.
    switch (m_datagrams.state()) {
    case link::DatagramPath::State::Both:
        field.show(
            QStringLiteral("Keep-alives: TCP and UDP"),
            QStringLiteral("While PTT is held, keep-alives go both in the link and as datagrams on UDP "
                           "port %1: a lost TCP segment does not hold them back.")
                .arg(m_datagrams.port()));
        return;
    case link::DatagramPath::State::TcpOnly:
        field.show(
            QStringLiteral("Keep-alives: TCP only"),
            QStringLiteral("No keep-alive datagram came from the other end on UDP port %1: a firewall "
                           "or NAT may not pass it, or the other end does not send them. The link works "
                           "as before; on a lossy path a held PTT may be released by the station's "
                           "dead-man. Open UDP port %1 at the station (and forward it) to add them.")
                .arg(m_form.port),
            true);
        return;
    default:
        field.clear();
    }
}

void StatusFields::showLink()
{
    form::StatusField &field = m_form.statusBar.link;
    const Socket &socket = m_form.wskServer1;
    const link::Reconnect &reconnect = m_link.reconnect();
    const bool secureWanted = m_form.securelink;
    const QString target = platform::hostPort(m_link.host(), m_link.hostPort());

    // A connection that is still waiting to be accepted on a server is shown as listening.
    int16_t state = socket.State();
    // A server's newcomer waits to be taken: the server still listens.
    if (state == Socket::ConnectionPending && m_form.isServer())
        state = Socket::Listening;
    switch (state) {
    case Socket::Connected: {
        const QString peer = platform::hostPort(socket.RemoteHost(), socket.RemotePort());
        // A secure socket is shown as authenticated. Otherwise, if the dispatcher has seen
        // unreadable messages, the field reports that the link key differs. Otherwise it is plain
        // seed format.
        if (socket.Secure()) {
            field.show(QStringLiteral("Link: connected to %1, authenticated").arg(peer),
                       QStringLiteral("Authenticated link: both ends proved that they hold the same link "
                                      "key, and every message is checked on its way."));
        } else if (m_dispatcher.unreadableSeen()) {
            field.show(QStringLiteral("Link: connected to %1, seed format: the link key differs").arg(peer),
                       QStringLiteral("Messages from the other end cannot be read with this link key: set "
                                      "the same key at both ends (Options > Change Encryption Key).\n\n") +
                           kSeedFormatTip,
                       true);
        } else {
            field.show(QStringLiteral("Link: connected to %1, seed format").arg(peer), kSeedFormatTip);
        }
        return;
    }
    // The wording follows the securelink setting, not the socket, because nothing is connected
    // yet.
    case Socket::Listening:
        field.show(QStringLiteral("Link: listening on port %1, %2")
                       .arg(m_form.port,
                            secureWanted ? QStringLiteral("authenticated") : QStringLiteral("seed format")),
                   secureWanted
                       ? QStringLiteral("Waiting for the other end on TCP port %1; it must prove "
                                        "that it holds the same link key.")
                             .arg(m_form.port)
                       : QStringLiteral("Waiting for the other end on TCP port %1.\n\n").arg(m_form.port) +
                             kSeedFormatTip);
        return;
    case Socket::ResolvingHost:
    case Socket::HostResolved:
    case Socket::Connecting:
    case Socket::ConnectionPending:
        // While a reconnect is in progress, the field shows the try count and a tip naming the
        // lost target.
        if (reconnect.trying())
            field.show(QStringLiteral("Link: connecting to %1 (try %2)").arg(target).arg(reconnect.tries()),
                       lostTip(target, reconnect.lastCause()), true);
        else
            field.show(QStringLiteral("Link: connecting to %1").arg(target));
        return;
    default:
        break;
    }
    // Only a due time of 0 or more counts as a scheduled try. For example, a due time 2500 ms
    // ahead shows "again in 3 s".
    const int64_t due = reconnect.nextTryAt();
    if (m_link.retrying() && due >= 0) {
        // The cause stays in view: a try that fails for the same cause again is not told again.
        QString text = QStringLiteral("Link: connecting again in %1 s (try %2)")
                           .arg(secondsUp(due - m_form.nowMs()))
                           .arg(reconnect.tries());
        if (!reconnect.lastCause().isEmpty())
            text += QStringLiteral(": ") + reconnect.lastCause();
        field.show(text, lostTip(target, reconnect.lastCause()), true);
    } else if (const auto &bar = m_link.barredFor()) {
        field.show(QStringLiteral("Link: off: ") + bar->status, bar->advice, true);
    } else if (socket.State() == Socket::Error) {
        field.show(QStringLiteral("Link: down after an error"),
                   QStringLiteral("The status line and the log tell the cause."), true);
    } else {
        field.show(QStringLiteral("Link: off"));
    }
}

void StatusFields::showRoundTrip()
{
    form::StatusField &field = m_form.statusBar.roundTrip;
    const Socket &socket = m_form.wskServer1;
    // Only the authenticated link carries the echo: anything else would be a guess.
    if (socket.State() != Socket::Connected || !socket.Secure()) {
        field.clear();
        return;
    }
    const QString tip = QStringLiteral("Round trip time of the link: a small echo inside the authenticated "
                                       "link, every %1 s.")
                            .arg(link::LinkEcho::kIntervalMs / 1000);
    // A peer that never answered may not know the echo: its silence says nothing of the link.
    const int64_t last = m_echo.roundTripMs(), waiting = m_echo.waitingMs();
    // A negative round trip, meaning no answer yet, clears the field. A wait of at least one
    // interval that is also longer than the last round trip shows "RTT > N s", with the seconds
    // rounded down.
    if (last < 0)
        field.clear();
    else if (waiting >= link::LinkEcho::kIntervalMs && waiting > last)
        field.show(QStringLiteral("RTT > %1 s").arg(waiting / 1000), tip, true);
    else if (last == 0)
        field.show(QStringLiteral("RTT < 1 ms"), tip); // the clock counts whole milliseconds
    else
        field.show(QStringLiteral("RTT %1 ms").arg(last), tip);
}

void StatusFields::showKeyRisk()
{
    // The key risk field is checked on every refresh, so changing the key clears it at the next
    // tick.
    if (isDefaultLinkKey(m_form.Password))
        m_form.statusBar.keyRisk.show(QStringLiteral("RISK: default link key"), defaultLinkKeyAdvice(), true);
    else
        m_form.statusBar.keyRisk.clear();
}

void StatusFields::showRigctl()
{
    form::StatusField &field = m_form.statusBar.rigctl;
    // The field is shown only on the operator end, with the switch on and a server present.
    if (!m_form.isOperator() || !m_form.rigctl || !m_form.rigctlServer()) {
        field.clear();
        return;
    }
    if (m_rigctl.failed()) {
        // The address is trimmed and the port text is converted with toInt to build the host and
        // port shown in the tip.
        const QString where = platform::hostPort(m_form.rigctladdress.trimmed(), m_form.rigctlport.toInt());
        field.show(
            QStringLiteral("Rig control: not listening"),
            QStringLiteral("The Hamlib rig control server cannot listen on %1: the status line and the "
                           "log say why. A port another program holds is tried again every few "
                           "seconds; else choose another port (setting rigctlport) and switch Options > "
                           "Hamlib Rig Control Server off and on.")
                .arg(where),
            true);
        return;
    }
    if (!m_rigctl.listening()) {
        field.clear();
        return;
    }
    const int n = m_rigctl.connections();
    // The count is written as "no client" for 0, "1 client" for 1 and "N clients" for more.
    const QString clients = n == 0   ? QStringLiteral("no client")
                            : n == 1 ? QStringLiteral("1 client")
                                     : QStringLiteral("%1 clients").arg(n);
    field.show(
        QStringLiteral("Rig control %1: %2").arg(m_rigctl.where(), clients),
        QStringLiteral("Hamlib rig control server on %1 (Hamlib NET rigctl, rig model 2): %2 connected.")
            .arg(m_rigctl.where(), clients));
}

} // namespace app
