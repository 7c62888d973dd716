// A stalled operator against the station's dead-man: two real ostrel processes over 127.0.0.1, their
// FS ports on pseudo-terminals with modem lines (the end-to-end tests' null-modem library). The
// footswitch keys the station, the operator is frozen with SIGSTOP, and the time until the
// station's PTT line drops is measured. Default keep-alive (250 ms) and dead-man (1000 ms).
#include "benchmain.h"
#include "benchprocesses.h"

#include "e2e/child.h"
#include "e2e/nullmodem.h"
#include "testkit/freeport.h"
#include "testkit/pty.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

const std::string &kOstrel = kBenchOstrel;
constexpr int kStartMs = kBenchStartMs;
constexpr int kWaitMs = kBenchWaitMs;
// Keyed this long before the freeze, so a few keep-alives have gone; each round freezes a step
// later in the keep-alive interval, so the rounds cover it from just after a keep-alive to just before.
constexpr int kHoldMs = 600;
constexpr int kPhaseSteps = 10;
constexpr int kGiveUpMs = 10000;
// What the feature promises, and what it runs with here (the defaults).
constexpr double kBoundMs = 1500, kDeadManMs = 1000, kKeepAliveMs = 250;

using Clock = BenchClock;

// Polls done() every millisecond, reading the processes' output meanwhile.
bool pollUntil(const std::function<bool()> &done, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        Child::waitFor([] { return false; }, 2); // one 1 ms slice of reading
    }
    return true;
}

bool said(const Child &child, const std::string &status, size_t from)
{
    const auto &lines = child.err();
    return std::find(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(),
                     "ostrel.status: " + status) != lines.end();
}

// Ends a process as a service manager would, on every way out: a killed one would leave its
// port's lock file behind.
struct EndGently {
    Child &child;
    ~EndGently()
    {
        child.signal(SIGCONT);
        child.signal(SIGTERM);
        if (!child.waitExit(kWaitMs))
            child.signal(SIGKILL);
    }
};

// Both settings files through "ostrel config set"; the error text, or empty.
std::string configure(const std::string &file, const std::vector<std::vector<std::string>> &values)
{
    return configureOstrel(kOstrel, file, values, kWaitMs);
}

void BM_StationReleaseAfterOperatorFreeze(benchmark::State &state)
{
    NullModem &lines = NullModem::instance();
    if (!lines.ok()) {
        state.SkipWithError(("no null-modem lines: " + lines.why()).c_str());
        return;
    }
    BenchFolder dir;
    Pty opFs, stFs;
    if (dir.path.empty() || !opFs.ok() || !stFs.ok()) {
        state.SkipWithError("no folder or pseudo-terminal");
        return;
    }
    NullModem::useStateDir(dir.path + "/lines");
    const std::string port = std::to_string(freePort());
    const std::vector<std::vector<std::string>> common{{"settings", "autoconnect", "1"},
                                                       {"settings", "TCP Port", port},
                                                       {"settings", "FSEnabled", "1"},
                                                       {"settings", "com port", "1"},
                                                       {"settings", "VFOEnabled", "0"}};
    auto end = [&](bool isOperator, const Pty &fs) {
        auto v = common;
        v.push_back({"settings", "mode", isOperator ? "0" : "1"});
        v.push_back({"settings", "netmode", isOperator ? "0" : "1"});
        v.push_back({"ports", "COM1", fs.slavePath()});
        if (isOperator)
            v.push_back({"settings", "host", "127.0.0.1"});
        return v;
    };
    const std::string opFile = dir.path + "/operator.conf", stFile = dir.path + "/station.conf";
    std::string error = configure(stFile, end(false, stFs));
    if (error.empty())
        error = configure(opFile, end(true, opFs));
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }

    // The status lines are how the bench sees the processes: no logging rules of the caller's.
    const auto env =
        e2e::environmentWith({"QT_QPA_PLATFORM=offscreen", "OSTREL_LISTEN_ADDRESS=127.0.0.1",
                              "LD_PRELOAD=" + lines.libraryPath(), "NULLMODEM_DIR=" + dir.path + "/lines"},
                             {"DISPLAY", "WAYLAND_DISPLAY", "QT_LOGGING_RULES", "NULLMODEM_PAIRS"});
    Child station(kOstrel, {"--settings", stFile}, env);
    EndGently stationEnd{station};
    if (!station.waitErrLine(
            [](const std::string &l) { return l.find("listening on port") != std::string::npos; }, 0,
            kStartMs)) {
        state.SkipWithError(("the station did not listen: " + station.errText()).c_str());
        return;
    }
    Child op(kOstrel, {"--settings", opFile}, env);
    EndGently opEnd{op};
    if (!op.waitErrLine([](const std::string &l) { return l == "ostrel.status: Network connected"; }, 0,
                        kStartMs)) {
        state.SkipWithError(("the operator did not connect: " + op.errText()).c_str());
        return;
    }
    auto keyed = [&] { return (lines.lines(stFs.master()) & TIOCM_DSR) != 0; };

    std::vector<double> releases;
    for (auto _ : state) {
        const size_t opFrom = op.err().size();
        lines.setDtr(opFs.master(), true);
        if (!pollUntil(keyed, kWaitMs)) {
            state.SkipWithError("the footswitch did not key the station");
            break;
        }
        pollUntil([] { return false; }, kHoldMs + static_cast<int>(releases.size() % kPhaseSteps) *
                                                      static_cast<int>(kKeepAliveMs) / kPhaseSteps);
        const auto frozen = Clock::now();
        op.signal(SIGSTOP);
        const bool released = pollUntil([&] { return !keyed(); }, kGiveUpMs);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - frozen).count();
        op.signal(SIGCONT);
        if (!released) {
            state.SkipWithError("the station kept transmitting for a frozen operator");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        releases.push_back(ms);
        // The release after the thaw still goes out; the next press starts from rest.
        lines.setDtr(opFs.master(), false);
        if (!pollUntil([&] { return said(op, "PTTOFF sent to station", opFrom); }, kWaitMs)) {
            state.SkipWithError(("the operator sent no PTTOFF after the thaw: " + op.errText()).c_str());
            break;
        }
        pollUntil([] { return false; }, 300);
    }
    if (releases.empty())
        return;
    state.counters["median_ms"] = median(releases);
    state.counters["max_ms"] = *std::max_element(releases.begin(), releases.end());
    state.counters["bound_ms"] = kBoundMs;
    state.counters["deadman_ms"] = kDeadManMs;
    state.counters["keepalive_ms"] = kKeepAliveMs;
}

} // namespace

BENCHMARK(BM_StationReleaseAfterOperatorFreeze)
    ->UseManualTime()
    ->Iterations(kPhaseSteps)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
