#include "ptt/stationkeying.h"

#include "form/pttview.h"
#include "link/linksender.h"
#include "link/messages.h"
#include "link/pttlinereport.h"
#include "platform/timer.h"
#include "ptt/transmittimeout.h"

#include <QLoggingCategory>

namespace ptt {

namespace {

Q_LOGGING_CATEGORY(lcKeying, "ostrel.ptt", QtInfoMsg)

// The system's words as the link may carry them (see messages::kPttLineReport).
QString carried(const QString &cause)
{
    return cause.toLower().remove(link::messages::kCatEnd);
}

} // namespace

using form::PttLine;

StationKeying::StationKeying(const form::PttView &form, link::LinkSender &sender, TransmitTimeout &timeout)
    : m_form(form), m_sender(sender), m_timeout(timeout), m_retry(form.createTimer())
{
    m_retry->setInterval(kReleaseRetryMs);
    m_retry->setOnTick([this] { retryRelease(); });
}

StationKeying::~StationKeying() = default;

QString StationKeying::lineText(bool keyed) const
{
    const QLatin1String state = keyed ? QLatin1String("on") : QLatin1String("off");
    return (m_form.pttLine() == PttLine::Rts ? QStringLiteral("PTT - RTS ") : QStringLiteral("PTT - DTR ")) +
           state;
}

bool StationKeying::setLine(bool keyed, Ending ending)
{
    // Keying again ends the wait for a refused release: the operator's latest word counts.
    if (keyed) {
        m_releaseRefused.clear();
        m_retry->setEnabled(false);
    }
    platform::SerialPort &port = m_form.MSComm1;
    if (m_form.pttLine() == PttLine::Rts)
        port.setRTSEnable(keyed);
    else
        port.setDTREnable(keyed);
    const QString cause = port.lineFailure();
    if (!cause.isEmpty()) {
        refused(keyed, cause);
        return false;
    }
    const bool tookAtLast = !keyed && !m_releaseRefused.isEmpty();
    if (m_log && !keyed)
        m_log->ended(tookAtLast ? Ending::RefusedLine : ending);
    if (tookAtLast) {
        // The refusal was told loudly: so is the release that took at last.
        m_releaseRefused.clear();
        m_retry->setEnabled(false);
        const QString text = lineText(false);
        m_form.setStatus(text);
        qCInfo(lcKeying).noquote() << text << QStringLiteral("at last: the release took after a refusal");
        tellOperator(link::PttLineReport::State::Released, text);
    }
    return true;
}

void StationKeying::refused(bool keyed, const QString &cause)
{
    const QString failed = lineText(keyed) + QStringLiteral(" failed: ");
    if (!keyed) {
        m_retry->setEnabled(true);
        // Each retry refused the same way is not told again.
        if (m_releaseRefused == cause)
            return;
        m_releaseRefused = cause;
    }
    m_form.setStatus(failed + cause);
    qCWarning(lcKeying).noquote() << QStringLiteral("%1%2 (%3)")
                                         .arg(failed, cause,
                                              m_form.MSComm1.devicePath(m_form.MSComm1.CommPort()));
    if (!keyed) {
        qCWarning(lcKeying, "the radio may still be transmitting; the release is tried again every %d ms",
                  kReleaseRetryMs);
        m_form.MsgBox(failed + cause +
                          QStringLiteral("\n\nThe radio may still be transmitting. The release is tried "
                                         "again until it takes."),
                      QStringLiteral("PTT Error"), platform::Dialogs::Icon::Critical);
    }
    tellOperator(keyed ? link::PttLineReport::State::KeyRefused : link::PttLineReport::State::ReleaseRefused,
                 failed + carried(cause));
}

void StationKeying::retryRelease()
{
    if (m_releaseRefused.isEmpty()) {
        m_retry->setEnabled(false);
        return;
    }
    m_form.trap(QStringLiteral("PTT release retry"), [&] {
        if (!setLine(false, Ending::RefusedLine))
            return;
        m_form.shpDTR.setFillColor(form::colour::kGreen);
        m_form.loadIcon(QStringLiteral("Ostrel1.ico"));
    });
}

void StationKeying::tellOperator(link::PttLineReport::State state, const QString &text)
{
    if (m_form.wskServer1.State() != platform::Socket::Connected)
        return;
    // An operator that does not know the report shows it as nothing; one gone is not worth a report.
    platform::trapQuietly(QStringLiteral("PTT line report send"), [&] {
        m_sender.send(link::PttLineReport{state, text}.message());
    });
}

QString StationKeying::refusedRelease() const
{
    return m_releaseRefused.isEmpty() ? QString()
                                      : lineText(false) + QStringLiteral(" failed: ") + m_releaseRefused;
}

bool StationKeying::keyed() const
{
    if (!m_releaseRefused.isEmpty())
        return true;
    return m_form.pttLine() == PttLine::Rts ? m_form.MSComm1.RTSEnable() : m_form.MSComm1.DTREnable();
}

void StationKeying::RadioKey(bool withStatus, const QString &keyedBy)
{
    // What releases the line is armed before it rises, so no failure below leaves it up unwatched.
    m_timeout.arm();
    // A refused raise is told and changed nothing; the armed timeout drops the line all the same.
    if (!setLine(true))
        return;
    if (m_log)
        m_log->started(keyedBy);
    try {
        if (withStatus)
            m_form.setStatus(lineText(true));
        m_form.shpDTR.setFillColor(form::colour::kRed);
        m_form.loadIcon(QStringLiteral("Ostrel.ico"));
    } catch (...) {
        // A keying that did not finish leaves no transmitter on: the caller reports the failure.
        RadioUnkey();
        throw;
    }
}

void StationKeying::RadioUnkey(bool withStatus, Ending ending)
{
    const bool taken = setLine(false, ending);
    if (taken && withStatus)
        m_form.setStatus(lineText(false));
    // A refused release is tried again by itself and shown once it takes.
    m_timeout.stop();
    if (!taken)
        return;
    m_form.shpDTR.setFillColor(form::colour::kGreen);
    m_form.loadIcon(QStringLiteral("Ostrel1.ico"));
}

void StationKeying::leaveStation()
{
    m_timeout.stop();
    if (keyed())
        RadioUnkey(true, Ending::RoleChange);
}

void StationKeying::releaseOnLinkEnd(Ending ending)
{
    // Only a station keys a radio; at the operator DTR feeds the footswitch and must stay up.
    if (m_form.isStation() && m_form.FSEnabled)
        RadioUnkey(false, ending);
}

} // namespace ptt
