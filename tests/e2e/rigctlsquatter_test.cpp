// A process of the operator's own user squats on the rig control port holding thousands of
// descriptors: who holds it is looked up once, away from the event loop, so the retries every few
// seconds cost little and no footswitch press waits behind a walk through /proc.
#include "e2e/twoends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

constexpr int kDescriptors = 19000;

// A child listening on a port of 127.0.0.1 the system chose, with its socket duplicated until it
// holds `descriptors` of them. Killed when the test lets go of it.
class Squatter {
public:
    explicit Squatter(int descriptors)
    {
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(descriptors) + 64);
            ::setrlimit(RLIMIT_NOFILE, &limit);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof a;
            int32_t answer[2] = {0, 0};
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                ::listen(fd, 1) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0)
                answer[0] = ntohs(a.sin_port);
            for (answer[1] = 1; answer[1] < descriptors && ::dup(fd) >= 0; ++answer[1]) {
            }
            (void)!::write(report[1], answer, sizeof answer);
            for (;;)
                ::pause();
        }
        ::close(report[1]);
        int32_t answer[2] = {0, 0};
        if (m_pid > 0 && ::read(report[0], answer, sizeof answer) == sizeof answer) {
            m_port = answer[0];
            m_held = answer[1];
        }
        ::close(report[0]);
    }
    ~Squatter()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Squatter(const Squatter &) = delete;
    Squatter &operator=(const Squatter &) = delete;

    pid_t pid() const { return m_pid; }
    int port() const { return m_port; }
    int held() const { return m_held; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    int m_held = 0;
};

// Processor time a process has used, user and system, in ms.
double cpuMs(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the name, which may hold blanks: state is field 3, utime 14, stime 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

class RigctlSquatter : public TwoProcesses {};

TEST_P(RigctlSquatter, ItsManyDescriptorsAreWalkedOnceAndDelayNoPress)
{
    Squatter squatter(kDescriptors);
    ASSERT_NE(squatter.port(), 0);
    OSTREL_REQUIRE(squatter.held() == kDescriptors,
                   "a process may hold only " << squatter.held() << " descriptors here (ulimit -Hn)");
    const std::string port = std::to_string(squatter.port());
    ASSERT_NO_FATAL_FAILURE(connect({{"settings", "rigctlport", port}}));
    // Named as before, once its look-up is through.
    const std::string holder = "(pid " + std::to_string(squatter.pid()) + ")";
    ASSERT_TRUE(m_op.waitFor(
        [&](const std::string &l) {
            return l.find("cannot listen on 127.0.0.1:" + port) != std::string::npos &&
                   l.find(holder) != std::string::npos;
        },
        "the warning naming the squatter", 0, kStartMs));

    // Idle through two retries: what they cost is all the operator does.
    const pid_t op = m_op.process().pid();
    const double cpuBefore = cpuMs(op);
    Child::waitFor([] { return false; }, 10500);
    const double idleCpu = cpuMs(op) - cpuBefore;

    // Presses through two more, each timed from the footswitch to the station's line.
    const auto from = std::chrono::steady_clock::now();
    std::vector<double> presses;
    while (std::chrono::steady_clock::now() - from < std::chrono::milliseconds(10500)) {
        presses.push_back(footswitchMs(true));
        ASSERT_LT(footswitchMs(false), kNeverMs);
        Child::waitFor([] { return false; }, 30);
    }
    std::sort(presses.begin(), presses.end());
    std::cerr << "operator CPU " << idleCpu << " ms in 10.5 s idle; " << presses.size() << " presses: median "
              << presses[presses.size() / 2] << " ms, slowest " << presses.back() << " ms\n";
    // A walk of the squatter's descriptors on each retry cost about 200 ms of CPU apiece, and a
    // press that came during one waited for it (up to 225 ms here); once, on a worker, neither.
    EXPECT_LE(idleCpu, 300.0) << "the retries walked /proc again";
    EXPECT_LE(presses.back(), 200.0) << "a press waited behind a walk through /proc";
    EXPECT_FALSE(m_op.process().exited());
    expectHealthy(m_st);
}

INSTANTIATE_TEST_SUITE_P(Roles, RigctlSquatter, ::testing::Values(Roles{"OperatorConnectsToStation", false}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace e2e
