/*
 * Runs a private Xvfb and drives xdotool on it. available() checks that both programs can be
 * found, and start() launches Xvfb and records the display it reports. xdotool() and onScreen()
 * both use the display that start() recorded.
 */
#include "e2e/xserver.h"

#include "e2e/twoends.h"

#include <algorithm>

namespace e2e {

namespace {

bool onPath(const std::string &program)
{
    // `command -v` exits 0 only when the shell finds the program, so any other exit code means it
    // is absent.
    return run("sh", {"-c", "command -v " + program}, environmentWith({}), kCommandMs).exitCode == 0;
}

} // namespace

bool XServer::available()
{
    return onPath("Xvfb") && onPath("xdotool");
}

bool XServer::start()
{
    // The server picks a free display number and writes it to its standard output.
    m_xvfb = std::make_unique<Child>(
        "Xvfb", std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"},
        environmentWith({}));
    if (!m_xvfb->started()) {
        m_why = m_xvfb->error();
        return false;
    }
    if (!m_xvfb->waitOutLine([](const std::string &) { return true; }, 0, kStartMs)) {
        m_why = "Xvfb named no display: " + m_xvfb->errText();
        return false;
    }
    // Xvfb writes the bare display number, so a first output line of "42" becomes ":42".
    m_display = ":" + m_xvfb->out().front();
    return true;
}

RunResult XServer::xdotool(const std::vector<std::string> &args) const
{
    return run("xdotool", args, environmentWith({"DISPLAY=" + m_display}), kCommandMs);
}

std::vector<std::string> XServer::onScreen(std::vector<std::string> env) const
{
    // Dropping the offscreen setting leaves the appended xcb entry as the only platform choice.
    env.erase(std::remove(env.begin(), env.end(), "QT_QPA_PLATFORM=offscreen"), env.end());
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("DISPLAY=" + m_display);
    return env;
}

} // namespace e2e
