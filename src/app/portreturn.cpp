/*
 * Reopens a serial port whose device vanished, or that was absent at start. lost or notOpened
 * records a Waiting entry for that port and asks the form's device watch for a callback at the
 * device path. The watch then calls appeared, which reopens the port through the port menus'
 * openFs or openVfo and clears the entry, or keeps waiting while the open is refused. m_waiting
 * holds at most one entry for each of the two ports, indexed by Port. stopWaiting both clears the
 * entry and cancels the watch.
 */
#include "app/portreturn.h"

#include "form/frmquenlar.h"
#include "form/portmenus.h"

#include <QLoggingCategory>

namespace app {

namespace {

Q_LOGGING_CATEGORY(lcPorts, "ostrel.ports")

} // namespace

PortReturn::~PortReturn()
{
    // Cancels any pending watch, so its callback, which captures this, cannot run after
    // destruction.
    for (Port port : {Fs, Vfo})
        stopWaiting(port);
}

QString PortReturn::name(Port port) const
{
    return port == Fs ? QStringLiteral("FS port") : QStringLiteral("VFO port");
}

void PortReturn::lost(Port port, const QString &reason)
{
    platform::SerialPort &serial = port == Fs ? m_form.MSComm1 : m_form.MSComm2;
    const QString path = serial.devicePath(serial.CommPort());
    m_form.MsgBox(name(port) + QLatin1Char(' ') + path + QStringLiteral(" was closed: ") + reason,
                  port == Fs ? QStringLiteral("FS Com Port error") : QStringLiteral("VFO Com Port error"));
    wait(port, true);
}

void PortReturn::notOpened(Port port)
{
    wait(port, false);
}

void PortReturn::wait(Port port, bool wasOpen)
{
    platform::DeviceWatch *watch = m_form.deviceWatch();
    // Without a device watch the port is only reported and is never reopened by itself.
    if (!watch)
        return;
    const platform::SerialPort &serial = port == Fs ? m_form.MSComm1 : m_form.MSComm2;
    const QString path = serial.devicePath(serial.CommPort());
    // The number and path are stored as they are now, so appeared can tell whether the user
    // changed the choice meanwhile; a second wait for the same port replaces the entry.
    m_waiting[port] = Waiting{serial.CommPort(), path, wasOpen};
    if (wasOpen) {
        m_form.setStatus(QStringLiteral("%1 lost: waiting for %2").arg(name(port), path));
        qCInfo(lcPorts).noquote()
            << QStringLiteral("%1 %2 lost; it opens again when a device appears at %2").arg(name(port), path);
    } else {
        m_form.setStatus(QStringLiteral("%1 not open: waiting for %2").arg(name(port), path));
        qCInfo(lcPorts).noquote() << QStringLiteral(
                                         "%1 %2 did not open; it opens when a device appears at %2")
                                         .arg(name(port), path);
    }
    watch->watch(port, path, [this, port] { appeared(port); });
}

void PortReturn::stopWaiting(Port port)
{
    if (!m_waiting[port])
        return;
    m_waiting[port].reset();
    if (platform::DeviceWatch *watch = m_form.deviceWatch())
        watch->cancel(port);
}

void PortReturn::appeared(Port port)
{
    // A callback that arrives after the wait has ended does nothing.
    if (!m_waiting[port])
        return;
    Waiting &waiting = *m_waiting[port];
    platform::SerialPort &serial = port == Fs ? m_form.MSComm1 : m_form.MSComm2;
    const QString &chosen = port == Fs ? m_form.comport : m_form.vfoport;
    // The user opened or chose a port meanwhile: that choice stands.
    if (serial.PortOpen() || form::PortMenus::portNumber(chosen) != waiting.number) {
        stopWaiting(port);
        return;
    }
    // As at start: a port opened at the Remote Station never keys the radio, and DTR feeds the
    // footswitch at the Remote Operator.
    if (port == Fs) {
        serial.setDTREnable(m_form.isOperator());
        serial.setRTSEnable(false);
    } else {
        serial.setDTREnable(false);
        serial.setRTSEnable(false);
    }
    const int16_t number = waiting.number;
    const QString path = waiting.path;
    const QString opened = waiting.wasOpen ? QStringLiteral("open again") : QStringLiteral("open");
    try {
        if (port == Fs)
            m_ports.openFs(number);
        else
            m_ports.openVfo(number);
    } catch (const platform::RuntimeError &e) {
        // Often udev has not yet given the new node its group: the next change tries again.
        if (!serial.PortOpen()) {
            // refusalTold makes repeated refusals report only once; the entry stays, so the next
            // device change tries again.
            if (!waiting.refusalTold) {
                waiting.refusalTold = true;
                m_form.setStatus(QStringLiteral("%1 %2 is back but does not open yet").arg(name(port), path));
                qCInfo(lcPorts).noquote() << QStringLiteral("%1 %2 is back but does not open yet: %3")
                                                 .arg(name(port), path, e.report());
            }
            return;
        }
    }
    stopWaiting(port);
    m_form.setStatus(QStringLiteral("%1 %2 %3").arg(name(port), path, opened));
    qCInfo(lcPorts).noquote() << QStringLiteral("%1 %2 %3").arg(name(port), path, opened);
}

} // namespace app
