#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// A program started by a test: its output and error are read line by line as they come, and it
// is killed when the test lets go of it, whatever way the test ends.
class Child {
public:
    // Starts program (looked up on PATH when it has no slash) with args and the whole
    // environment env ("NAME=value"), standard input on /dev/null.
    Child(const std::string &program, const std::vector<std::string> &args,
          const std::vector<std::string> &env);
    ~Child();

    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return m_pid > 0; }
    const std::string &error() const { return m_error; }
    pid_t pid() const { return m_pid; }

    // Complete lines so far, without their line ends.
    const std::vector<std::string> &out() const { return m_out[0].lines; }
    const std::vector<std::string> &err() const { return m_out[1].lines; }
    // Standard error so far, for failure messages; with stamps, each line starts with the
    // seconds since the test program started when it was read.
    std::string errText(bool stamps = false) const;

    void signal(int sig) const;
    // Waits up to ms for the end; the exit code, or -1 when it was killed by a signal; nothing
    // when it still runs.
    std::optional<int> waitExit(int ms);
    bool exited() const { return m_reaped; }

    // Runs until done() holds or ms have passed, reading every live child's output meanwhile so
    // that no child ever blocks on a full pipe.
    static bool waitFor(const std::function<bool()> &done, int ms);
    using LineMatch = std::function<bool(const std::string &)>;
    // The same wait for a line of this child's standard error (or output) at index from or later
    // that matches; its index, or nothing.
    std::optional<size_t> waitErrLine(const LineMatch &match, size_t from, int ms);
    std::optional<size_t> waitOutLine(const LineMatch &match, size_t from, int ms);

private:
    struct Stream {
        int fd = -1;
        std::string partial;
        std::vector<std::string> lines;
        std::vector<double> readAt;
    };

    static void pumpAll(int ms);
    void readFrom(Stream &stream);
    bool reap(bool block);
    static std::optional<size_t> findLine(const std::vector<std::string> &lines, const LineMatch &match,
                                          size_t from);

    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
    std::string m_error;
    Stream m_out[2];
};

// What a program run to its end left: its exit code (-1 when it was killed or did not start)
// and what it wrote.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs program to its end, killing it after ms.
RunResult run(const std::string &program, const std::vector<std::string> &args,
              const std::vector<std::string> &env, int ms);

// The test's own environment with the given variables set ("NAME=value") and the named ones
// removed.
std::vector<std::string> environmentWith(const std::vector<std::string> &set,
                                         const std::vector<std::string> &remove = {});

} // namespace e2e
