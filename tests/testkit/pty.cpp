/*
 * Opens a pseudo-terminal pair. posix_openpt gives the master, grantpt and unlockpt make the slave
 * openable, and ptsname names it; any failure leaves the master closed and ok() false. The slave
 * is opened only on request and stays open until the destructor closes it and the master. All
 * reads, writes and line queries go through the master.
 */
#include "testkit/pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace testkit {

namespace {

std::string systemError(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

} // namespace

Pty::Pty()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0) {
        m_error = systemError("posix_openpt");
        return;
    }
    const char *name = nullptr;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || !(name = ::ptsname(master))) {
        m_error = systemError("grantpt/unlockpt/ptsname");
        ::close(master);
        return;
    }
    // A program under test must not hold the far end of its own cable.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    m_slavePath = name;
    m_master = master;
}

Pty::~Pty()
{
    if (m_slave >= 0)
        ::close(m_slave);
    closeMaster();
}

int Pty::number() const
{
    int n = -1;
    return ::ioctl(m_master, TIOCGPTN, &n) == 0 ? n : -1;
}

bool Pty::openSlave(int flags)
{
    if (!ok())
        return false;
    // A second call keeps the descriptor already open and ignores the new flags.
    if (m_slave < 0)
        m_slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | flags);
    if (m_slave < 0)
        m_error = systemError("opening " + m_slavePath);
    return m_slave >= 0;
}

void Pty::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

bool Pty::write(std::string_view bytes) const
{
    // A short write counts as failure.
    return ::write(m_master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::string Pty::readAll() const
{
    std::string got;
    char buf[256];
    ssize_t n;
    // The master does not block, so the loop ends when nothing is left; end of file and errors
    // also end it, unreported.
    while ((n = ::read(m_master, buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    return got;
}

termios Pty::lineSettings() const
{
    termios t{};
    ::tcgetattr(m_master, &t);
    return t;
}

int Pty::modemLines() const
{
    int bits = 0;
    return ::ioctl(m_master, TIOCMGET, &bits) == 0 ? bits : -1;
}

bool Pty::setDtr(bool on) const
{
    int bit = TIOCM_DTR;
    return ::ioctl(m_master, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

} // namespace testkit
