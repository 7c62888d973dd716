// The heal time after a blip, as a user meets it: two real ostrel pairs over 127.0.0.1 (one on
// the seed format, one on the authenticated link), the operator reaching the station through a
// relay that cuts every connection at once. Timed from the cut to the station's PTT line going
// up for a footswitch pressed as soon as the operator says the link is back.
#include "benchmain.h"
#include "benchprocesses.h"

#include "e2e/child.h"
#include "e2e/nullmodem.h"
#include "e2e/tcpproxy.h"
#include "testkit/freeport.h"
#include "testkit/pty.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <vector>

namespace {

using e2e::Child;
using e2e::NullModem;
using e2e::TcpProxy;
using testkit::Pty;
using Clock = BenchClock;

const std::string &kOstrel = kBenchOstrel;
constexpr int kWaitMs = kBenchWaitMs;

// One operator and station pair on a format of their own, the operator through its own relay.
struct Pair {
    Pty opFs, stFs;
    std::unique_ptr<TcpProxy> proxy;
    std::unique_ptr<Child> station, op;
    std::string failure;

    ~Pair()
    {
        for (Child *child : {op.get(), station.get()})
            if (child) {
                child->signal(SIGTERM);
                if (!child->waitExit(kWaitMs))
                    child->signal(SIGKILL);
            }
    }

    Pair(const std::string &dir, const std::string &name, bool secure, const std::vector<std::string> &env)
    {
        if (!opFs.ok() || !stFs.ok()) {
            failure = "no pseudo-terminal";
            return;
        }
        const int port = testkit::freePort();
        proxy = std::make_unique<TcpProxy>(port);
        if (!proxy->ok()) {
            failure = proxy->error();
            return;
        }
        // The heartbeat as the end-to-end tests set it: every 200 ms, a dead link found in 5 s.
        auto values = [&](bool isOperator, const Pty &fs) {
            std::vector<std::vector<std::string>> v{
                {"settings", "autoconnect", "1"},
                {"settings", "TCP Port", std::to_string(isOperator ? proxy->port() : port)},
                {"settings", "FSEnabled", "1"},
                {"settings", "com port", "1"},
                {"settings", "VFOEnabled", "0"},
                {"settings", "debouncetime", "0"},
                {"settings", "hbtxint", "200"},
                {"settings", "hbrxint", "1000"},
                {"settings", "hbmaximum", "3"},
                {"settings", "securelink", secure ? "1" : "0"},
                {"settings", "mode", isOperator ? "0" : "1"},
                {"settings", "netmode", isOperator ? "0" : "1"},
                {"ports", "COM1", fs.slavePath()}};
            if (isOperator)
                v.push_back({"settings", "host", "127.0.0.1"});
            return v;
        };
        const std::string stFile = dir + "/" + name + "-station.conf",
                          opFile = dir + "/" + name + "-operator.conf";
        failure = configureOstrel(kOstrel, stFile, values(false, stFs), kWaitMs);
        if (failure.empty())
            failure = configureOstrel(kOstrel, opFile, values(true, opFs), kWaitMs);
        for (const std::string &file : {stFile, opFile})
            if (failure.empty() && secure)
                failure = setOstrelKey(kOstrel, file, "bench shared link key 7kq3", kWaitMs);
        if (!failure.empty())
            return;
        failure = startStationThenOperator(station, op, stFile, opFile, env, name);
    }

    bool keyed() const { return (NullModem::instance().lines(stFs.master()) & TIOCM_DSR) != 0; }

    // One blip: the cut, the operator's "link restored", a press up to the station's line; the
    // release is waited for, untimed. -1 on failure.
    double heal()
    {
        const size_t from = op->err().size();
        const auto t = Clock::now();
        proxy->cut();
        if (!op->waitErrLine(
                [](const std::string &l) { return l.rfind("ostrel.status: link restored after ", 0) == 0; },
                from, kWaitMs))
            return -1;
        NullModem::instance().setDtr(opFs.master(), true);
        if (!spinUntil([&] { return keyed(); }, kWaitMs, 100))
            return -1;
        const double ms = msSince(t);
        NullModem::instance().setDtr(opFs.master(), false);
        if (!spinUntil([&] { return !keyed(); }, kWaitMs, 100))
            return -1;
        return ms;
    }
};

void BM_HealAfterABlip(benchmark::State &state)
{
    NullModem &lines = NullModem::instance();
    if (!lines.ok()) {
        state.SkipWithError(("no null-modem lines: " + lines.why()).c_str());
        return;
    }
    BenchFolder dir;
    if (dir.path.empty()) {
        state.SkipWithError("no folder");
        return;
    }
    NullModem::useStateDir(dir.path + "/lines");
    const auto env = e2e::environmentWith(
        {"QT_QPA_PLATFORM=offscreen", "OSTREL_LISTEN_ADDRESS=127.0.0.1", "LD_PRELOAD=" + lines.libraryPath()},
        {"DISPLAY", "WAYLAND_DISPLAY", "QT_LOGGING_RULES"});
    Pair seed(dir.path, "seed", false, env);
    Pair secure(dir.path, "secure", true, env);
    for (const Pair *pair : {&seed, &secure})
        if (!pair->failure.empty()) {
            state.SkipWithError(pair->failure.c_str());
            return;
        }

    std::vector<double> seedMs, secureMs;
    for (auto _ : state) {
        const double s = secure.heal();
        const double p = seed.heal();
        if (s < 0 || p < 0) {
            state.SkipWithError(s < 0 ? "the authenticated pair did not heal" : "the seed pair did not heal");
            return;
        }
        state.SetIterationTime(s / 1000.0);
        secureMs.push_back(s);
        seedMs.push_back(p);
    }
    state.counters["secure_median_ms"] = median(secureMs);
    state.counters["seed_median_ms"] = median(seedMs);
}

} // namespace

BENCHMARK(BM_HealAfterABlip)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
