#pragma once

// What the benchmarks that run whole ostrel processes share: a folder of their own and the
// settings written through the command line.
#include "e2e/child.h"

#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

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
