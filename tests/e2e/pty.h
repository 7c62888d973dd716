#pragma once

#include <string>

namespace e2e {

// A pseudo-terminal whose slave a program under test opens as its serial port; the test holds
// the master, the far end of the cable.
class Pty {
public:
    Pty();
    ~Pty();

    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool ok() const { return m_master >= 0; }
    const std::string &error() const { return m_error; }
    int master() const { return m_master; }
    const std::string &slavePath() const { return m_slave; }

    bool write(const std::string &bytes) const;
    // Whatever the program has written to its end so far.
    std::string readAll() const;

private:
    int m_master = -1;
    std::string m_slave;
    std::string m_error;
};

} // namespace e2e
