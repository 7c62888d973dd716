#pragma once

// What the benchmarks that run whole ostrel processes share: a folder of their own and the
// settings written through the command line.
#include "e2e/child.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

using BenchClock = std::chrono::steady_clock;

inline const std::string kBenchOstrel = OSTREL_BINARY;
constexpr int kBenchStartMs = 15000;
constexpr int kBenchWaitMs = 10000;

inline double msSince(BenchClock::time_point t)
{
    return std::chrono::duration<double, std::milli>(BenchClock::now() - t).count();
}

// Checks done() every pollUs for up to ms, reading the processes' output now and then: fine
// enough to time a press, and with two cores the processes under test get the CPU they need.
inline bool spinUntil(const std::function<bool()> &done, int ms, int pollUs = 20)
{
    const auto deadline = BenchClock::now() + std::chrono::milliseconds(ms);
    const int readEvery = pollUs >= 100 ? 64 : 512;
    for (int i = 0; !done(); ++i) {
        if (BenchClock::now() > deadline)
            return false;
        if (i % readEvery == readEvery - 1)
            e2e::Child::waitFor([] { return false; }, 0);
        ::usleep(pollUs);
    }
    return true;
}

// A folder that goes with the benchmark; in memory where there is /dev/shm, since every line
// change and settings save is a file write, which a disk can stall.
struct BenchFolder {
    BenchFolder()
    {
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "ostrel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~BenchFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    BenchFolder(const BenchFolder &) = delete;
    BenchFolder &operator=(const BenchFolder &) = delete;
    std::string path;
};

// Each {section, key, value} through "ostrel config set"; the error text, or empty.
inline std::string configureOstrel(const std::string &ostrel, const std::string &file,
                                   const std::vector<std::vector<std::string>> &values, int ms)
{
    for (const auto &v : values) {
        std::vector<std::string> args{"--settings", file, "config", "set"};
        args.insert(args.end(), v.begin(), v.end());
        const e2e::RunResult r = e2e::run(ostrel, args, e2e::environmentWith({}), ms);
        if (r.exitCode != 0)
            return "ostrel config set " + v[1] + " failed: " + r.err;
    }
    return {};
}

// A link key of its own through "ostrel config set-key" (standard input): the authenticated
// link refuses the built-in one. The error text, or empty.
inline std::string setOstrelKey(const std::string &ostrel, const std::string &file, const std::string &key,
                                int ms)
{
    const e2e::RunResult r = e2e::run(
        "sh", {"-c", "printf '%s' \"$1\" | \"$0\" --settings \"$2\" config set-key", ostrel, key, file},
        e2e::environmentWith({}), ms);
    return r.exitCode == 0 ? std::string() : "ostrel config set-key failed: " + r.err;
}

// The station on stFile until it listens, then the operator on opFile until it connects, each a
// process of its own; the error text, or empty.
inline std::string startStationThenOperator(std::unique_ptr<e2e::Child> &station,
                                            std::unique_ptr<e2e::Child> &op, const std::string &stFile,
                                            const std::string &opFile, const std::vector<std::string> &env,
                                            const std::string &name)
{
    station = std::make_unique<e2e::Child>(kBenchOstrel, std::vector<std::string>{"--settings", stFile}, env);
    if (!station->waitErrLine(
            [](const std::string &l) { return l.find("listening on port") != std::string::npos; }, 0,
            kBenchStartMs))
        return name + ": the station did not listen: " + station->errText();
    op = std::make_unique<e2e::Child>(kBenchOstrel, std::vector<std::string>{"--settings", opFile}, env);
    if (!op->waitErrLine([](const std::string &l) { return l == "ostrel.status: Network connected"; }, 0,
                         kBenchStartMs))
        return name + ": the operator did not connect: " + op->errText();
    return {};
}
