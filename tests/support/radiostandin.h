#pragma once

#include "testkit/pty.h"

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

namespace fakes {

// A K3 transceiver's CAT port for tests: holds the master side of a pseudo-terminal, records
// every byte the program writes to the slave side, and answers and takes settings as a K3 does:
// IF, FA, FB, MD, MD$ (VFO B's mode), SM (S-meter, read only), BW and BW$ (the filter of each
// VFO's mode, in 10 Hz, taken to 50 Hz below), PC, AG, RG, MG, KS, NB, VX, LK, RT, XT, RO (the
// RIT/XIT offset), RC, RU and RD (10 Hz steps), FT1 and FR0, PS (power: "PS1;" while on; "PS0;"
// switches it off). A command it does not know, one whose data does not read, and one it is told
// to refuse are answered "?;". Switched off it answers nothing; with a power-on line it starts
// off and comes on when that line is pulsed, as a K3 does through its accessory connector.

class RadioStandIn {
public:
    RadioStandIn();
    ~RadioStandIn();

    RadioStandIn(const RadioStandIn &) = delete;
    RadioStandIn &operator=(const RadioStandIn &) = delete;

    // False when no pseudo-terminal could be had; error() says why.
    bool ok() const { return m_pty.slave() >= 0; }
    const QString &error() const { return m_error; }
    // The slave side: the device the port under test opens.
    const QString &devicePath() const { return m_path; }

    // Every byte received so far, in order.
    const QByteArray &received() const { return m_received; }
    // Called with each complete command, without its ";".
    void setOnCommand(std::function<void(const QByteArray &)> onCommand)
    {
        m_onCommand = std::move(onCommand);
    }

    void setFrequencyA(qint64 hz) { m_vfoA = hz; }
    void setFrequencyB(qint64 hz) { m_vfoB = hz; }
    // The IF answer's mode digit: 1 LSB, 2 USB, 3 CW, 4 FM, 5 AM, 6 DATA, 7 CW-REV, 9 DATA-REV.
    void setMode(int digit) { m_mode = digit; }
    void setModeB(int digit) { m_modeB = digit; }
    // The SM answer's bars, 0-21.
    void setMeter(int bars) { m_meter = bars; }
    void setTransmit(bool on) { m_transmit = on; }
    void setSplit(bool on) { m_split = on; }
    // Commands answered "?;" whatever their data ("BW$", "NB"), as a K3 refuses one it cannot
    // carry out.
    void setRefused(QList<QByteArray> commands) { m_refused = std::move(commands); }
    // Answers leave in pieces of this many bytes, a few milliseconds apart, as a real port
    // delivers them; 0 writes each answer whole.
    void setChunkSize(int bytes) { m_chunkSize = bytes; }

    // A second pseudo-terminal stands for the power-on contact: the port under test opens its
    // slave (powerDevicePath()) and pulses DTR or RTS on it, active high or low; the radio starts
    // off and comes on when the line reaches its active level. Needs the null-modem library
    // preloaded to read the line. False, with error(), when no pseudo-terminal could be had.
    bool usePowerLine(bool rts, bool activeHigh);
    const QString &powerDevicePath() const { return m_powerPath; }
    bool powered() const { return m_powered; }
    // Called with "POWER ON", "POWER OFF", "POWER LINE ACTIVE" and "POWER LINE IDLE".
    void setOnPowerEvent(std::function<void(const QByteArray &)> onEvent) { m_onPower = std::move(onEvent); }

    // The answers as the radio gives them now.
    QByteArray ifAnswer() const;
    QByteArray fbAnswer() const;

private:
    void onReadable();
    void obey(const QByteArray &command);
    void obeyPowered(const QByteArray &command);
    // A setting the K3 reads and takes with the same digits ("PC050"); false when command is
    // none of them.
    bool reading(const QByteArray &command);
    void flush();
    void watchPowerLine();
    void powerEvent(const QByteArray &event);

    // Its slave kept open, so the master never sees a hang-up while the port under test is closed.
    testkit::Pty m_pty;
    QString m_path;
    QString m_error;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_nextChunk;

    QByteArray m_received;
    QByteArray m_command;
    QByteArray m_out;
    std::function<void(const QByteArray &)> m_onCommand;

    qint64 m_vfoA = 14074000;
    qint64 m_vfoB = 7100000;
    int m_mode = 2;
    int m_modeB = 2;
    int m_meter = 0;
    bool m_transmit = false;
    bool m_split = false;
    // The K3 keeps a filter width (10 Hz) for each mode of each VFO, by mode digit.
    std::array<int, 10> m_widthA{0, 270, 270, 50, 1300, 600, 270, 50, 0, 270};
    std::array<int, 10> m_widthB = m_widthA;
    int m_power = 100; // watts
    int m_afGain = 100, m_rfGain = 250, m_micGain = 30, m_keySpeed = 20;
    int m_noiseBlanker = 0, m_vox = 0, m_lock = 0;
    int m_ritOffset = 0; // Hz, shared by RIT and XIT
    int m_rit = 0, m_xit = 0;
    QList<QByteArray> m_refused;
    int m_chunkSize = 0;

    bool m_powered = true;
    std::unique_ptr<testkit::Pty> m_powerPty;
    QString m_powerPath;
    QTimer m_powerWatch;
    bool m_powerRts = false, m_powerActiveHigh = true, m_lineActive = false;
    std::function<void(const QByteArray &)> m_onPower;
};

} // namespace fakes
