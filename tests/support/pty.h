#pragma once

#include "support/eventloop.h"

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace fakes {

// A pseudo-terminal: the test holds the master end, the port under test opens the slave.
class Pty {
public:
    Pty()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        const char *name = ptsname(m_master);
        if (name)
            m_slave = QString::fromLocal8Bit(name);
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool ok() const { return m_master >= 0 && !m_slave.isEmpty(); }
    int master() const { return m_master; }
    const QString &slave() const { return m_slave; }

    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    bool write(const QByteArray &bytes) const
    {
        return ::write(m_master, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }

    // What the port sent, once n bytes have come or the wait ends; the event loop runs meanwhile,
    // since the port may send part of it from there.
    QByteArray read(int n) const
    {
        QByteArray got;
        waitFor([&] {
            char buf[256];
            ssize_t r;
            while ((r = ::read(m_master, buf, sizeof buf)) > 0)
                got.append(buf, static_cast<int>(r));
            return got.size() >= n;
        });
        return got;
    }

    termios lineSettings() const
    {
        termios t{};
        tcgetattr(m_master, &t); // a master reports its slave's settings
        return t;
    }

    // The master's modem lines; with the null-modem library its DSR is the port's DTR and
    // its CTS the port's RTS.
    int modemLines() const
    {
        int bits = 0;
        return ::ioctl(m_master, TIOCMGET, &bits) == 0 ? bits : -1;
    }
    bool setDtr(bool on) const
    {
        int bit = TIOCM_DTR;
        return ::ioctl(m_master, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
    }

private:
    int m_master = -1;
    QString m_slave;
};

} // namespace fakes
