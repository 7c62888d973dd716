/*
 * Opens a pseudo-terminal master at construction, non-blocking and close-on-exec, and keeps the
 * slave's path for a program to open. Failure sets error text instead of throwing, and ok() tells
 * which happened. write and readAll act directly on the master.
 */
#include "e2e/pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace e2e {

Pty::Pty()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    const char *name = nullptr;
    // Any failing step leaves m_master at -1, so ok() reports false and error() holds the errno
    // text.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || !(name = ::ptsname(master))) {
        m_error = std::string("posix_openpt: ") + std::strerror(errno);
        if (master >= 0)
            ::close(master);
        return;
    }
    // The programs under test must not inherit the far end of their own cable.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    m_slave = name;
    m_master = master;
}

Pty::~Pty()
{
    if (m_master >= 0)
        ::close(m_master);
}

bool Pty::write(const std::string &bytes) const
{
    // A short write counts as failure; nothing is retried.
    return ::write(m_master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::string Pty::readAll() const
{
    std::string got;
    char buf[256];
    ssize_t n;
    // The master is non-blocking, so read returns -1 once nothing is buffered and the loop ends
    // instead of waiting.
    while ((n = ::read(m_master, buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    return got;
}

} // namespace e2e
