#pragma once

// For tests that need something of the machine: a command (openssl, Xvfb, xdotool), a
// pseudo-terminal, the null-modem library. Where it is missing the test is skipped with the
// reason, so a developer sees what to install; where OSTREL_TESTS_STRICT is set (CI sets it),
// the machine is meant to have it all, and the same test fails instead of passing unseen.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

inline bool strictRequirements()
{
    const char *value = std::getenv("OSTREL_TESTS_STRICT");
    return value && *value && std::strcmp(value, "0") != 0;
}

} // namespace testsupport

// Skips (or, under OSTREL_TESTS_STRICT, fails) the test unless condition holds; reason says what
// is missing. Like GTEST_SKIP, it returns from the function it is written in.
#define OSTREL_REQUIRE(condition, reason)                                                                    \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            if (::testsupport::strictRequirements())                                                         \
                GTEST_FAIL() << "OSTREL_TESTS_STRICT is set, so this does not skip: " << reason;             \
            else                                                                                             \
                GTEST_SKIP() << reason;                                                                      \
        }                                                                                                    \
    } while (false)
