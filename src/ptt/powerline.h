#pragma once

#include "form/powerview.h"

#include <QString>

#include <memory>

namespace platform {
class SerialPort;
class Timer;
} // namespace platform

namespace ptt {

// The station's power-on line: a pulse of `powerpulse` ms on DTR or RTS of a port, active high
// or low, that an interface (a transistor or relay) turns into the radio's power-on contact. On
// the FS port it is the line PTT does not use, on the port already open; on a port of its own
// that port is opened at the first pulse and kept open, so the line stays at its idle level. The
// line goes back to idle when the pulse ends, when setting it fails, and when this ends.
class PowerLine {
public:
    // A refused return to idle is tried again this often until it takes.
    static constexpr int kIdleRetryMs = 200;

    explicit PowerLine(const form::PowerView &form);
    ~PowerLine();
    PowerLine(const PowerLine &) = delete;
    PowerLine &operator=(const PowerLine &) = delete;

    // Why no pulse can be given as the settings stand; empty when one can.
    QString unusable() const;
    // Starts a pulse; empty when it started, else why not (the line is idle then).
    QString pulse();
    bool pulsing() const { return m_active; }
    // The line at its idle level now: the pulse cut short.
    void idle();

private:
    platform::SerialPort *port() const;
    bool onFsPort() const;
    // Sets the line as active or idle; the device's refusal, empty when it took.
    QString set(bool active);

    form::PowerView m_form;
    std::unique_ptr<platform::Timer> m_end;   // the pulse's end
    std::unique_ptr<platform::Timer> m_retry; // a refused return to idle, again
    bool m_active = false;                    // the line may be at its active level
};

} // namespace ptt
