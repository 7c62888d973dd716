#pragma once

// Two real ostrel processes joined over loopback TCP, each with its own settings file, their
// serial ports on pseudo-terminals with null-modem lines, the station's radio a stand-in on a pty:
// the fixture the end-to-end tests share.

#include "e2e/child.h"
#include "e2e/linkkey.h"
#include "e2e/nullmodem.h"
#include "support/require.h"
#include "testkit/freeport.h"
#include "testkit/pty.h"
#include "testkit/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace e2e {

using testkit::freePort;
using testkit::Pty;
using testkit::TempDir;

inline constexpr int kStartMs = 15000;   // a process start on a loaded machine
inline constexpr int kWaitMs = 10000;    // one event across the link and back
inline constexpr int kCommandMs = 10000; // one run of the command line
inline constexpr int kSettleMs = 1000;   // a line that follows a log line it was set before
// With heartbeats every 200 ms checked every 300 ms, a link without them drops after 5 silent
// checks (1.5 s): one that holds this long has carried them both ways all along.
inline constexpr int kHeartbeatProofMs = 3000;

// A process's resident memory in KiB, -1 when it cannot be read.
inline long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

inline const std::string kOstrel = OSTREL_BINARY;
inline const std::string kRadioStandIn = OSTREL_RADIO_STANDIN;
inline const std::string kStatus = "ostrel.status: ";

inline Child::LineMatch isStatus(const std::string &text)
{
    return [line = kStatus + text](const std::string &l) { return l == line; };
}

// Sends SIGCONT to a process stopped by the test, on every way out of it.
class ResumeOnExit {
public:
    explicit ResumeOnExit(const Child &child) : m_child(child) {}
    ~ResumeOnExit() { m_child.signal(SIGCONT); }
    ResumeOnExit(const ResumeOnExit &) = delete;
    ResumeOnExit &operator=(const ResumeOnExit &) = delete;

private:
    const Child &m_child;
};

inline double msSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

inline Child::LineMatch isClientConnected()
{
    static const std::regex connected("ostrel\\.status: client -?[0-9]+ connected");
    return [](const std::string &l) { return std::regex_match(l, connected); };
}

// What a link in good health never says.
inline bool isTrouble(const std::string &line)
{
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return line.rfind("ostrel.message: ", 0) == 0 || lower.find("error") != std::string::npos ||
           line == kStatus + "HB COUNT EXCEEDED" || line == kStatus + "port closed" ||
           line == kStatus + "connection closed by server" || line.rfind(kStatus + "link lost: ", 0) == 0;
}

// One value for "ostrel config set".
struct Setting {
    std::string section, key, value;
};

// Whether the last word of settings on the authenticated link is on.
inline bool secureIn(const std::vector<Setting> &settings)
{
    for (auto it = settings.rbegin(); it != settings.rend(); ++it)
        if (it->section == "settings" && it->key == "securelink")
            return it->value == "1";
    return false;
}

// One end of the link: ostrel with a settings file of its own, set up and read through its
// command line, run (and run again) as a process seen through its log.
class OstrelEnd {
public:
    OstrelEnd(std::string name, std::string settingsFile)
        : m_name(std::move(name)), m_settings(std::move(settingsFile))
    {
    }

    const std::string &name() const { return m_name; }
    const std::string &settingsFile() const { return m_settings; }

    std::vector<std::string> setCommand(const Setting &s) const
    {
        return {"--settings", m_settings, "config", "set", s.section, s.key, s.value};
    }

    // The stored value, or nothing when "config get" finds none.
    std::optional<std::string> get(const std::string &section, const std::string &key) const
    {
        const RunResult r = e2e::run(kOstrel, {"--settings", m_settings, "config", "get", section, key},
                                     e2e::environmentWith({}), kCommandMs);
        if (r.exitCode != 0 || r.out.empty())
            return std::nullopt;
        return r.out.substr(0, r.out.find('\n'));
    }

    // The program the next start runs: the one built, unless a copy elsewhere is given.
    void useProgram(std::string path) { m_program = std::move(path); }

    ::testing::AssertionResult start(const std::vector<std::string> &env)
    {
        m_runs.push_back(
            std::make_unique<Child>(m_program, std::vector<std::string>{"--settings", m_settings}, env));
        if (!process().started())
            return ::testing::AssertionFailure() << m_name << ": " << process().error();
        return ::testing::AssertionSuccess();
    }

    Child &process() { return *m_runs.back(); }
    size_t lineCount() { return process().err().size(); }

    // Waits for a log line of the running process from index from on.
    ::testing::AssertionResult waitFor(const Child::LineMatch &match, const std::string &what,
                                       size_t from = 0, int ms = kWaitMs, size_t *at = nullptr)
    {
        const std::optional<size_t> found = process().waitErrLine(match, from, ms);
        if (!found)
            return ::testing::AssertionFailure() << m_name << " never said \"" << what << "\"";
        if (at)
            *at = *found;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult waitStatus(const std::string &text, size_t from = 0, size_t *at = nullptr,
                                          int ms = kWaitMs)
    {
        return waitFor(isStatus(text), kStatus + text, from, ms, at);
    }

    bool said(const std::string &text, size_t from = 0)
    {
        const auto &lines = process().err();
        return std::find(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())),
                         lines.end(), kStatus + text) != lines.end();
    }

    // Trouble lines of the running process from index from on.
    std::vector<std::string> trouble(size_t from = 0)
    {
        std::vector<std::string> found;
        const auto &lines = process().err();
        for (size_t i = from; i < lines.size(); ++i)
            if (isTrouble(lines[i]))
                found.push_back(lines[i]);
        return found;
    }

    // Kills what still runs; the process ids of every run.
    std::vector<pid_t> stop()
    {
        std::vector<pid_t> pids;
        for (const auto &run : m_runs) {
            run->signal(SIGKILL);
            run->waitExit(kWaitMs);
            pids.push_back(run->pid());
        }
        return pids;
    }

    // Every run's log, for a failure report.
    std::string logs() const
    {
        std::string text;
        for (size_t i = 0; i < m_runs.size(); ++i)
            text +=
                "---- " + m_name + " (run " + std::to_string(i + 1) + ") ----\n" + m_runs[i]->errText(true);
        return text;
    }

private:
    std::string m_name;
    std::string m_settings;
    std::string m_program = kOstrel;
    std::vector<std::unique_ptr<Child>> m_runs;
};

// Which end listens.
struct Roles {
    const char *name;
    bool operatorServes;
    bool secure = false; // both ends on the authenticated link
};

inline void PrintTo(const Roles &roles, std::ostream *out)
{
    *out << roles.name;
}

// An operator and a station, each an ostrel process with its ports on ptys, on a free port.
class TwoProcesses : public ::testing::TestWithParam<Roles> {
protected:
    void SetUp() override
    {
        OSTREL_REQUIRE(nullModem().ok(), nullModem().why());
        for (const Pty *pty : {&m_opFs, &m_stFs, &m_logger})
            OSTREL_REQUIRE(pty->ok(), "no pseudo-terminal: " << pty->error());
        ASSERT_TRUE(m_dir.ok());
        NullModem::useStateDir(m_dir.file("lines"));

        const char *asan = std::getenv("ASAN_OPTIONS");
        m_env = e2e::environmentWith(
            {"QT_QPA_PLATFORM=offscreen", "OSTREL_LISTEN_ADDRESS=127.0.0.1",
             // The station's transmission log in the test's folder, never the user's.
             "XDG_DATA_HOME=" + m_dir.file("data"), "LD_PRELOAD=" + nullModem().libraryPath(),
             "OSTREL_NULLMODEM_DIR=" + m_dir.file("lines"),
             // A sanitizer build refuses a foreign preload unless told.
             std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                 "verify_asan_link_order=0"},
            {"DISPLAY", "WAYLAND_DISPLAY", "OSTREL_NULLMODEM_DEBUG"});

        // A stand-in with a power-on line reads it through the null-modem library.
        m_radio = std::make_unique<Child>(kRadioStandIn, m_radioArgs,
                                          m_radioReadsLines ? m_env : e2e::environmentWith({}));
        ASSERT_TRUE(m_radio->started()) << m_radio->error();
        if (!m_radio->waitOutLine([](const std::string &) { return true; }, 0, kStartMs)) {
            OSTREL_REQUIRE(m_radio->waitExit(kStartMs) != 1,
                           "the radio stand-in has no pseudo-terminal: " << m_radio->errText());
            FAIL() << "the radio stand-in names no device: " << m_radio->errText();
        }

        m_port = std::to_string(freePort());
        ASSERT_NE(m_port, "0");
    }

    void TearDown() override
    {
        if (HasFailure()) {
            Child::waitFor([] { return false; }, 200); // what the processes said last
            std::string radio;
            if (m_radio)
                for (const std::string &line : m_radio->out())
                    radio += line + '\n';
            std::cerr << m_op.logs() << m_st.logs() << "---- radio stand-in ----\n" << radio;
        }
        std::vector<pid_t> ours = m_op.stop();
        const std::vector<pid_t> station = m_st.stop();
        ours.insert(ours.end(), station.begin(), station.end());
        std::vector<std::string> devices{m_opFs.slavePath(), m_stFs.slavePath(), m_logger.slavePath()};
        if (m_radio && !m_radio->out().empty())
            devices.push_back(m_radio->out().front());
        removeStaleLocks(devices, ours);
    }

    // A killed process leaves its serial port's lock file behind (/var/lock/LCK..pts_N); those
    // of this test's processes go with it.
    static void removeStaleLocks(const std::vector<std::string> &devices, const std::vector<pid_t> &pids)
    {
        for (std::string name : devices) {
            if (name.rfind("/dev/", 0) == 0)
                name.erase(0, 5);
            std::replace(name.begin(), name.end(), '/', '_');
            const std::string lock = "/var/lock/LCK.." + name;
            std::ifstream in(lock);
            pid_t pid = 0;
            if (in >> pid && std::find(pids.begin(), pids.end(), pid) != pids.end())
                ::unlink(lock.c_str());
        }
    }

    static NullModem &nullModem() { return NullModem::instance(); }

    bool operatorServes() const { return GetParam().operatorServes; }
    OstrelEnd &server() { return operatorServes() ? m_op : m_st; }
    OstrelEnd &client() { return operatorServes() ? m_st : m_op; }

    // Both settings files, through the command line, the two ends side by side; a later value
    // for the same key wins.
    void configure(const std::vector<Setting> &operatorExtra, const std::vector<Setting> &stationExtra)
    {
        const std::string radioDevice = m_radio->out().front();
        auto netmode = [](bool serves) { return serves ? "1" : "0"; };
        // A heartbeat that is not under test tolerates a busy machine: 5 s without one.
        std::vector<Setting> common{
            {"settings", "autoconnect", "1"}, {"settings", "TCP Port", m_port},
            {"settings", "hbtxint", "200"},   {"settings", "hbrxint", "1000"},
            {"settings", "hbmaximum", "3"},   {"settings", "FSEnabled", "1"},
            {"settings", "com port", "1"},    {"settings", "VFOEnabled", "1"},
            {"settings", "vfoport", "2"},
        };
        std::vector<Setting> op = common, st = common;
        // The operator's rig control server on a port of the system's choosing, never the
        // default one a running operator of the user may hold.
        op.insert(op.end(), {{"settings", "rigctlport", std::to_string(freePort())},
                             {"settings", "mode", "0"},
                             {"settings", "netmode", netmode(operatorServes())},
                             {"settings", "debouncetime", "10"},
                             {"ports", "COM1", m_opFs.slavePath()},
                             {"ports", "COM2", m_logger.slavePath()}});
        st.insert(st.end(), {{"settings", "mode", "1"},
                             {"settings", "netmode", netmode(!operatorServes())},
                             {"ports", "COM1", m_stFs.slavePath()},
                             {"ports", "COM2", radioDevice}});
        (operatorServes() ? st : op).push_back({"settings", "host", "127.0.0.1"});
        op.insert(op.end(), operatorExtra.begin(), operatorExtra.end());
        st.insert(st.end(), stationExtra.begin(), stationExtra.end());

        const auto env = e2e::environmentWith({});
        for (size_t i = 0; i < std::max(op.size(), st.size()); ++i) {
            std::vector<std::pair<const Setting *, std::unique_ptr<Child>>> runs;
            if (i < op.size())
                runs.emplace_back(&op[i], std::make_unique<Child>(kOstrel, m_op.setCommand(op[i]), env));
            if (i < st.size())
                runs.emplace_back(&st[i], std::make_unique<Child>(kOstrel, m_st.setCommand(st[i]), env));
            for (auto &[setting, child] : runs)
                ASSERT_EQ(child->waitExit(kCommandMs), 0)
                    << "config set " << setting->section << " " << setting->key << ": " << child->errText();
        }
        // The authenticated link at either end: both share a key of their own.
        if (secureIn(op) || secureIn(st)) {
            for (const OstrelEnd *end : {&m_op, &m_st})
                ASSERT_TRUE(setLinkKey(kOstrel, end->settingsFile()));
        }
    }

    // Both ends set up and started: the server first, then the client, which connects once at
    // its start.
    void connect(const std::vector<Setting> &operatorExtra = {},
                 const std::vector<Setting> &stationExtra = {})
    {
        ASSERT_NO_FATAL_FAILURE(configure(operatorExtra, stationExtra));
        ASSERT_TRUE(server().start(m_env));
        ASSERT_TRUE(server().waitStatus("listening on port " + m_port, 0, nullptr, kStartMs));
        ASSERT_NO_FATAL_FAILURE(connectClient());
    }

    void connectClient()
    {
        const size_t serverFrom = server().lineCount();
        ASSERT_TRUE(client().start(m_env));
        ASSERT_TRUE(client().waitStatus("Network connected", 0, nullptr, kStartMs));
        ASSERT_TRUE(server().waitFor(isClientConnected(), "client N connected", serverFrom));
    }

    // The station's PTT line (DTR), as the radio sees it: the DSR of the far end.
    bool stationKeyed() const { return (nullModem().lines(m_stFs.master()) & TIOCM_DSR) != 0; }

    static constexpr double kNeverMs = 1e9; // the line never followed
    // From a footswitch edge on the operator's port until the station's PTT line follows, in ms.
    double footswitchMs(bool down)
    {
        const auto from = std::chrono::steady_clock::now();
        if (!nullModem().setDtr(m_opFs.master(), down))
            return kNeverMs;
        if (!Child::waitFor([&] { return stationKeyed() == down; }, kSettleMs))
            return kNeverMs;
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
    }

    // Closes or opens the footswitch on the operator's port and waits for the station's answer.
    void footswitch(bool down)
    {
        const size_t opFrom = m_op.lineCount(), stFrom = m_st.lineCount();
        ASSERT_TRUE(nullModem().setDtr(m_opFs.master(), down));
        ASSERT_TRUE(m_op.waitStatus(down ? "PTTON sent to station" : "PTTOFF sent to station", opFrom));
        ASSERT_TRUE(m_st.waitStatus(down ? "PTT - DTR on" : "PTT - DTR off", stFrom));
        EXPECT_TRUE(Child::waitFor([&] { return stationKeyed() == down; }, kSettleMs))
            << "the station's DTR is " << (down ? "still down" : "still up");
    }

    void expectHealthy(OstrelEnd &end, size_t from = 0)
    {
        const std::vector<std::string> trouble = end.trouble(from);
        EXPECT_TRUE(trouble.empty()) << end.name() << ": " << ::testing::PrintToString(trouble);
    }

    // Every settings save and every line change is a file write, which a busy disk can stall for
    // seconds.
    TempDir m_dir{"ostrel-e2e", TempDir::Place::Memory};
    Pty m_opFs, m_stFs, m_logger;
    std::vector<std::string> m_env;
    std::string m_port;
    // Declared after the ptys: the processes go first, then the far ends of their cables.
    std::unique_ptr<Child> m_radio;
    std::vector<std::string> m_radioArgs; // set before SetUp: the stand-in's options
    bool m_radioReadsLines = false;       // set before SetUp: the stand-in gets the null-modem library
    OstrelEnd m_op{"operator", m_dir.file("operator.conf")};
    OstrelEnd m_st{"station", m_dir.file("station.conf")};
};

} // namespace e2e
