#include "link/dispatcher.h"

#include "crypto/cipher.h"
#include "form/linkview.h"
#include "link/heartbeat.h"
#include "link/linktexts.h"
#include "link/messages.h"
#include "link/pttlinereport.h"
#include "link/readable.h"
#include "link/wireformat.h"
#include "platform/securelink/tlssession.h"
#include "platform/socket.h"

namespace link {

Dispatcher::Dispatcher(const form::LinkView &form, Heartbeat &heartbeat)
    : m_form(form), m_heartbeat(heartbeat), m_more(form.createTimer())
{
    m_more->setInterval(1);
    m_more->setOnTick([this] { more(); });
}

Dispatcher::~Dispatcher() = default;

void Dispatcher::reset()
{
    m_kept.clear();
    m_tentative.clear();
    m_frames.clear();
    m_more->setEnabled(false);
    m_socketMayHold = false;
    m_atStart = true;
    m_toldUnreadable = false;
    m_workLeft = false;
}

qsizetype Dispatcher::backlog() const
{
    return m_kept.size() + m_frames.held();
}

void Dispatcher::wskServer1_DataArrival()
{
    if (!m_form.isOperator() && !m_form.isStation())
        return; // read later, once a mode is chosen
    if (holdingBack()) {
        // The socket keeps the rest and stops reading ahead; the slices ask for it as this drains.
        m_socketMayHold = true;
        m_more->setEnabled(true);
        return;
    }
    const QString data = m_form.wskServer1.GetData();
    m_socketMayHold = !data.isEmpty(); // the socket hands out at most its read-ahead
    take(data);
}

void Dispatcher::more()
{
    m_more->setEnabled(false);
    if (!m_form.isOperator() && !m_form.isStation())
        return;
    QString data;
    if (m_socketMayHold && !holdingBack()) {
        data = m_form.wskServer1.GetData();
        m_socketMayHold = !data.isEmpty();
    }
    take(data);
}

bool Dispatcher::holdingBack() const
{
    // A backlog of one unfinished message is held back from nothing: only more data ends it, and
    // it is bounded by the longest message kept.
    return m_workLeft && backlog() >= kHoldBack;
}

void Dispatcher::take(const QString &data)
{
    if (m_form.wskServer1.Secure()) {
        m_frames.append(data);
        workFrames();
    } else {
        QString all;
        all.swap(m_kept);
        all += data;
        if ((!m_atStart || plainStart(all)) && !all.isEmpty())
            work(all);
    }
    if (m_socketMayHold)
        m_more->setEnabled(true);
}

bool Dispatcher::plainStart(const QString &data)
{
    // The authenticated link begins with a TLS record: a ClientHello (0x16 0x03) from its client,
    // an alert (0x15 0x03) from its server turning this plain end away.
    if (data.isEmpty())
        return false;
    const char16_t first = data[0].unicode();
    if (first == 0x16 || first == 0x15) {
        if (data.size() < 2) {
            m_kept = data;
            return false;
        }
        if (data[1].unicode() == 0x03) {
            if (first == 0x16) {
                // told in the one form the other end can recognise, so that it can tell its user why
                platform::trapQuietly(QStringLiteral("TLS alert send"), [&] {
                    m_form.wskServer1.SendData(QString::fromLatin1(securelink::TlsSession::plainPeerAlert()));
                });
            }
            broken(kThisEndNotSecure);
            return false;
        }
    }
    m_atStart = false;
    return true;
}

void Dispatcher::trapArrival(const QString &context, const std::function<void()> &step)
{
    platform::trapErrors(context, step, [&](const platform::RuntimeError &e) {
        platform::logTrapped(context, e);
        m_form.setStatus(QStringLiteral("network data arrival error"));
    });
}

void Dispatcher::broken(int32_t cause)
{
    reset();
    if (m_onBroken)
        m_onBroken(cause);
}

void Dispatcher::workFrames()
{
    bool heartbeat = false;
    int n = 0;
    QString message;
    for (; n < kFramesPerSlice; ++n) {
        const FrameReader::Next next = m_frames.next(message);
        if (next == FrameReader::Next::NeedMore)
            break;
        if (next == FrameReader::Next::Broken) {
            broken(platform::linkcause::kProtocol);
            return;
        }
        if (message == m_form.hbmsg) {
            heartbeat = true;
            continue;
        }
        if (m_ops.linkEcho && m_ops.linkEcho(message))
            continue;
        // TLS has checked every byte: the frame is acted on as an opened sealed text is.
        trapArrival(QStringLiteral("message arrival"), [&] { act(message); });
    }
    if (heartbeat)
        trapArrival(QStringLiteral("heartbeat arrival"), [&] { m_heartbeat.received(); });
    m_workLeft = n == kFramesPerSlice;
    if (m_workLeft)
        m_more->setEnabled(true);
}

void Dispatcher::work(const QString &newData)
{
    // A text that may have been cut goes in front again: if the new data carries on with it,
    // the whole text is acted on; if not, it was whole and has been acted on already.
    QString tentative;
    tentative.swap(m_tentative);
    Arrival arrival = readArrival(tentative + newData, m_form.hbmsg);
    if (!tentative.isEmpty() && !arrival.sealed.isEmpty() && arrival.sealed.first() == tentative)
        arrival.sealed.removeFirst();
    if (arrival.heartbeat)
        trapArrival(QStringLiteral("heartbeat arrival"), [&] { m_heartbeat.received(); });
    const int now = std::min<int>(arrival.sealed.size(), kOpenPerSlice);
    for (int i = 0; i < now; ++i) {
        // Each text by itself: a failure loses that text only, never the release behind it.
        trapArrival(QStringLiteral("sealed text arrival"),
                    [&] { actOpened(crypto::OpenSealedText(arrival.sealed[i], m_form.Password)); });
    }
    // Whole texts are kept however many: the socket is not read while they are many. Only an
    // unfinished text longer than any message is dropped, as the noise it is.
    if (arrival.rest.size() > kMaxKept)
        arrival.rest.clear();
    m_kept = arrival.sealed.mid(now).join(QString()) + arrival.rest;
    m_workLeft = now < arrival.sealed.size();
    if (m_workLeft)
        m_more->setEnabled(true);
    else if (arrival.lastMayContinue && now > 0)
        m_tentative = arrival.sealed[now - 1];
}

void Dispatcher::actOpened(const QString &opened)
{
    // Text sealed under another link key opens to random bytes: none of it reaches the radio,
    // and the mismatch is told once per connection.
    if (!isReadable(opened)) {
        if (!m_toldUnreadable)
            tellUnreadable(m_form);
        m_toldUnreadable = true;
        return;
    }
    act(opened);
}

bool Dispatcher::audio(const QString &message, bool firstMatchOnly)
{
    struct Branch {
        QLatin1String text;
        const std::function<bool()> &call;
        const char *status;
        const char *failure;
        const char *title;
    };
    const Branch branches[] = {
        {messages::kMumbleConnect, m_ops.mumbleConnect, "Mumble connect received",
         "Mumble did not launch successfully.", "Mumble Launch Error"},
        {messages::kSonobusConnect, m_ops.sonobusConnect, "Sonobus connect received",
         "Sonobus did not launch successfully.", "Sonobus Launch Error"},
        {messages::kMumbleDisconnect, m_ops.mumbleDisconnect, "Mumble close received",
         "Mumble did not close successfully.", "Mumble Close Error"},
        {messages::kSonobusDisconnect, m_ops.sonobusDisconnect, "Sonobus close received",
         "Sonobus did not close successfully.", "Sonobus Close Error"},
    };
    bool matched = false;
    for (const auto &b : branches) {
        if (!message.contains(b.text))
            continue;
        matched = true;
        if (b.call) {
            // The status first: the call may put its own reason in its place.
            m_form.setStatus(QString::fromLatin1(b.status));
            const bool ok = b.call();
            if (!ok)
                m_form.MsgBox(QString::fromLatin1(b.failure), QString::fromLatin1(b.title));
        }
        if (firstMatchOnly)
            break;
    }
    return matched;
}

namespace {

// The words after "NAME " of a message of this program's, made printable; nothing when the
// message is not that one.
std::optional<QString> argumentOf(const QString &message, QLatin1String name)
{
    if (!message.startsWith(name) || message.size() <= name.size() ||
        message[name.size()] != QLatin1Char(' '))
        return std::nullopt;
    return printable(message.mid(name.size() + 1));
}

} // namespace

void Dispatcher::act(const QString &message)
{
    if (m_form.isOperator()) {
        // The keep-alive is the operator's own: one that comes back means nothing here.
        if (message == messages::kPttKeepAlive)
            return;
        if (message == messages::kDeadManRelease) {
            if (m_ops.stationReleased)
                m_ops.stationReleased();
            return;
        }
        if (const std::optional<QString> word = argumentOf(message, messages::kPowerState)) {
            if (m_ops.powerState)
                m_ops.powerState(*word);
            return;
        }
        if (const std::optional<QString> why = argumentOf(message, messages::kPowerRefused)) {
            if (m_ops.powerRefused)
                m_ops.powerRefused(*why);
            return;
        }
        if (const std::optional<PttLineReport> report = PttLineReport::read(message)) {
            if (m_ops.stationPttLine)
                m_ops.stationPttLine(*report);
            return;
        }
        if (!audio(message, true) && m_ops.catDisplayUpdate)
            m_ops.catDisplayUpdate(message);
        return;
    }
    if (!m_form.isStation())
        return;
    if (message == messages::kPowerOn || message == messages::kPowerOff || message == messages::kPowerAsk) {
        if (m_ops.powerRequest)
            m_ops.powerRequest(message);
        return;
    }
    if (const std::optional<QString> source = argumentOf(message, messages::kPttSource)) {
        if (m_form.FSEnabled && m_ops.pttSource)
            m_ops.pttSource(*source);
        return;
    }
    if (message == messages::kPttKeepAlive) {
        if (m_form.FSEnabled && m_ops.pttKeepAlive)
            m_ops.pttKeepAlive();
        return;
    }
    if (m_form.FSEnabled) {
        if (message.contains(messages::kPttOn) && m_ops.radioKey)
            m_ops.radioKey();
        if (message.contains(messages::kPttOff) && m_ops.radioUnkey)
            m_ops.radioUnkey();
        audio(message, false);
    } else {
        audio(message, false);
    }
    // Only CAT text goes to the radio, each message whole.
    if (message.contains(messages::kCatEnd) && m_form.VFOEnabled) {
        m_form.MSComm2.setOutput(message);
        if (m_ops.catToRadio)
            m_ops.catToRadio(message);
    }
}

} // namespace link
