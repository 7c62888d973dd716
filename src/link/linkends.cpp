// Every way a connection ends, each through LinkControl::end(): this end's PTT released first,
// then polling and the heartbeat stopped, the radio's displays cleared, and the cause told once.
#include "link/linkcontrol.h"

#include "form/linkview.h"
#include "link/heartbeat.h"
#include "platform/hostport.h"
#include "platform/socket.h"

namespace link {

using form::Lamp;
using namespace form::colour;

namespace {

constexpr char kClosedByServer[] = "connection closed by server";

// "network error: connection refused by station.example.net:9877": the cause and the other end,
// so that a wrong host, a closed port and a dead network read differently.
QString networkError(int32_t number, const QString &description, const QString &host, int32_t port)
{
    if (host.isEmpty())
        return description.isEmpty() ? QStringLiteral("network error")
                                     : QStringLiteral("network error: ") + description;
    const QString peer = platform::hostPort(host, port);
    switch (number) {
    case platform::socketerror::kConnectionRefused:
        return QStringLiteral("network error: connection refused by ") + peer;
    case platform::socketerror::kHostNotFound:
        return QStringLiteral("network error: host not found: ") + peer;
    case platform::socketerror::kTimedOut:
        return QStringLiteral("network error: no answer from %1 (timed out)").arg(peer);
    case platform::socketerror::kNetworkUnreachable:
    case platform::socketerror::kHostUnreachable:
        return QStringLiteral("network error: %1 is unreachable").arg(peer);
    default: {
        QString cause = description;
        if (!cause.isEmpty())
            cause[0] = cause[0].toLower();
        return QStringLiteral("network error: %1 (%2)").arg(cause, peer);
    }
    }
}

// The cause as the line "link lost: CAUSE; ..." names it: a network error without its prefix.
QString lostCause(const QString &status)
{
    const QLatin1String prefix("network error: ");
    return status.startsWith(prefix) ? status.mid(prefix.size()) : status;
}

} // namespace

void LinkControl::end(const std::function<void()> &steps, const QString &lost)
{
    EndRelease release;
    // Trapped apart and first: no step below that fails may leave this end keyed.
    platform::trapErrors(
        QStringLiteral("link end release"),
        [&] {
            if (m_onLinkEnd)
                release = m_onLinkEnd();
        },
        [](const platform::RuntimeError &e) { platform::logTrapped(QStringLiteral("link end release"), e); });
    m_heartbeat.stop();
    m_form.clearRadioDisplay();
    steps();
    // A radio that may still transmit outweighs the cause; a PTT still held at the operator keys
    // nothing when the link is back: the next press does.
    if (!release.refused.isEmpty())
        m_form.setStatus(release.refused);
    else if (release.pttWasHeld && m_form.isOperator())
        m_form.setStatus(QStringLiteral("PTT released: the link ended"));
    if (!lost.isEmpty())
        clientLost(lost);
}

void LinkControl::cmdDisconnect_Click()
{
    m_form.trap(QStringLiteral("Disconnect_click"), [&] {
        if (m_form.isClient()) {
            stopReconnecting();
            end([&] {
                m_form.wskServer1.Close();
                m_form.setStatus(QStringLiteral("Network disconnected"));
                m_form.shpPort1.setFillStyle(Lamp::kTransparent);
            });
        } else if (m_form.isServer()) {
            modeError(true);
        }
        m_form.window.setFocus(m_form.cmdPTT.name());
    });
}

void LinkControl::cmdShutdown_Click()
{
    m_form.trap(QStringLiteral("server shutdown"), [&] {
        if (m_form.isServer()) {
            stopReconnecting();
            end([&] {
                m_form.wskServer1.Close();
                m_form.shpPort1.setFillColor(kWindowBackground);
                m_form.shpPort1.setFillStyle(Lamp::kTransparent);
            });
        } else if (m_form.isClient()) {
            modeError(false);
        }
        m_form.window.setFocus(m_form.cmdPTT.name());
    });
}

void LinkControl::closeForExit()
{
    stopReconnecting();
    end([&] { m_form.wskServer1.Close(); });
}

void LinkControl::wskServer1_Close()
{
    platform::trapErrors(
        QStringLiteral("wskServer1_Close"),
        [&] {
            auto &socket = m_form.wskServer1;
            const bool again = retrying();
            end(
                [&] {
                    if (m_form.isServer()) {
                        socket.Close();
                        m_form.setStatus(QStringLiteral("port closed"));
                        if (!heldBack(Held::Listen)) {
                            socket.Listen();
                            listening();
                        }
                    } else if (m_form.isClient()) {
                        socket.Close();
                        if (!again)
                            m_form.setStatus(QString::fromLatin1(kClosedByServer));
                        m_form.shpPort1.setFillStyle(Lamp::kTransparent);
                    }
                },
                again ? QString::fromLatin1(kClosedByServer) : QString());
        },
        [&](const platform::RuntimeError &e) {
            platform::logTrapped(QStringLiteral("wskServer1_Close"), e);
            closeError();
        });
}

void LinkControl::wskServer1_Error(int32_t number, const QString &description)
{
    platform::trapErrors(
        QStringLiteral("wskServer1_Error"),
        [&] {
            // The authenticated link's own causes end the connection as a cause found in its
            // data does: told whatever state the socket is in, a server listening again.
            if (causeText(number)) {
                endConnection(number);
                return;
            }
            const bool again = retrying();
            const QString text = networkError(number, description, m_form.wskServer1.RemoteHost(),
                                              m_form.wskServer1.RemotePort());
            end(
                [&] {
                    if (m_form.wskServer1.State() == platform::Socket::Error) {
                        if (!again)
                            m_form.setStatus(text);
                        m_form.shpPort1.setFillColor(kRed);
                    }
                },
                again ? lostCause(text) : QString());
        },
        [&](const platform::RuntimeError &e) {
            // A station left alone must not collect dialogs while it tries again.
            if (retrying()) {
                platform::logTrapped(QStringLiteral("wskServer1_Error"), e);
                m_form.setStatus(QStringLiteral("VB6 error (winsock): ") + e.report());
            } else
                m_form.MsgBox(QStringLiteral("VB6 error (winsock): ") + e.report());
        });
}

void LinkControl::heartbeatLost()
{
    m_form.trap(QStringLiteral("tmrHBRx_Timer"), [&] {
        const bool again = retrying();
        end(
            [&] {
                if (!again)
                    m_form.setStatus(QStringLiteral("HB COUNT EXCEEDED"));
                m_form.wskServer1.Close();
                m_form.shpPort1.setFillStyle(Lamp::kTransparent);
                m_form.shpHB.setFillColor(kRed);
                if (m_form.isServer() && !heldBack(Held::Listen)) {
                    m_form.wskServer1.Listen();
                    m_form.shpPort1.setFillColor(kYellow);
                    m_form.shpPort1.setFillStyle(Lamp::kSolid);
                }
            },
            again ? QStringLiteral("no heartbeat from the other end") : QString());
    });
}

void LinkControl::endConnection(int32_t cause)
{
    platform::trapErrors(
        QStringLiteral("endConnection"),
        [&] {
            const std::optional<CauseText> text = causeText(cause);
            const bool again = text && retrying();
            end([&] {
                auto &socket = m_form.wskServer1;
                socket.Close();
                if (m_form.isServer()) {
                    if (!heldBack(Held::Listen)) {
                        socket.Listen();
                        m_form.shpPort1.setFillColor(kYellow);
                    }
                } else {
                    m_form.shpPort1.setFillColor(kRed);
                }
                if (text && !again)
                    tellCause(m_form, *text);
            });
            if (again) {
                // The advice goes to the log once, with the cause's first line.
                const bool first = !m_reconnect.told(text->status);
                if (clientLost(text->status) && first && !text->advice.isEmpty())
                    logLink(text->status + QStringLiteral(": ") + text->advice);
            }
        },
        [&](const platform::RuntimeError &e) {
            platform::logTrapped(QStringLiteral("endConnection"), e);
            closeError();
        });
}

} // namespace link
