#pragma once

#include <string>

namespace e2e {

// The null-modem library that gives pty pairs crossed modem lines (tests/support/nullmodem),
// built with the tests: preloaded into the programs under test, and loaded here too, so the test
// drives and reads the far ends through the very code the programs use.
class NullModem {
public:
    // ok() is false, with why(), when the library cannot be loaded.
    static NullModem &instance();

    bool ok() const { return m_ioctl != nullptr; }
    const std::string &why() const { return m_why; }
    const std::string &libraryPath() const { return m_library; }

    // Where the lines are kept; the programs under test get the same folder.
    static void useStateDir(const std::string &dir);

    // The modem line bits (TIOCM_*) of a pty end, -1 on failure.
    int lines(int fd) const;
    bool setDtr(int fd, bool on) const;
    // Sleeps until one of the lines in mask changes (TIOCMIWAIT); false on failure.
    bool waitChange(int fd, int mask) const;

    NullModem(const NullModem &) = delete;
    NullModem &operator=(const NullModem &) = delete;

private:
    NullModem();
    ~NullModem();

    using IoctlFn = int (*)(int, unsigned long, ...);
    std::string m_library;
    std::string m_why;
    void *m_handle = nullptr;
    IoctlFn m_ioctl = nullptr;
};

} // namespace e2e
