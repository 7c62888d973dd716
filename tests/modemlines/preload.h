#pragma once

#include <string>

namespace modemlines {

// The null-modem library this binary runs under (OSTREL_NULLMODEM_LIBRARY, built with the tests).
const char *libraryPath();

// Empty when the library is preloaded and answers ioctl in place of the C library; otherwise
// what is wrong.
std::string whyNotPreloaded();

} // namespace modemlines
