/*
 * Drives a power-on pulse on the DTR or RTS line of a serial port. pulse checks unusable(), opens
 * the port at its idle level if needed, asserts the line, and starts m_end, whose tick calls idle
 * to deassert it. The line is on the FS port (MSComm1) when both settings name the same device,
 * and on powerPort otherwise. m_active marks a line that may still be asserted; idle retries every
 * kIdleRetryMs through m_retry until deasserting succeeds, and the destructor deasserts it if it
 * is still active.
 */
#include "ptt/powerline.h"

#include "form/powerview.h"
#include "platform/runtimeerror.h"
#include "platform/serialport.h"
#include "platform/timer.h"

#include <QLoggingCategory>

namespace ptt {

namespace {
Q_LOGGING_CATEGORY(lcPower, "ostrel.power", QtInfoMsg)

int16_t portNumber(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // "3" gives 3, while "0", "17" or "x" give 0, which callers read as no port.
    return ok && n >= 1 && n <= 16 ? static_cast<int16_t>(n) : 0;
}

QString lineName(form::PttLine line)
{
    return line == form::PttLine::Rts ? QStringLiteral("RTS") : QStringLiteral("DTR");
}
} // namespace

PowerLine::PowerLine(const form::PowerView &form)
    : m_form(form), m_end(form.createTimer()), m_retry(form.createTimer())
{
    m_end->setOnTick([this] {
        // Disabling itself first makes the end timer a one-shot.
        m_end->setEnabled(false);
        idle();
    });
    m_retry->setInterval(kIdleRetryMs);
    m_retry->setOnTick([this] { idle(); });
}

PowerLine::~PowerLine()
{
    // The program ends, or the station goes: a pulse it started is never left asserted.
    if (m_active)
        platform::trapQuietly(QStringLiteral("power line idle at the end"), [&] { set(false); });
}

bool PowerLine::onFsPort() const
{
    const int16_t power = portNumber(m_form.powerport);
    const int16_t fs = portNumber(m_form.comport);
    // Ports are compared by device path, not by number.
    return power != 0 && fs != 0 && m_form.MSComm1.devicePath(power) == m_form.MSComm1.devicePath(fs);
}

platform::SerialPort *PowerLine::port() const
{
    if (portNumber(m_form.powerport) == 0)
        return nullptr;
    // Null when powerport is not a valid number, and set() dereferences the result, so every
    // caller checks unusable() or port() first.
    return onFsPort() ? &m_form.MSComm1 : m_form.powerPort;
}

QString PowerLine::unusable() const
{
    if (m_form.powerport.trimmed().isEmpty())
        return QStringLiteral("no power-on line is set (setting powerport)");
    if (portNumber(m_form.powerport) == 0)
        return QStringLiteral("setting powerport \"%1\" is not a port number from 1 to 16")
            .arg(m_form.powerport);
    if (onFsPort()) {
        // One device, one line each: the power pulse must never key the transmitter.
        if (m_form.powerline == m_form.DTRPTT)
            return QStringLiteral("the power-on line is the PTT line (%1 of the FS port): set powerline to "
                                  "the other line")
                .arg(lineName(m_form.powerline));
        // The FS port must already be open: in that case pulse never opens it, so its open branch
        // only serves powerPort.
        if (!m_form.MSComm1.PortOpen())
            return QStringLiteral("the FS port is not open: the power-on line is on it");
        return QString();
    }
    if (!m_form.powerPort)
        return QStringLiteral("this program has no port for the power-on line");
    return QString();
}

QString PowerLine::set(bool active)
{
    platform::SerialPort &p = *port();
    // Active low: the line is up at rest and dropped for the pulse.
    const bool level = active != m_form.poweractivelow;
    if (m_form.powerline == form::PttLine::Rts)
        p.setRTSEnable(level);
    else
        p.setDTREnable(level);
    return p.lineFailure();
}

QString PowerLine::pulse()
{
    const QString why = unusable();
    if (!why.isEmpty())
        return why;
    platform::SerialPort &p = *port();
    QString failure;
    platform::trapErrors(
        QStringLiteral("power line"),
        [&] {
            if (!p.PortOpen()) {
                // Opened at its idle level: opening sets the lines as their properties say.
                const bool idleLevel = m_form.poweractivelow;
                p.setCommPort(portNumber(m_form.powerport));
                // The line not used for power is held false. For example, DTR with active low
                // opens with DTR true and RTS false.
                p.setDTREnable(m_form.powerline == form::PttLine::Dtr ? idleLevel : false);
                p.setRTSEnable(m_form.powerline == form::PttLine::Rts ? idleLevel : false);
                p.setPortOpen(true);
            }
            // m_active is set before asserting, so a failed or throwing assert still reaches idle
            // below.
            m_active = true;
            failure = set(true);
        },
        [&](const platform::RuntimeError &e) { failure = e.report(); });
    if (!failure.isEmpty()) {
        if (m_active)
            idle();
        return QStringLiteral("the power-on line (%1 of %2) failed: %3")
            .arg(lineName(m_form.powerline), p.devicePath(portNumber(m_form.powerport)), failure);
    }
    qCInfo(lcPower).noquote() << QStringLiteral("power-on pulse of %1 ms on %2 of %3")
                                     .arg(m_form.powerpulse.count())
                                     .arg(lineName(m_form.powerline), p.devicePath(p.CommPort()));
    // Off and then on, so a second pulse during a running one restarts the full pulse length.
    m_end->setEnabled(false);
    m_end->setInterval(m_form.powerpulse);
    m_end->setEnabled(true);
    return QString();
}

void PowerLine::idle()
{
    m_end->setEnabled(false);
    // With nothing asserted or no port to reach, there is nothing to undo, so the retry stops.
    if (!m_active || !port()) {
        m_active = false;
        m_retry->setEnabled(false);
        return;
    }
    QString failure;
    platform::trapErrors(
        QStringLiteral("power line idle"), [&] { failure = set(false); },
        [&](const platform::RuntimeError &e) { failure = e.report(); });
    if (failure.isEmpty()) {
        m_active = false;
        m_retry->setEnabled(false);
        return;
    }
    // The warning is logged only on the first failure, not on each retry.
    if (!m_retry->enabled())
        qCWarning(lcPower).noquote() << QStringLiteral("the power-on line did not go back to idle: %1; tried "
                                                       "again every %2 ms")
                                            .arg(failure)
                                            .arg(kIdleRetryMs);
    // The retry timer is periodic and calls idle again until the line goes back to idle.
    m_retry->setEnabled(true);
}

} // namespace ptt
