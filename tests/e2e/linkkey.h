#pragma once

#include "e2e/child.h"

#include <gtest/gtest.h>

#include <string>

namespace e2e {

// The link key both ends of a test share on the authenticated link, which refuses the built-in one.
inline const std::string kTestLinkKey = "e2e shared link key 4mq7";

// Stores a link key with the program at ostrel, as a user does: config set-key, the key on
// standard input.
inline ::testing::AssertionResult setLinkKey(const std::string &ostrel, const std::string &settingsFile,
                                             const std::string &key = kTestLinkKey)
{
    const RunResult r = e2e::run(
        "sh",
        {"-c", "printf '%s' \"$1\" | \"$0\" --settings \"$2\" config set-key", ostrel, key, settingsFile},
        e2e::environmentWith({}), 10000);
    if (r.exitCode != 0)
        return ::testing::AssertionFailure() << "config set-key: " << r.err;
    return ::testing::AssertionSuccess();
}

} // namespace e2e
