#pragma once

#include "platform/qt/backgroundlookup.h"
#include "platform/qt/dsrwatcher.h"
#include "platform/qt/serialopenfailure.h"
#include "platform/serialport.h"

#include <QObject>
#include <QSerialPort>

#include <optional>
#include <utility>

namespace platform {

// The program's serial port control on a QSerialPort: port number n opens the device the
// path map names, and received characters and each change of DSR raise OnComm on the event loop.
class QtSerialPort : public QObject, public SerialPort {
public:
    using PathMap = std::function<QString(int16_t n)>;

    // How DSR changes are seen while open (see DsrWatcher::Mode).
    using DsrWatch = DsrWatcher::Mode;

    // `holders` names who holds a busy device (deviceHolders: a walk through /proc), on a worker
    // thread after the refusal; the name comes as OnHolderFound.
    explicit QtSerialPort(PathMap pathOf, DsrWatch watch = DsrWatch::Wait,
                          DeviceHolders holders = deviceHolders);
    ~QtSerialPort() override;

    QtSerialPort(const QtSerialPort &) = delete;
    QtSerialPort &operator=(const QtSerialPort &) = delete;

    int16_t CommPort() const override { return m_commPort; }
    void setCommPort(int16_t n) override;

    bool PortOpen() const override { return m_port.isOpen(); }
    void setPortOpen(bool open) override;

    QString Settings() const override { return m_settings; }
    void setSettings(const QString &settings) override;

    bool DTREnable() const override { return m_dtr; }
    void setDTREnable(bool on) override;
    bool RTSEnable() const override { return m_rts; }
    void setRTSEnable(bool on) override;
    QString lineFailure() const override { return m_port.isOpen() ? m_lineFailure : QString(); }

    int16_t RThreshold() const override { return m_rThreshold; }
    void setRThreshold(int16_t n) override;

    bool DSRHolding() const override;

    QString Input() override;
    void setOutput(const QString &data) override;

    QString devicePath(int16_t n) const override { return m_pathOf(n); }

private:
    void open();
    void close();
    void setLines(int raise, int drop);
    void onDsrChanged(bool dsr);
    void onDsrFailed(int error);
    void raiseDsrChange(bool dsr);
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void lose(const QString &reason);
    void lookUpHolder(const QString &path, const QString &device);

    PathMap m_pathOf;
    DeviceHolders m_holders;
    // The holder named when a device last failed to open as busy: a retry on the same device
    // says it again without another walk through /proc, until an open succeeds.
    std::optional<std::pair<QString, QString>> m_busyHolder; // device, holder (empty until found)
    BackgroundLookup m_holderLookup;
    QSerialPort m_port;
    int16_t m_commPort = 1;
    QString m_settings = QStringLiteral("9600,N,8,1");
    bool m_dtr = false;
    bool m_rts = false;
    int16_t m_rThreshold = 0;
    // The device of the present or last opening, for the log and the reason of a loss.
    QString m_path;

    // Counts opens, so that an event posted for an earlier opening is dropped.
    quint64 m_session = 0;
    bool m_losing = false;
    bool m_lineFailureLogged = false;
    QString m_lineFailure;
    DsrWatcher m_dsrWatch;
    // The state a DSR change brought, while OnComm runs for it.
    std::optional<bool> m_edgeDsr;
};

} // namespace platform
