#include "cat/rigcontrolserver.h"

#include "cat/k3readings.h"

#include "form/catview.h"
#include "link/linksender.h"
#include "link/messages.h"
#include "platform/hostport.h"
#include "platform/lineserver.h"
#include "platform/runtimeerror.h"
#include "platform/timer.h"

#include <QLoggingCategory>

#include <algorithm>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcRigctl, "ostrel.rigctl")

namespace cat {

namespace {

const QString kName = QStringLiteral("Hamlib rig control server");

// Only a loopback address keeps the server to this computer.
bool isLoopback(const QString &address)
{
    return address.startsWith(QLatin1String("127.")) || address == QLatin1String("::1");
}

} // namespace

// One client: its protocol session, and the backend that tells the server which client asks.
class RigControlServer::Connection : public RigctlBackend {
public:
    Connection(RigControlServer &server, int32_t id)
        : m_server(server), m_id(id), session(std::make_unique<RigctlSession>(*this, server.m_limits))
    {
    }
    ~Connection() override
    {
        // A session still keyed releases the PTT as it goes.
        m_gone = true;
        session.reset();
    }

    RigState rigState() const override { return m_server.rigState(); }
    bool sendCat(const QByteArray &commands) override { return m_server.sendCat(commands); }
    bool requestState(unsigned also) override { return m_server.requestState(also); }
    bool setPtt(bool on) override { return m_server.setPtt(m_id, on, m_gone); }
    bool pttOn() const override { return m_server.pttOn(); }
    int powerState() const override { return m_server.m_ops.powerState ? m_server.m_ops.powerState() : -1; }
    int setPower(bool on) override
    {
        return m_server.m_ops.setPower ? m_server.m_ops.setPower(on) : rigerr::kNotAvailable;
    }

private:
    RigControlServer &m_server;
    int32_t m_id;
    bool m_gone = false;

public:
    std::unique_ptr<RigctlSession> session;
};

RigControlServer::RigControlServer(const form::CatView &form, link::LinkSender &sender,
                                   platform::LineServer *server, Operations ops, RigctlSession::Limits limits)
    : m_form(form), m_sender(sender), m_server(server), m_ops(std::move(ops)), m_limits(limits),
      m_wake(form.createTimer()), m_retry(form.createTimer())
{
    m_retry->setInterval(kTakenRetryMs);
    m_retry->setOnTick([this] { retryTaken(); });
    m_wake->setOnTick([this] {
        m_wake->setEnabled(false);
        pollAll();
    });
    if (m_server) {
        m_server->setEvents({[this](int32_t id) { onConnected(id); },
                             [this](int32_t id, const QByteArray &bytes) { onReceived(id, bytes); },
                             [this](int32_t id) { onClosed(id); }, [this](int32_t id) { onWritable(id); },
                             [this](int port, const QString &holder) {
                                 if (port == m_port)
                                     tellTaken(holder);
                             }});
    }
}

RigControlServer::~RigControlServer()
{
    if (m_server) {
        m_server->setEvents({});
        m_server->stop();
    }
    tellTaken(QString());
    m_connections.clear();
}

void RigControlServer::apply()
{
    const bool wanted = m_server && m_form.isOperator() && m_form.rigctl;
    if (!wanted) {
        m_failedOn.clear(); // switched on again, or back in the mode, it tries anew
        m_retry->setEnabled(false);
        tellTaken(QString());
        if (m_listening) {
            stop();
            m_form.setStatus(kName + QStringLiteral(" stopped"));
        }
        return;
    }
    const QString address = m_form.rigctladdress.trimmed();
    const QString where = address + QLatin1Char(' ') + m_form.rigctlport;
    bool numeric = false;
    const int port = m_form.rigctlport.trimmed().toInt(&numeric);
    // Running where it should, or failed there already: another menu's click changes nothing.
    if ((m_listening && address == m_address && port == m_port) || (!m_listening && where == m_failedOn))
        return;
    stop();
    m_retry->setEnabled(false);
    tellTaken(QString());
    m_failedOn = where;
    if (!numeric || port < 1 || port > 65535) {
        m_form.setStatus(
            kName + QStringLiteral(" not started: port \"%1\" is not a TCP port").arg(m_form.rigctlport));
        return;
    }
    if (start(address, port))
        m_failedOn.clear();
}

bool RigControlServer::start(const QString &address, int port)
{
    const QString where = platform::hostPort(address, port);
    m_address = address;
    m_port = port;
    if (!m_server->listen(address, port)) {
        const QString why = kName + QStringLiteral(" cannot listen on ") + where + QStringLiteral(": ") +
                            m_server->errorString();
        m_form.setStatus(why);
        if (m_server->addressInUse()) {
            // Another rigctld, or a second operator: the port may be freed, or another one chosen.
            // Its holder is looked up once, not at each try: the walk through /proc can be long.
            m_untold = why;
            m_server->findAddressHolder();
            m_retry->setEnabled(true);
        }
        return false;
    }
    m_listening = true;
    m_form.setStatus(kName + QStringLiteral(" listening on ") + where);
    if (!isLoopback(address))
        qCWarning(lcRigctl).noquote() << kName + QStringLiteral(" listens on ") + where +
                                             QStringLiteral(", beyond this computer: the protocol has no "
                                                            "authentication, whoever reaches it can tune the "
                                                            "radio and key the transmitter");
    return true;
}

QString RigControlServer::where() const
{
    return m_listening ? platform::hostPort(m_address, m_port) : QString();
}

void RigControlServer::tellTaken(const QString &holder)
{
    if (m_untold.isEmpty())
        return;
    qCWarning(lcRigctl).noquote() << std::exchange(m_untold, QString()) +
                                         (holder.isEmpty() ? QString()
                                                           : QStringLiteral(", held by ") + holder) +
                                         QStringLiteral("; tried again every %1 s, or choose another port in "
                                                        "setting rigctlport (ostrel config set settings "
                                                        "rigctlport PORT)")
                                             .arg(kTakenRetryMs / 1000);
}

void RigControlServer::retryTaken()
{
    if (m_listening || m_failedOn.isEmpty()) {
        m_retry->setEnabled(false);
        return;
    }
    if (!m_server->listen(m_address, m_port))
        return; // still held: said once, tried again at the next tick
    m_retry->setEnabled(false);
    tellTaken(QString()); // freed before its holder was found
    m_failedOn.clear();
    m_listening = true;
    const QString where = platform::hostPort(m_address, m_port);
    m_form.setStatus(kName + QStringLiteral(" listening on ") + where);
    qCInfo(lcRigctl).noquote() << kName + QStringLiteral(" listening on ") + where +
                                      QStringLiteral(": the port was freed");
}

void RigControlServer::stop()
{
    if (m_server)
        m_server->stop();
    m_listening = false;
    m_turningAway = false;
    m_wake->setEnabled(false);
    // Every session goes; one that keyed the station releases it.
    std::map<int32_t, std::unique_ptr<Connection>> gone;
    gone.swap(m_connections);
    gone.clear();
}

void RigControlServer::mnuRigctl_Click()
{
    m_form.trap(QStringLiteral("mnuRigctl"), [&] {
        m_form.rigctlSwitch().flip(m_form);
        if (m_form.rigctl && !m_form.isOperator())
            m_form.setStatus(kName + QStringLiteral(" runs at the Remote Operator only"));
        apply();
    });
}

void RigControlServer::onConnected(int32_t id)
{
    if (static_cast<int>(m_connections.size()) >= kMaxConnections) {
        m_server->close(id);
        if (!m_turningAway)
            qCWarning(lcRigctl).noquote()
                << kName +
                       QStringLiteral(": %1 clients connected, more are turned away").arg(kMaxConnections);
        m_turningAway = true;
        return;
    }
    m_connections[id] = std::make_unique<Connection>(*this, id);
}

void RigControlServer::onReceived(int32_t id, const QByteArray &bytes)
{
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    deliver(id, it->second->session->feed(bytes, m_form.nowMs()));
    rearm();
}

void RigControlServer::onWritable(int32_t id)
{
    const auto it = m_connections.find(id);
    if (it == m_connections.end() || !it->second->session->backlog())
        return;
    deliver(id, it->second->session->poll(m_form.nowMs()));
    rearm();
}

void RigControlServer::onClosed(int32_t id)
{
    m_connections.erase(id);
    if (static_cast<int>(m_connections.size()) < kMaxConnections)
        m_turningAway = false;
    rearm();
}

void RigControlServer::deliver(int32_t id, const QByteArray &answers)
{
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    if (it->second->session->refusedHttp() && !m_toldHttp) {
        qCWarning(lcRigctl).noquote() << kName + QStringLiteral(": a client sent an HTTP request (a web page "
                                                                "reaching for the radio?): closed before "
                                                                "anything on it acted; later ones are closed "
                                                                "without a word");
        m_toldHttp = true;
    }
    if (!answers.isEmpty())
        m_server->send(id, answers);
    if (it->second->session->finished()) {
        m_server->close(id);
        onClosed(id);
    }
}

void RigControlServer::pollAll(bool askAgain)
{
    std::vector<int32_t> ids;
    for (const auto &[id, connection] : m_connections)
        if (connection->session->waiting())
            ids.push_back(id);
    bool stillWaiting = false;
    unsigned also = 0;
    for (int32_t id : ids) {
        const auto it = m_connections.find(id);
        if (it == m_connections.end())
            continue;
        deliver(id, it->second->session->poll(m_form.nowMs()));
        const auto left = m_connections.find(id);
        if (left != m_connections.end() && left->second->session->waiting()) {
            stillWaiting = true;
            also |= left->second->session->waitingFor();
        }
    }
    // Reads still waiting ask again (an answer may have been lost, or a set was given up on
    // while the held answers went stale), at most once every kRequestSpacingMs.
    if (stillWaiting && askAgain)
        requestState(also);
    rearm();
}

void RigControlServer::rearm()
{
    // A set given up on lets the reads waiting for it go.
    qint64 next = m_connections.empty() ? -1 : m_held.nextExpiry(m_form.nowMs());
    for (const auto &[id, connection] : m_connections) {
        const qint64 d = connection->session->deadline();
        if (d >= 0 && (next < 0 || d < next))
            next = d;
    }
    m_wake->setEnabled(false);
    if (next < 0)
        return;
    m_wake->setInterval(static_cast<int>(std::clamp<qint64>(next - m_form.nowMs(), 1, 60000)));
    m_wake->setEnabled(true);
}

void RigControlServer::catArrived(const QString &text)
{
    const bool read = m_held.read(text, m_form.nowMs());
    if (!text.contains(QLatin1String(kK3Refusal))) {
        if (read)
            pollAll();
        return;
    }
    // The radio refused a command: the reads its other answers serve go first, then every
    // read still waiting on the radio hears the refusal at once.
    m_held.refused();
    if (read)
        pollAll(false);
    std::vector<int32_t> ids;
    for (const auto &[id, connection] : m_connections)
        ids.push_back(id);
    for (int32_t id : ids) {
        const auto it = m_connections.find(id);
        if (it != m_connections.end())
            deliver(id, it->second->session->refused(m_form.nowMs()));
    }
    rearm();
}

bool RigControlServer::linkUp() const
{
    return m_form.wskServer1.State() == platform::Socket::Connected;
}

RigState RigControlServer::rigState() const
{
    // Polling keeps the held answers fresh; a few missed polls make them stale. A short break
    // of the link leaves the readers undisturbed.
    const qint64 polltime = m_form.polltime.count();
    const qint64 maxAge = m_form.poll && polltime > 0 ? std::max<qint64>(3 * polltime, kFreshWithoutPollingMs)
                                                      : kFreshWithoutPollingMs;
    // VFO B's mode and the S-meter are read only when asked for: a second keeps them.
    return m_held.freshAt(m_form.nowMs(), maxAge, std::min<qint64>(maxAge, kFreshWithoutPollingMs));
}

bool RigControlServer::sendCat(const QByteArray &commands)
{
    if (!linkUp())
        return false;
    bool sent = false;
    platform::trapErrors(
        kName + QStringLiteral(" CAT send"),
        [&] {
            m_sender.send(QString::fromLatin1(commands));
            sent = true;
        },
        [&](const platform::RuntimeError &e) {
            m_form.setStatus(kName + QStringLiteral(": ") + e.report());
        });
    if (sent)
        m_held.expectSet(commands, m_form.nowMs() + m_limits.settleMs); // for every client's reads
    // The answer to a request sent before this set would not show it: the next one must go.
    m_asked.reset();
    return sent;
}

bool RigControlServer::requestState(unsigned also)
{
    if (!linkUp())
        return false;
    const qint64 now = m_form.nowMs();
    // A request on its way serves every waiting read that needs it.
    const unsigned questions = m_asked.due(also, now);
    QString ask;
    if (questions & RequestThrottle::kIfFb)
        ask += link::messages::kPoll;
    ask += k3Questions(questions & kAllReadings);
    if (ask.isEmpty())
        return true;
    bool sent = false;
    platform::trapErrors(
        kName + QStringLiteral(" poll"),
        [&] {
            m_sender.send(ask);
            sent = true;
        },
        [&](const platform::RuntimeError &e) {
            m_form.setStatus(kName + QStringLiteral(": ") + e.report());
        });
    if (sent)
        m_asked.asked(questions, now);
    return sent;
}

bool RigControlServer::setPtt(int32_t id, bool on, bool clientGone)
{
    auto run = [&](const std::function<void()> &step) {
        if (step)
            platform::trapErrors(kName + QStringLiteral(" PTT"), step, [&](const platform::RuntimeError &e) {
                m_form.setStatus(kName + QStringLiteral(" PTT: ") + e.report());
            });
    };
    if (on) {
        if (!linkUp())
            return false; // keys nothing: the client hears so
        run(m_ops.pttPress);
        if (!pttOn())
            return false;
        m_pttBy = id;
        return true;
    }
    // A client that goes away releases only what it keyed itself and still holds.
    if (clientGone && (m_pttBy != id || !pttOn()))
        return true;
    run(m_ops.pttRelease);
    m_pttBy = -1;
    return true;
}

bool RigControlServer::pttOn() const
{
    return m_ops.pttKeyed && m_ops.pttKeyed();
}

} // namespace cat
