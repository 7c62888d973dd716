// A stranger floods the station's port with text that looks like sealed messages: the station's
// memory stays within a few MiB of its resting figure, on either link format, and the rightful
// operator still keys the radio.

#include "e2e/child.h"
#include "e2e/rawpeer.h"
#include "e2e/twoends.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>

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

INSTANTIATE_TEST_SUITE_P(Roles, Flood, ::testing::Values(Roles{"OperatorConnectsToStation", false}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });
