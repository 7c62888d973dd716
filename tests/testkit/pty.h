#pragma once

#include <string>
#include <string_view>

#include <termios.h>

namespace testkit {

// A pseudo-terminal: the test holds the master, the far end of the cable; the port or program
// under test opens the slave by its name.
class Pty {
public:
    // The master does not block, and programs the test starts do not inherit it.
    Pty();
    ~Pty();

    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    // False, with error(), when no pseudo-terminal could be had.
    bool ok() const { return m_master >= 0; }
    const std::string &error() const { return m_error; }
    int master() const { return m_master; }
    const std::string &slavePath() const { return m_slavePath; }
    // The kernel's number of the pair (N of /dev/pts/N), -1 when it will not say.
    int number() const;

    // Opens the slave by its name, as a program opens its port, with flags beside
    // O_RDWR | O_NOCTTY; it stays open until the Pty goes. False, with error(), on failure.
    bool openSlave(int flags = 0);
    int slave() const { return m_slave; }

    // The slave's side then sees its device go away.
    void closeMaster();

    bool write(std::string_view bytes) const;
    // Whatever has been written to the slave and not yet read.
    std::string readAll() const;

    // The slave's settings: a master reports those of its slave.
    termios lineSettings() const;
    // The master's modem lines (TIOCM_*), -1 on failure; under the null-modem library its DSR is
    // the slave's DTR and its CTS the slave's RTS.
    int modemLines() const;
    bool setDtr(bool on) const;

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::string m_error;
};

} // namespace testkit
