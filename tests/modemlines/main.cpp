// The modem-line tests need the null-modem library in front of the C library before the first
// ioctl, for the serial port's calls as much as for the test's own: the binary starts itself
// once more with the library preloaded, then runs the tests under it.

#include "modemlines/preload.h"
#include "support/nullmodem/ioctlowner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace modemlines {

namespace {

// Set for the second start, so that a preload the loader refuses cannot start it again and again.
const char kRestarted[] = "OSTREL_MODEMLINES_RESTARTED";

void restartUnderTheLibrary(char **argv)
{
    if (whyNotPreloaded().empty() || std::getenv(kRestarted) || ::access(libraryPath(), R_OK) != 0)
        return;
    std::string preload = libraryPath();
    if (const char *others = std::getenv("LD_PRELOAD"); others && *others)
        preload += std::string(":") + others;
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    ::setenv(kRestarted, "1", 1);
    ::execv("/proc/self/exe", argv);
    // Where it cannot start again, the tests say what is missing.
}

// The lines of this run, kept apart from any other run's.
class StateDir {
public:
    StateDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-modemlines-XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            m_path = pattern;
            ::setenv("OSTREL_NULLMODEM_DIR", m_path.c_str(), 1);
        }
    }
    ~StateDir()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    StateDir(const StateDir &) = delete;
    StateDir &operator=(const StateDir &) = delete;

private:
    std::string m_path;
};

} // namespace

const char *libraryPath()
{
    return OSTREL_NULLMODEM_LIBRARY;
}

std::string whyNotPreloaded()
{
    const std::string why = testsupport::ioctlNotFrom(::dlsym(RTLD_DEFAULT, "ioctl"), libraryPath());
    return why.empty() ? why : std::string("the null-modem library is not preloaded: ") + why;
}

} // namespace modemlines

int main(int argc, char **argv)
{
    modemlines::restartUnderTheLibrary(argv);
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    modemlines::StateDir lines;
    return RUN_ALL_TESTS();
}
