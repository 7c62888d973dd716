#include "platform/qt/qtserialport.h"

#include "platform/linesettings.h"
#include "platform/qt/serialopenfailure.h"
#include "platform/runtimeerror.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>

#include <cerrno>
#include <cstring>

#include <sys/ioctl.h>

namespace platform {

namespace {

Q_LOGGING_CATEGORY(lcSerial, "ostrel.serial", QtInfoMsg)

constexpr long kInvalidPropertyValue = 380;

constexpr qint64 kReadBufferSize = 64 * 1024;

[[noreturn]] void throwError(long number, const char *description)
{
    throw RuntimeError(number, QString::fromLatin1(description));
}

QSerialPort::Parity toQt(LineSettings::Parity parity)
{
    switch (parity) {
    case LineSettings::Parity::None:
        return QSerialPort::NoParity;
    case LineSettings::Parity::Even:
        return QSerialPort::EvenParity;
    case LineSettings::Parity::Odd:
        return QSerialPort::OddParity;
    case LineSettings::Parity::Mark:
        return QSerialPort::MarkParity;
    case LineSettings::Parity::Space:
        return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits toQt(LineSettings::StopBits stopBits)
{
    switch (stopBits) {
    case LineSettings::StopBits::One:
        return QSerialPort::OneStop;
    case LineSettings::StopBits::OneAndHalf:
        return QSerialPort::OneAndHalfStop;
    case LineSettings::StopBits::Two:
        return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

bool applySettings(QSerialPort &port, const LineSettings &s)
{
    // Each setter takes effect at once on an open port and is remembered for the next open.
    bool ok = port.setBaudRate(s.baudRate);
    ok = port.setParity(toQt(s.parity)) && ok;
    // Data5 to Data8 are the numbers of bits themselves.
    ok = port.setDataBits(static_cast<QSerialPort::DataBits>(s.dataBits)) && ok;
    ok = port.setStopBits(toQt(s.stopBits)) && ok;
    return ok;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QtSerialPort::QtSerialPort(PathMap pathOf, DsrWatch watch, DeviceHolders holders)
    : m_pathOf(std::move(pathOf)), m_holders(std::move(holders)),
      m_dsrWatch(
          watch, [this](bool dsr) { onDsrChanged(dsr); }, [this](int error) { onDsrFailed(error); })
{
    applySettings(m_port, *parseLineSettings(m_settings));
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialPort::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
}

QtSerialPort::~QtSerialPort()
{
    close();
}

void QtSerialPort::setCommPort(int16_t n)
{
    if (m_port.isOpen())
        throwError(err::kPortAlreadyOpen, "Port already open");
    if (n < 1 || n > 16)
        throwError(err::kInvalidPortNumber, "Invalid port number");
    m_commPort = n;
}

void QtSerialPort::setPortOpen(bool open)
{
    if (open)
        this->open();
    else
        close();
}

void QtSerialPort::open()
{
    if (m_port.isOpen())
        throwError(err::kPortAlreadyOpen, "Port already open");
    m_path = m_pathOf(m_commPort);
    m_port.setPortName(m_path);
    // Text nobody reads (no link to send it on) waits in the driver, not in our memory.
    m_port.setReadBufferSize(kReadBufferSize);
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_port.error();
        qCWarning(lcSerial, "cannot open %s: %s", qUtf8Printable(m_path),
                  qUtf8Printable(m_port.errorString()));
        const QString qtText = m_port.errorString();
        m_port.clearError();
        // The numbers stay the program's; the text says what is wrong and what to do.
        const long number = error == QSerialPort::PermissionError || error == QSerialPort::OpenError
                                ? err::kPortAlreadyOpen
                                : err::kInvalidPortNumber;
        const QString device = QFileInfo(m_path).canonicalFilePath();
        const bool sameFailure = m_busyHolder && m_busyHolder->first == device;
        const OpenFailureReport report =
            explainOpenFailure(m_path, error, qtText, sameFailure ? m_busyHolder->second : QString());
        if (report.cause != OpenFailure::Busy) {
            m_busyHolder.reset(); // failing otherwise ends that failure
            m_holderLookup.cancel();
        } else if (!sameFailure) {
            m_busyHolder.emplace(device, QString());
            lookUpHolder(m_path, device);
        }
        throw RuntimeError(number, report.description);
    }
    m_busyHolder.reset();
    m_holderLookup.cancel();
    // The kernel raises DTR and RTS when a tty opens. A radio keyed by either line must never
    // transmit because a port was opened, so the lines are set before anything else is done.
    m_lineFailureLogged = false;
    setLines((m_dtr ? TIOCM_DTR : 0) | (m_rts ? TIOCM_RTS : 0),
             (m_dtr ? 0 : TIOCM_DTR) | (m_rts ? 0 : TIOCM_RTS));

    ++m_session;
    m_losing = false;
    m_dsrWatch.start(static_cast<int>(m_port.handle()), m_path);
}

void QtSerialPort::lookUpHolder(const QString &path, const QString &device)
{
    // A walk through /proc may take seconds with many processes: the refusal is told at once,
    // the holder when found.
    m_holderLookup.start(
        [holders = m_holders, path, device](const std::atomic<bool> &cancelled) {
            return holders(path, device, &cancelled);
        },
        [this, path, device](const QString &holder) {
            if (!m_busyHolder || m_busyHolder->first != device)
                return;
            m_busyHolder->second = holder;
            if (holder.isEmpty()) {
                qCWarning(lcSerial, "%s: the program holding it could not be named", qUtf8Printable(path));
                return;
            }
            const QString description = busyDescription(path, holder);
            qCWarning(lcSerial, "%s", qUtf8Printable(description));
            raiseOnHolderFound(description);
        });
}

void QtSerialPort::close()
{
    m_dsrWatch.stop();
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
    ++m_session;
}

void QtSerialPort::setLines(int raise, int drop)
{
    // Dropping first: of two changes, the one that releases a keyed radio comes first.
    const int fd = static_cast<int>(m_port.handle());
    int error = 0;
    if (drop && ::ioctl(fd, TIOCMBIC, &drop) == -1)
        error = errno;
    if (raise && ::ioctl(fd, TIOCMBIS, &raise) == -1)
        error = errno;
    m_lineFailure = error ? errnoText(error) : QString();
    // A device without modem lines still carries characters; the value is kept all the same.
    if (error && !m_lineFailureLogged) {
        m_lineFailureLogged = true;
        qCDebug(lcSerial, "cannot set DTR/RTS on %s: %s", qUtf8Printable(m_path),
                qUtf8Printable(errnoText(error)));
    }
}

void QtSerialPort::setSettings(const QString &settings)
{
    const std::optional<LineSettings> parsed = parseLineSettings(settings);
    if (!parsed)
        throwError(kInvalidPropertyValue, "Invalid property value");
    if (!applySettings(m_port, *parsed)) {
        qCWarning(lcSerial, "%s refuses line settings %s: %s", qUtf8Printable(m_path),
                  qUtf8Printable(settings), qUtf8Printable(m_port.errorString()));
        applySettings(m_port, *parseLineSettings(m_settings));
        throwError(kInvalidPropertyValue, "Invalid property value");
    }
    m_settings = settings;
}

void QtSerialPort::setDTREnable(bool on)
{
    m_dtr = on;
    if (m_port.isOpen())
        setLines(on ? TIOCM_DTR : 0, on ? 0 : TIOCM_DTR);
}

void QtSerialPort::setRTSEnable(bool on)
{
    m_rts = on;
    if (m_port.isOpen())
        setLines(on ? TIOCM_RTS : 0, on ? 0 : TIOCM_RTS);
}

void QtSerialPort::setRThreshold(int16_t n)
{
    if (n < 0)
        throwError(kInvalidPropertyValue, "Invalid property value");
    m_rThreshold = n;
}

bool QtSerialPort::DSRHolding() const
{
    if (!m_port.isOpen())
        return false;
    if (m_edgeDsr)
        return *m_edgeDsr;
    int bits = 0;
    return readModemLines(static_cast<int>(m_port.handle()), &bits) == 0 && (bits & TIOCM_DSR);
}

QString QtSerialPort::Input()
{
    if (!m_port.isOpen())
        return QString();
    return QString::fromLatin1(m_port.readAll());
}

void QtSerialPort::setOutput(const QString &data)
{
    if (!m_port.isOpen())
        throwError(err::kPortNotOpen, "The device is not open");
    // QSerialPort keeps what the device cannot take yet and sends it from the event loop.
    m_port.write(data.toLatin1());
    m_port.flush();
}

// The watch stops before the port closes; the check keeps a late report off a closed port.
void QtSerialPort::onDsrChanged(bool dsr)
{
    if (m_port.isOpen())
        raiseDsrChange(dsr);
}

void QtSerialPort::onDsrFailed(int error)
{
    if (m_port.isOpen())
        lose(errnoText(error));
}

void QtSerialPort::raiseDsrChange(bool dsr)
{
    // The handler reads DSRHolding and must see the state this change brought, even when the
    // line has moved on since.
    struct Restore {
        std::optional<bool> &value;
        std::optional<bool> outer;
        ~Restore() { value = outer; }
    } restore{m_edgeDsr, m_edgeDsr};
    m_edgeDsr = dsr;
    raiseOnComm();
}

void QtSerialPort::onReadyRead()
{
    if (m_rThreshold > 0 && m_port.bytesAvailable() >= m_rThreshold)
        raiseOnComm();
}

void QtSerialPort::onError(QSerialPort::SerialPortError error)
{
    // A device that went away fails every read and write; left open it would wake the event
    // loop without end. The port is closed from the event loop, never inside a caller's call.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError &&
        error != QSerialPort::WriteError)
        return;
    if (m_losing || !m_port.isOpen())
        return;
    m_losing = true;
    const quint64 session = m_session;
    // Qt's text may name a stale errno (a hung-up tty reads as end of file), so it goes to the
    // log and the reason says what failed.
    qCWarning(lcSerial, "%s: %s", qUtf8Printable(m_path), qUtf8Printable(m_port.errorString()));
    const QString reason = error == QSerialPort::ReadError ? QStringLiteral("reading the device failed")
                           : error == QSerialPort::WriteError
                               ? QStringLiteral("writing to the device failed")
                               : QStringLiteral("the device is no longer available");
    QMetaObject::invokeMethod(
        this,
        [this, session, reason] {
            if (session == m_session && m_port.isOpen())
                lose(reason);
        },
        Qt::QueuedConnection);
}

void QtSerialPort::lose(const QString &reason)
{
    qCWarning(lcSerial, "%s lost: %s", qUtf8Printable(m_path), qUtf8Printable(reason));
    close();
    raiseOnLost(m_path + QStringLiteral(": ") + reason);
}

} // namespace platform
