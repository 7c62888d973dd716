#pragma once

#include <string>

namespace e2e {

// The null-modem library that gives pty pairs crossed modem lines: built once for the test run,
// preloaded into the programs under test, and loaded here too, so the test drives and reads the
// far ends through the very code the programs use.
class NullModem {
public:
    // Built from the tools folder beside the source tree (or the library named by
    // OSTREL_NULLMODEM_LIB); ok() is false, with why(), when it cannot be built or loaded.
    static NullModem &instance();

    bool ok() const { return m_ioctl != nullptr; }
    const std::string &why() const { return m_why; }
    const std::string &libraryPath() const { return m_library; }

    // Where the lines are kept; the programs under test get the same folder.
    static void useStateDir(const std::string &dir);

    // The modem line bits (TIOCM_*) of a pty end, -1 on failure.
    int lines(int fd) const;
    bool setDtr(int fd, bool on) const;

    NullModem(const NullModem &) = delete;
    NullModem &operator=(const NullModem &) = delete;

private:
    NullModem();
    ~NullModem();

    using IoctlFn = int (*)(int, unsigned long, ...);
    std::string m_buildDir;
    std::string m_library;
    std::string m_why;
    void *m_handle = nullptr;
    IoctlFn m_ioctl = nullptr;
};

} // namespace e2e
