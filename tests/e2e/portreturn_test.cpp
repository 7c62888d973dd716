// An unattended link whose footswitch adapter drops out and is plugged in again, seen from
// outside: two ostrel processes on loopback, the operator's FS port a link (as under
// /dev/serial/by-id) to a pseudo-terminal with null-modem lines. Pulling the adapter closes the
// pty and removes the link; plugging it in makes a new pty and links it at the same path.

#include "e2e/child.h"
#include "e2e/linkkey.h"
#include "e2e/nullmodem.h"
#include "testkit/freeport.h"
#include "testkit/pty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using e2e::Child;
using e2e::NullModem;
using testkit::freePort;
using testkit::Pty;

constexpr int kStartMs = 15000;
constexpr int kWaitMs = 10000;
constexpr int kCommandMs = 10000;
// With heartbeats every 200 ms and a check every 300 ms, a link without them drops within
// 1.5 s: one that stays up this long carried them all along.
constexpr int kHeartbeatProofMs = 3000;

const std::string kOstrel = OSTREL_BINARY;
const std::string kStatus = "ostrel.status: ";

Child::LineMatch is(const std::string &line)
{
    return [line](const std::string &l) { return l == line; };
}

Child::LineMatch startsWith(const std::string &text)
{
    return [text](const std::string &l) { return l.rfind(text, 0) == 0; };
}

class PortReturn : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!NullModem::instance().ok())
            GTEST_SKIP() << NullModem::instance().why();
        ASSERT_TRUE(m_stationFs.ok()) << m_stationFs.error();
        std::error_code error;
        m_dir = std::filesystem::temp_directory_path() / ("ostrel-portreturn-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir / "by-id", error);
        ASSERT_FALSE(error) << error.message();
        m_adapter = (m_dir / "by-id" / "usb-FTDI_footswitch-if00-port0").string();
        NullModem::useStateDir((m_dir / "lines").string());
        m_env = e2e::environmentWith(
            {"QT_QPA_PLATFORM=offscreen", "OSTREL_LISTEN_ADDRESS=127.0.0.1",
             "LD_PRELOAD=" + NullModem::instance().libraryPath(),
             "OSTREL_NULLMODEM_DIR=" + (m_dir / "lines").string()},
            {"DISPLAY", "WAYLAND_DISPLAY", "NULLMODEM_PAIRS", "NULLMODEM_DEBUG", "ASAN_OPTIONS"});
        m_port = std::to_string(freePort());
        ASSERT_TRUE(plugIn());
    }

    void TearDown() override
    {
        if (HasFailure()) {
            Child::waitFor([] { return false; }, 200);
            for (const auto *end : {&m_operator, &m_station})
                if (*end)
                    std::cerr << "---- " << (end == &m_operator ? "operator" : "station") << " ----\n"
                              << (*end)->errText(true);
        }
        std::vector<pid_t> pids;
        for (auto *end : {&m_operator, &m_station}) {
            if (!*end)
                continue;
            (*end)->signal(SIGKILL);
            (*end)->waitExit(kWaitMs);
            pids.push_back((*end)->pid());
        }
        // A killed process leaves its port's lock file behind.
        for (const std::string &device : m_devices) {
            std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
            std::replace(name.begin(), name.end(), '/', '_');
            const std::string lock = "/var/lock/LCK.." + name;
            std::ifstream in(lock);
            pid_t pid = 0;
            if (in >> pid && std::find(pids.begin(), pids.end(), pid) != pids.end())
                ::unlink(lock.c_str());
        }
        m_adapterPty.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // A new adapter: a new pty, linked at the adapter's path; its footswitch may be down already.
    bool plugIn(bool footswitchDown = false)
    {
        m_adapterPty = std::make_unique<Pty>();
        if (!m_adapterPty->ok())
            return false;
        if (footswitchDown && !NullModem::instance().setDtr(m_adapterPty->master(), true))
            return false;
        m_devices.push_back(m_adapterPty->slavePath());
        ::unlink((m_adapter + ".new").c_str());
        // Made aside and moved in, as udev makes its links: the link is whole when it appears.
        return ::symlink(m_adapterPty->slavePath().c_str(), (m_adapter + ".new").c_str()) == 0 &&
               ::rename((m_adapter + ".new").c_str(), m_adapter.c_str()) == 0;
    }
    // The adapter goes: its tty hangs up and its link is removed.
    void pullOut()
    {
        m_adapterPty.reset();
        ::unlink(m_adapter.c_str());
    }

    void configure(const std::string &file, const std::vector<std::pair<std::string, std::string>> &settings)
    {
        for (const auto &[key, value] : settings) {
            const std::string section = key.rfind("COM", 0) == 0 ? "ports" : "settings";
            const e2e::RunResult r =
                e2e::run(kOstrel, {"--settings", file, "config", "set", section, key, value},
                         e2e::environmentWith({}), kCommandMs);
            ASSERT_EQ(r.exitCode, 0) << key << ": " << r.err;
        }
    }

    // The station listens and keys its radio on DTR of its FS port; the operator connects, its
    // footswitch on the adapter.
    void connect(const std::string &securelink = "0")
    {
        const std::vector<std::pair<std::string, std::string>> common{
            {"autoconnect", "1"}, {"TCP Port", m_port},   {"hbtxint", "200"},
            {"hbrxint", "300"},   {"hbmaximum", "3"},     {"FSEnabled", "1"},
            {"com port", "1"},    {"debouncetime", "10"}, {"securelink", securelink}};
        const std::string stationFile = (m_dir / "station.conf").string();
        const std::string operatorFile = (m_dir / "operator.conf").string();
        ASSERT_NO_FATAL_FAILURE(configure(stationFile, common));
        ASSERT_NO_FATAL_FAILURE(
            configure(stationFile, {{"mode", "1"}, {"netmode", "1"}, {"COM1", m_stationFs.slavePath()}}));
        ASSERT_NO_FATAL_FAILURE(configure(operatorFile, common));
        // The rig control server on a port of the system's choosing, never the default one.
        ASSERT_NO_FATAL_FAILURE(configure(operatorFile, {{"mode", "0"},
                                                         {"netmode", "0"},
                                                         {"host", "127.0.0.1"},
                                                         {"COM1", m_adapter},
                                                         {"rigctlport", std::to_string(freePort())}}));
        if (securelink == "1")
            for (const std::string &file : {stationFile, operatorFile})
                ASSERT_TRUE(e2e::setLinkKey(kOstrel, file));
        m_devices.push_back(m_stationFs.slavePath());
        m_devices.push_back(m_adapter);

        m_station =
            std::make_unique<Child>(kOstrel, std::vector<std::string>{"--settings", stationFile}, m_env);
        ASSERT_TRUE(m_station->waitErrLine(is(kStatus + "listening on port " + m_port), 0, kStartMs));
        m_operator =
            std::make_unique<Child>(kOstrel, std::vector<std::string>{"--settings", operatorFile}, m_env);
        ASSERT_TRUE(m_operator->waitErrLine(is(kStatus + "Network connected"), 0, kStartMs));
        ASSERT_TRUE(m_station->waitErrLine(startsWith(kStatus + "client "), 0, kWaitMs));
    }

    bool stationKeyed() const { return (NullModem::instance().lines(m_stationFs.master()) & TIOCM_DSR) != 0; }
    // The operator raises DTR on its FS port to feed the footswitch: the adapter's far end sees DSR.
    bool adapterFed() const
    {
        return m_adapterPty && (NullModem::instance().lines(m_adapterPty->master()) & TIOCM_DSR) != 0;
    }

    void footswitch(bool down)
    {
        const size_t opFrom = m_operator->err().size(), stFrom = m_station->err().size();
        ASSERT_TRUE(NullModem::instance().setDtr(m_adapterPty->master(), down));
        ASSERT_TRUE(m_operator->waitErrLine(
            is(kStatus + (down ? "PTTON sent to station" : "PTTOFF sent to station")), opFrom, kWaitMs));
        ASSERT_TRUE(
            m_station->waitErrLine(is(kStatus + (down ? "PTT - DTR on" : "PTT - DTR off")), stFrom, kWaitMs));
        EXPECT_TRUE(Child::waitFor([&] { return stationKeyed() == down; }, 1000));
    }

    // Lines that say the link went down.
    static bool linkDown(const std::string &line)
    {
        return line == kStatus + "port closed" || line == kStatus + "connection closed by server" ||
               line == kStatus + "HB COUNT EXCEEDED" || line.rfind(kStatus + "network error", 0) == 0 ||
               line.rfind(kStatus + "link lost: ", 0) == 0;
    }
    static size_t count(const std::vector<std::string> &lines, const Child::LineMatch &match, size_t from = 0)
    {
        return static_cast<size_t>(std::count_if(
            lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(), match));
    }

    std::filesystem::path m_dir;
    std::string m_adapter;
    std::string m_port;
    std::vector<std::string> m_env;
    std::vector<std::string> m_devices;
    Pty m_stationFs;
    std::unique_ptr<Pty> m_adapterPty;
    std::unique_ptr<Child> m_station, m_operator;
};

} // namespace

TEST_F(PortReturn, AFootswitchAdapterThatDropsOutIsOpenedAgainWhenPluggedInAndTheLinkNeverDrops)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    ASSERT_NO_FATAL_FAILURE(footswitch(false));
    EXPECT_TRUE(adapterFed());

    const size_t opFrom = m_operator->err().size(), stFrom = m_station->err().size();
    pullOut();
    ASSERT_TRUE(m_operator->waitErrLine(
        startsWith("ostrel.message: FS Com Port error: FS port " + m_adapter + " was closed: "), opFrom,
        kWaitMs));
    ASSERT_TRUE(
        m_operator->waitErrLine(is(kStatus + "FS port lost: waiting for " + m_adapter), opFrom, kWaitMs));

    // Unplugged for a while: the link keeps its heartbeats, nothing is said again.
    Child::waitFor([] { return false; }, kHeartbeatProofMs);
    EXPECT_EQ(count(m_operator->err(), linkDown, opFrom), 0u);
    EXPECT_EQ(count(m_station->err(), linkDown, stFrom), 0u);
    EXPECT_EQ(count(m_operator->err(), startsWith("ostrel.message: "), opFrom), 1u);

    ASSERT_TRUE(plugIn());
    ASSERT_TRUE(
        m_operator->waitErrLine(is(kStatus + "FS port " + m_adapter + " open again"), opFrom, kWaitMs));
    ASSERT_TRUE(
        m_operator->waitErrLine(is("ostrel.ports: FS port " + m_adapter + " open again"), opFrom, kWaitMs));
    // As on a normal open at the operator: DTR up to feed the footswitch.
    EXPECT_TRUE(Child::waitFor([&] { return adapterFed(); }, kWaitMs));

    // The footswitch on the new adapter keys the station, over the link that never dropped.
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    ASSERT_NO_FATAL_FAILURE(footswitch(false));
    EXPECT_EQ(count(m_operator->err(), linkDown, opFrom), 0u);
    EXPECT_EQ(count(m_station->err(), linkDown, stFrom), 0u);
    EXPECT_FALSE(m_operator->exited());
    EXPECT_FALSE(m_station->exited());
}

TEST_F(PortReturn, AFootswitchAdapterPluggedInOnlyAfterTheOperatorStartedIsOpenedAndKeysTheStation)
{
    pullOut();
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_TRUE(
        m_operator->waitErrLine(is(kStatus + "FS port not open: waiting for " + m_adapter), 0, kWaitMs));
    EXPECT_FALSE(m_operator->waitErrLine(startsWith(kStatus + "FS port " + m_adapter + " open"), 0, 500));

    const size_t opFrom = m_operator->err().size(), stFrom = m_station->err().size();
    ASSERT_TRUE(plugIn());
    ASSERT_TRUE(m_operator->waitErrLine(is(kStatus + "FS port " + m_adapter + " open"), opFrom, kWaitMs));
    ASSERT_TRUE(m_operator->waitErrLine(is("ostrel.ports: FS port " + m_adapter + " open"), opFrom, kWaitMs));
    // As on a normal open at the operator: DTR up to feed the footswitch.
    EXPECT_TRUE(Child::waitFor([&] { return adapterFed(); }, kWaitMs));

    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    ASSERT_NO_FATAL_FAILURE(footswitch(false));
    EXPECT_EQ(count(m_operator->err(), linkDown, opFrom), 0u);
    EXPECT_EQ(count(m_station->err(), linkDown, stFrom), 0u);
}

namespace {

// Both link formats: the seed format and the authenticated link.
class LostFootswitch : public PortReturn, public ::testing::WithParamInterface<bool> {
protected:
    std::string securelink() const { return GetParam() ? "1" : "0"; }
    bool stationStaysReleased(int ms)
    {
        return !Child::waitFor([&] { return stationKeyed(); }, ms);
    }
};

} // namespace

TEST_P(LostFootswitch, AnAdapterLostWhilePressedReleasesTheStationAtOnceAndKeepsItReleased)
{
    ASSERT_NO_FATAL_FAILURE(connect(securelink()));
    ASSERT_NO_FATAL_FAILURE(footswitch(true));

    const size_t opFrom = m_operator->err().size(), stFrom = m_station->err().size();
    pullOut();
    EXPECT_TRUE(Child::waitFor([&] { return !stationKeyed(); }, 1500)) << "the station is still keyed";
    ASSERT_TRUE(m_operator->waitErrLine(is(kStatus + "PTT released: FS port lost"), opFrom, kWaitMs));
    ASSERT_TRUE(m_operator->waitErrLine(is("ostrel.ptt: PTT released: FS port lost"), opFrom, kWaitMs));
    ASSERT_TRUE(m_station->waitErrLine(is(kStatus + "PTT - DTR off"), stFrom, kWaitMs));
    // No keep-alive or second "PTTON" keys it again while the adapter is away.
    EXPECT_TRUE(stationStaysReleased(2000));
    EXPECT_EQ(count(m_operator->err(), is(kStatus + "PTTON sent to station"), opFrom), 0u);
    EXPECT_EQ(count(m_operator->err(), linkDown, opFrom), 0u);
}

TEST_P(LostFootswitch, AnAdapterBackWithTheFootswitchDownKeysNothingUntilReleasedAndPressedAgain)
{
    ASSERT_NO_FATAL_FAILURE(connect(securelink()));
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    size_t opFrom = m_operator->err().size();
    pullOut();
    ASSERT_TRUE(m_operator->waitErrLine(is(kStatus + "PTT released: FS port lost"), opFrom, kWaitMs));
    ASSERT_TRUE(Child::waitFor([&] { return !stationKeyed(); }, 1500));
    // A device back before the watch starts is the one that went away; a person is never that quick.
    ASSERT_TRUE(m_operator->waitErrLine(startsWith("ostrel.ports: FS port " + m_adapter + " lost; "), opFrom,
                                        kWaitMs));

    opFrom = m_operator->err().size();
    ASSERT_TRUE(plugIn(true));
    ASSERT_TRUE(
        m_operator->waitErrLine(is(kStatus + "FS port " + m_adapter + " open again"), opFrom, kWaitMs));
    EXPECT_TRUE(stationStaysReleased(4000));
    EXPECT_EQ(count(m_operator->err(), is(kStatus + "PTTON sent to station"), opFrom), 0u);

    // Released (the station, released already, shows nothing new), then pressed afresh.
    opFrom = m_operator->err().size();
    ASSERT_TRUE(NullModem::instance().setDtr(m_adapterPty->master(), false));
    ASSERT_TRUE(m_operator->waitErrLine(is(kStatus + "PTTOFF sent to station"), opFrom, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    ASSERT_NO_FATAL_FAILURE(footswitch(false));
}

INSTANTIATE_TEST_SUITE_P(LinkFormats, LostFootswitch, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Authenticated" : "Seed");
                         });

TEST_F(PortReturn, AFootswitchPressedWhenTheOperatorStartsKeysNothingUntilReleasedAndPressedAgain)
{
    ASSERT_TRUE(NullModem::instance().setDtr(m_adapterPty->master(), true));
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_TRUE(m_operator->waitErrLine(is(kStatus + "footswitch found pressed: release it and press again"),
                                        0, kWaitMs));
    EXPECT_FALSE(Child::waitFor([&] { return stationKeyed(); }, 3000));
    EXPECT_EQ(count(m_operator->err(), is(kStatus + "PTTON sent to station")), 0u);

    ASSERT_NO_FATAL_FAILURE(footswitch(false));
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    ASSERT_NO_FATAL_FAILURE(footswitch(false));
}
