// The modem-line tests need the null-modem library in front of the C library before the first
// ioctl, for the serial port's calls as much as for the test's own: the binary starts itself
// once more with the library preloaded, then runs the tests under it.

#include "modemlines/preload.h"
#include "support/nullmodem/ioctlowner.h"
#include "testkit/tempdir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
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
    // The lines of this run, kept apart from any other run's.
    const testkit::TempDir lines("ostrel-modemlines");
    if (lines.ok())
        ::setenv("OSTREL_NULLMODEM_DIR", lines.path().c_str(), 1);
    return RUN_ALL_TESTS();
}
