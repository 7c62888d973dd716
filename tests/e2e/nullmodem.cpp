/*
 * Loads the null-modem library once with dlopen and keeps its own ioctl as a function pointer; the
 * line reads, DTR sets and waits all go through that pointer. When loading or the symbol check
 * fails, m_why holds the reason, the pointer stays null, and every call returns failure.
 */
#include "e2e/nullmodem.h"
#include "support/nullmodem/ioctlowner.h"

#include <cstdlib>
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace e2e {

NullModem &NullModem::instance()
{
    // A function-local static: built on the first call, then shared by every caller.
    static NullModem lib;
    return lib;
}

NullModem::NullModem() : m_library(OSTREL_NULLMODEM_LIBRARY)
{
    // RTLD_NOW resolves all symbols at load, so a broken library fails here rather than at first
    // use.
    m_handle = ::dlopen(m_library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char *err = ::dlerror();
        m_why = "cannot load the null-modem library: " + std::string(err ? err : m_library);
        return;
    }
    void *function = ::dlsym(m_handle, "ioctl");
    // An empty reason means the symbol is usable; anything else leaves m_ioctl null.
    m_why = testsupport::ioctlNotFrom(function, m_library);
    if (m_why.empty())
        m_ioctl = reinterpret_cast<IoctlFn>(function);
    else
        m_why = "the null-modem library is unusable: " + m_why;
}

NullModem::~NullModem()
{
    if (m_handle)
        ::dlclose(m_handle);
}

void NullModem::useStateDir(const std::string &dir)
{
    ::setenv("OSTREL_NULLMODEM_DIR", dir.c_str(), 1);
}

int NullModem::lines(int fd) const
{
    int bits = 0;
    // Returns -1 both when the library is unusable and when the ioctl fails.
    return m_ioctl && m_ioctl(fd, TIOCMGET, &bits) == 0 ? bits : -1;
}

bool NullModem::setDtr(int fd, bool on) const
{
    int bit = TIOCM_DTR;
    return m_ioctl && m_ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

} // namespace e2e

namespace e2e {

bool NullModem::waitChange(int fd, int mask) const
{
    // TIOCMIWAIT takes the mask by value, not through a pointer, hence the cast.
    return m_ioctl && m_ioctl(fd, TIOCMIWAIT, static_cast<unsigned long>(mask)) == 0;
}

} // namespace e2e
