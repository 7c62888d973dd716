#include "e2e/nullmodem.h"

#include "e2e/child.h"

#include <cstdlib>
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace e2e {

namespace {

constexpr int kBuildMs = 60000;

bool isFile(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

NullModem &NullModem::instance()
{
    static NullModem lib;
    return lib;
}

NullModem::NullModem()
{
    const char *given = std::getenv("OSTREL_NULLMODEM_LIB");
    if (given && *given) {
        m_library = given;
    } else {
        // The tools folder may be read-only: build into a folder of this run.
        const std::string source = OSTREL_SOURCE_DIR "/../shared/tools/nullmodem";
        if (!isFile(source + "/nullmodem.c")) {
            m_why = "no null-modem source at " + source;
            return;
        }
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrel-nullmodem-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            m_why = "cannot make a folder to build the null-modem library in";
            return;
        }
        m_buildDir = pattern;
        const RunResult make = run("make", {"-s", "-C", source, "OUT=" + m_buildDir}, environmentWith({}), kBuildMs);
        if (make.exitCode != 0) {
            m_why = "cannot build the null-modem library: " + make.err;
            return;
        }
        m_library = m_buildDir + "/libnullmodem.so";
    }
    m_handle = ::dlopen(m_library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char *err = ::dlerror();
        m_why = "cannot load " + m_library + ": " + (err ? err : "?");
        return;
    }
    m_ioctl = reinterpret_cast<IoctlFn>(::dlsym(m_handle, "ioctl"));
    if (!m_ioctl)
        m_why = m_library + " has no ioctl";
}

NullModem::~NullModem()
{
    if (m_handle)
        ::dlclose(m_handle);
    if (!m_buildDir.empty()) {
        ::unlink((m_buildDir + "/libnullmodem.so").c_str());
        ::rmdir(m_buildDir.c_str());
    }
}

void NullModem::useStateDir(const std::string &dir)
{
    ::setenv("NULLMODEM_DIR", dir.c_str(), 1);
}

int NullModem::lines(int fd) const
{
    int bits = 0;
    return m_ioctl && m_ioctl(fd, TIOCMGET, &bits) == 0 ? bits : -1;
}

bool NullModem::setDtr(int fd, bool on) const
{
    int bit = TIOCM_DTR;
    return m_ioctl && m_ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

} // namespace e2e
