// A stranger floods the station's port with text that looks like sealed messages: the station's
// memory stays within a few MiB of its resting figure, on either link format, and the rightful
// operator still keys the radio.

#include "e2e/child.h"
#include "e2e/rawpeer.h"
#include "e2e/twoends.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace e2e;

namespace {

constexpr size_t kFloodBytes = 20u << 20;
constexpr int kFloodMs = 16000;
constexpr double kHeadroomMiB = 6;

// A field of /proc/PID/status in MiB, -1 when unreadable.
double statusMiB(pid_t pid, const std::string &field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return -1;
}

// Starts the peak resident figure (VmHWM) again from the present one.
bool resetPeak(pid_t pid)
{
    std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
    out << "5";
    return static_cast<bool>(out.flush());
}

// Texts that begin as sealed ones do and run on over Base64 characters, a megabyte of them.
std::string junk()
{
    static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(7);
    std::string text;
    while (text.size() < (1u << 20)) {
        text += "U2FsdGVkX1";
        for (int i = 0; i < 22; ++i)
            text += kBase64[random() % 64];
    }
    return text;
}

struct Format {
    const char *name;
    bool secure;
};

class Flood : public TwoProcesses {
protected:
    // Whether the station's last word on its port is that it listens.
    bool listensAgain()
    {
        const auto &lines = m_st.process().err();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            // A link the heartbeat ended listens again without saying so.
            if (it->rfind(kStatus + "listening on port", 0) == 0 || *it == kStatus + "HB COUNT EXCEEDED")
                return true;
            if (isClientConnected()(*it))
                return false;
        }
        return false;
    }
};

} // namespace

TEST_P(Flood, AStrangersFloodKeepsTheStationsMemoryBoundedAndTheOperatorKeys)
{
    for (const Format format : {Format{"seed", false}, Format{"securelink", true}}) {
        SCOPED_TRACE(format.name);
        const Setting link{"settings", "securelink", format.secure ? "1" : "0"};
        ASSERT_NO_FATAL_FAILURE(configure({link}, {link}));
        ASSERT_TRUE(m_st.start(m_env));
        ASSERT_TRUE(m_st.waitStatus("listening on port " + m_port, 0, nullptr, kStartMs));
        // On the authenticated link the operator is in first and stays in through the flood.
        if (format.secure) {
            ASSERT_NO_FATAL_FAILURE(connectClient());
        }
        Child::waitFor([] { return false; }, 1500); // settled
        const pid_t station = m_st.process().pid();
        ASSERT_TRUE(resetPeak(station));
        const double resting = statusMiB(station, "VmRSS");
        ASSERT_GT(resting, 0);

        const std::string text = junk();
        std::unique_ptr<RawPeer> stranger;
        size_t sent = 0, offset = 0;
        const auto start = std::chrono::steady_clock::now();
        Child::waitFor(
            [&] {
                // A stranger turned away comes straight back.
                if (!stranger || stranger->closed()) {
                    stranger = std::make_unique<RawPeer>();
                    if (!stranger->connect(std::stoi(m_port), 1000))
                        stranger.reset();
                }
                if (stranger) {
                    const size_t n = stranger->offer(text.substr(offset, 64 * 1024));
                    sent += n;
                    offset = (offset + n) % (text.size() - 64 * 1024);
                    stranger->poll();
                }
                return sent >= kFloodBytes;
            },
            kFloodMs);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (format.secure) {
            ASSERT_NO_FATAL_FAILURE(footswitch(true));
            ASSERT_NO_FATAL_FAILURE(footswitch(false));
        }
        const double peak = statusMiB(station, "VmHWM");
        RecordProperty(std::string(format.name) + "_resting_mib", std::to_string(resting));
        RecordProperty(std::string(format.name) + "_peak_mib", std::to_string(peak));
        EXPECT_LE(peak - resting, kHeadroomMiB) << "resting " << resting << " MiB, peak " << peak
                                                << " MiB after " << sent << " bytes in " << seconds << " s";

        stranger.reset();
        if (!format.secure) {
            // The slot is free again once the stranger goes: the rightful operator gets in.
            ASSERT_TRUE(Child::waitFor([&] { return listensAgain(); }, kWaitMs));
            ASSERT_NO_FATAL_FAILURE(connectClient());
            ASSERT_NO_FATAL_FAILURE(footswitch(true));
            ASSERT_NO_FATAL_FAILURE(footswitch(false));
        }
        for (OstrelEnd *end : {&m_op, &m_st}) {
            end->process().signal(SIGTERM);
            ASSERT_TRUE(end->process().waitExit(kWaitMs).has_value()) << end->name();
        }
    }
}

namespace {

// Connects to 127.0.0.1:port and at once resets the connection (no TIME_WAIT is left to run
// out of ports); whether the connection was made within ms.
bool connectAndReset(int port, int ms)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool made = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (!made && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        made = ::poll(&p, 1, ms) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
               error == 0;
    }
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    return made;
}

} // namespace

// Newcomers by the hundred thousand, each connecting and going at once, against a station busy
// with its operator on the authenticated link: each is refused, the station's log stays short,
// its memory flat, and the operator keeps the link.
TEST_P(Flood, AHundredThousandRefusedNewcomersLeaveTheLogShortAndTheMemoryFlat)
{
    const Setting link{"settings", "securelink", "1"};
    ASSERT_NO_FATAL_FAILURE(connect({link}, {link}));
    Child::waitFor([] { return false; }, 1500); // settled
    const pid_t station = m_st.process().pid();
    const double resting = statusMiB(station, "VmRSS");
    ASSERT_GT(resting, 0);
    const size_t stFrom = m_st.lineCount(), opFrom = m_op.lineCount();

    constexpr int kNewcomers = 100000;
    constexpr int kBudgetMs = 60000;
    // The allocator's pools grow to the flood's working set in the first thousands; from then on
    // a leak shows as growth, 10 bytes a newcomer as a MiB.
    constexpr int kWarmUp = 20000;
    constexpr double kGrowthMiB = 1.5;
    double warm = -1;
    const int port = std::stoi(m_port);
    int made = 0, missed = 0;
    const auto start = std::chrono::steady_clock::now();
    auto elapsedMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    };
    while (made < kNewcomers && elapsedMs() < kBudgetMs) {
        // A newcomer the station has no room for yet in its queue is let go, and the station
        // given a moment.
        const bool ok = connectAndReset(port, 5);
        (ok ? made : missed) += 1;
        if (ok && made == kWarmUp)
            warm = statusMiB(station, "VmRSS");
        if (!ok || (made + missed) % 500 == 0)
            Child::waitFor([] { return false; }, ok ? 1 : 5); // the processes' output keeps being read
    }
    const double seconds = static_cast<double>(elapsedMs()) / 1000.0;
    Child::waitFor([] { return false; }, 2500); // the last summary, the sockets let go
    const double after = statusMiB(station, "VmRSS");
    const size_t lines = m_st.lineCount() - stFrom;
    RecordProperty("newcomers", made);
    RecordProperty("seconds", std::to_string(seconds));
    RecordProperty("log_lines", static_cast<int>(lines));
    RecordProperty("resting_mib", std::to_string(resting));
    RecordProperty("warm_mib", std::to_string(warm));
    RecordProperty("after_mib", std::to_string(after));
    EXPECT_EQ(made, kNewcomers) << "in " << seconds << " s, " << missed << " not made";
    EXPECT_LT(lines, 100u) << lines << " lines for " << made << " newcomers in " << seconds << " s";
    EXPECT_LE(after - resting, 2 * kHeadroomMiB)
        << "resting " << resting << " MiB, after " << after << " MiB";
    EXPECT_LE(after - warm, kGrowthMiB)
        << "after " << kWarmUp << " newcomers " << warm << " MiB, after " << made << " " << after << " MiB";

    // The station said what it refused, with counts; the operator was never disturbed.
    EXPECT_FALSE(m_st.said("port closed", stFrom));
    expectHealthy(m_op, opFrom);
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    ASSERT_NO_FATAL_FAILURE(footswitch(false));
    if (HasFailure() || lines >= 100)
        std::cerr << m_st.process().errText(true).substr(0, 20000);
}

INSTANTIATE_TEST_SUITE_P(Roles, Flood, ::testing::Values(Roles{"OperatorConnectsToStation", false}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });
