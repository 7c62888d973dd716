#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace platform {

// One serial port as the program uses it: port number, line settings, open and close,
// DTR and RTS out, DSR in, characters in and out, and one event (OnComm) for received
// characters and for each change of DSR. Failures throw RuntimeError (8002, 8005, 8012).
class SerialPort {
public:
    virtual ~SerialPort() = default;

    virtual int16_t CommPort() const = 0;
    // Written while closed; 8005 "Port already open" when open, 8002 outside 1..16.
    virtual void setCommPort(int16_t n) = 0;

    virtual bool PortOpen() const = 0;
    // true opens the port's device, false closes it (harmless when closed).
    // On open the DTR and RTS lines are set at once to DTREnable and RTSEnable.
    virtual void setPortOpen(bool open) = 0;

    virtual QString Settings() const = 0;
    // "9600,N,8,1": baud, parity, data bits, stop bits; takes effect at once when open.
    virtual void setSettings(const QString &settings) = 0;

    virtual bool DTREnable() const = 0;
    virtual void setDTREnable(bool on) = 0;
    virtual bool RTSEnable() const = 0;
    virtual void setRTSEnable(bool on) = 0;
    // Why the device refused the last change of DTR or RTS made while open, in the system's
    // words; empty when it took it, and while closed. The property keeps the value set either way.
    virtual QString lineFailure() const = 0;

    virtual int16_t RThreshold() const = 0;
    virtual void setRThreshold(int16_t n) = 0;

    // Present state of the DSR input (false when closed).
    virtual bool DSRHolding() const = 0;

    // Every character received and not yet read, one character per byte (Latin-1).
    virtual QString Input() = 0;
    // Sent unchanged, one byte per character; 8012 "The device is not open" when closed.
    virtual void setOutput(const QString &data) = 0;

    // The device path that port number n stands for.
    virtual QString devicePath(int16_t n) const = 0;

    void setOnComm(std::function<void()> handler) { m_onComm = std::move(handler); }
    // Raised once when the device goes away while open; the port is closed by then.
    void setOnLost(std::function<void(const QString &reason)> handler) { m_onLost = std::move(handler); }
    // Raised after an open refused as "Device busy" when the program holding the device is
    // named: the refusal's text again, with the name.
    void setOnHolderFound(std::function<void(const QString &description)> handler)
    {
        m_onHolderFound = std::move(handler);
    }

protected:
    void raiseOnComm()
    {
        if (m_onComm)
            m_onComm();
    }
    void raiseOnLost(const QString &reason)
    {
        if (m_onLost)
            m_onLost(reason);
    }
    void raiseOnHolderFound(const QString &description)
    {
        if (m_onHolderFound)
            m_onHolderFound(description);
    }

private:
    std::function<void()> m_onComm;
    std::function<void(const QString &)> m_onLost;
    std::function<void(const QString &)> m_onHolderFound;
};

} // namespace platform
