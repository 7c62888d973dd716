#pragma once

#include "e2e/child.h"

#include <memory>
#include <string>
#include <vector>

namespace e2e {

// An X server of the test's own (Xvfb on a display it picks) and xdotool on it, for a window
// worked as a person would.
class XServer {
public:
    // Whether Xvfb and xdotool are installed.
    static bool available();

    // Starts the server and waits for its display; false with the reason in why().
    bool start();
    const std::string &why() const { return m_why; }

    RunResult xdotool(const std::vector<std::string> &args) const;
    // An environment of the program's under test, moved from the offscreen platform onto this display.
    std::vector<std::string> onScreen(std::vector<std::string> env) const;

private:
    std::unique_ptr<Child> m_xvfb;
    std::string m_display;
    std::string m_why;
};

} // namespace e2e
