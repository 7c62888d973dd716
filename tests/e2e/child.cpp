/*
 * Starts test programs with their standard output and error on non-blocking pipes and keeps every
 * live Child in one shared list, so that any wait reads the pipes of all children, not only the
 * one waited on. The constructor forks and execs, learning through a close-on-exec pipe whether
 * exec failed. waitFor loops in short slices through pumpAll, which polls every open pipe and
 * hands the readable ones to readFrom, where bytes become stamped lines. reap collects the exit
 * status once; the destructor leaves the list, kills and reaps a child still running, and closes
 * its pipes.
 */
#include "e2e/child.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// The test's own environment, which environmentWith copies from.
extern char **environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Every child whose output is still read: a wait on one reads them all.
std::vector<Child *> &liveChildren()
{
    // A function-local static is built on first use, so a Child made during other static
    // initialisation still finds the list.
    static std::vector<Child *> children;
    return children;
}

const Clock::time_point kProgramStart = Clock::now();

double secondsSinceStart()
{
    return std::chrono::duration<double>(Clock::now() - kProgramStart).count();
}

int msLeft(Clock::time_point deadline)
{
    // duration_cast truncates, so 2.7 ms left gives 2; a deadline already past gives 0, which
    // waitFor takes as its time-out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

Child::Child(const std::string &program, const std::vector<std::string> &args,
             const std::vector<std::string> &env)
{
    // -1 marks an end not opened, so the cleanup loop below closes only the ends pipe2 actually
    // made.
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // Close-on-exec, so no other child holds a write end open and every end of output is seen.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            if (fd >= 0)
                ::close(fd);
        return;
    }
    // argv[0] is the program as given; argv points into argStrings, which must outlive the exec in
    // the child.
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Copied so that data() yields the non-const char pointers execvpe takes.
    std::vector<std::string> envStrings = env;
    std::vector<char *> envp;
    for (std::string &e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // The child tells why exec failed through this pipe; a successful exec closes it.
    int execPipe[2] = {-1, -1};
    if (::pipe2(execPipe, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            ::close(fd);
        return;
    }
    // Taken before fork: if the test program dies between fork and prctl, getppid no longer
    // matches and the child exits instead of running on.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Dies with the test program, even when that is killed on a time-out.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        // dup2 clears close-on-exec on 0, 1 and 2, so those survive exec while the original pipe
        // ends are closed by it.
        const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(outPipe[1], 1) < 0 || ::dup2(errPipe[1], 2) < 0) {
            const int error = errno;
            [[maybe_unused]] const ssize_t n = ::write(execPipe[1], &error, sizeof error);
            ::_exit(127);
        }
        ::execvpe(program.c_str(), argv.data(), envp.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(execPipe[1], &error, sizeof error);
        ::_exit(127);
    }
    // Saved before the close calls can change errno; used only when fork failed. The parent's
    // write ends are closed next, since otherwise its reads would never see end of file.
    const int forkError = errno;
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::close(execPipe[1]);
    int execError = 0;
    if (pid > 0) {
        // Blocks until the child writes an errno or a successful exec closes the pipe, giving n ==
        // 0; any read short of a whole int counts as success.
        ssize_t n;
        do
            n = ::read(execPipe[0], &execError, sizeof execError);
        while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(sizeof execError))
            execError = 0;
    }
    ::close(execPipe[0]);
    // A failed start leaves m_pid at -1, so started() is false; a forked child whose exec failed
    // is waited for so it does not linger as a zombie.
    if (pid < 0 || execError != 0) {
        m_error = "cannot start " + program + ": " + std::strerror(pid < 0 ? forkError : execError);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return;
    }
    m_pid = pid;
    m_out[0].fd = outPipe[0];
    m_out[1].fd = errPipe[0];
    // Non-blocking, so readFrom can drain each pipe until it is empty without stopping the test.
    for (Stream &s : m_out)
        ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) | O_NONBLOCK);
    // Registered only once fully started; copying is deleted, so this pointer stays valid until
    // the destructor removes it.
    liveChildren().push_back(this);
}

Child::~Child()
{
    auto &live = liveChildren();
    // Removed first, so no later pumpAll reads from a Child being destroyed.
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        reap(true);
    }
    for (Stream &s : m_out)
        if (s.fd >= 0)
            ::close(s.fd);
}

std::string Child::errText(bool stamps) const
{
    // m_out[1] is standard error; lines and readAt grow together, one stamp per line, and a
    // trailing partial line is added without a line end.
    const Stream &s = m_out[1];
    std::string text;
    for (size_t i = 0; i < s.lines.size(); ++i) {
        if (stamps) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%8.3f ", s.readAt[i]);
            text += stamp;
        }
        text += s.lines[i] + '\n';
    }
    return text + s.partial;
}

void Child::signal(int sig) const
{
    // Once reaped, the pid may belong to another process, so nothing is sent.
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, sig);
}

bool Child::reap(bool block)
{
    // The status is stored on the first successful wait; a non-blocking waitpid returns 0 while
    // the child runs, leaving m_reaped false.
    if (m_reaped)
        return true;
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == m_pid) {
        m_reaped = true;
        m_status = status;
    }
    return m_reaped;
}

std::optional<int> Child::waitExit(int ms)
{
    if (m_pid <= 0)
        return std::nullopt;
    if (!waitFor([this] { return reap(false); }, ms))
        return std::nullopt;
    // What it wrote last is still in the pipes.
    for (Stream &s : m_out)
        readFrom(s);
    // -1 also covers death by the destructor's SIGKILL or any other signal.
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

void Child::readFrom(Stream &stream)
{
    if (stream.fd < 0)
        return;
    char buf[4096];
    for (;;) {
        // Loops until the pipe is empty (a non-EINTR error such as EAGAIN) or at end of file.
        const ssize_t n = ::read(stream.fd, buf, sizeof buf);
        if (n > 0) {
            stream.partial.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) { // the program closed it: the last line may lack its line end
            ::close(stream.fd);
            stream.fd = -1;
        }
        break;
    }
    // Every line split in one call gets the same stamp: when it was read, not when it was written.
    const double now = secondsSinceStart();
    size_t start = 0;
    // For example partial "ab\ncd" yields the line "ab", start ends at 3, and "cd" stays partial.
    for (size_t nl; (nl = stream.partial.find('\n', start)) != std::string::npos; start = nl + 1) {
        stream.lines.push_back(stream.partial.substr(start, nl - start));
        stream.readAt.push_back(now);
    }
    stream.partial.erase(0, start);
    if (stream.fd < 0 && !stream.partial.empty()) {
        stream.lines.push_back(stream.partial);
        stream.readAt.push_back(now);
        stream.partial.clear();
    }
}

void Child::pumpAll(int ms)
{
    std::vector<pollfd> fds;
    std::vector<std::pair<Child *, Stream *>> owners;
    for (Child *c : liveChildren())
        for (Stream &s : c->m_out)
            if (s.fd >= 0) {
                fds.push_back({s.fd, POLLIN, 0});
                owners.emplace_back(c, &s);
            }
    // With no pipe open the slice is still spent, so the caller's loop keeps its pace.
    if (fds.empty()) {
        ::usleep(static_cast<useconds_t>(ms) * 1000);
        return;
    }
    // A time-out or an interrupted poll reads nothing; the next slice tries again.
    if (::poll(fds.data(), fds.size(), ms) <= 0)
        return;
    for (size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents != 0)
            owners[i].first->readFrom(*owners[i].second);
}

bool Child::waitFor(const std::function<bool()> &done, int ms)
{
    // With ms of 0 or less, done() is checked once and false returned.
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (done())
            return true;
        const int left = msLeft(deadline);
        if (left == 0)
            return false;
        // Short slices: a process end or a line state is checked by the caller, not by poll.
        pumpAll(std::min(left, 10));
    }
}

std::optional<size_t> Child::findLine(const std::vector<std::string> &lines, const LineMatch &match,
                                      size_t from)
{
    // A from at or beyond the end finds nothing.
    for (size_t i = from; i < lines.size(); ++i)
        if (match(lines[i]))
            return i;
    return std::nullopt;
}

std::optional<size_t> Child::waitErrLine(const LineMatch &match, size_t from, int ms)
{
    std::optional<size_t> found;
    // found is set inside the condition so the index outlives the wait; on time-out it holds the
    // last empty result.
    waitFor([&] { return (found = findLine(err(), match, from)).has_value(); }, ms);
    return found;
}

std::optional<size_t> Child::waitOutLine(const LineMatch &match, size_t from, int ms)
{
    std::optional<size_t> found;
    waitFor([&] { return (found = findLine(out(), match, from)).has_value(); }, ms);
    return found;
}

RunResult run(const std::string &program, const std::vector<std::string> &args,
              const std::vector<std::string> &env, int ms)
{
    // If waitExit times out, the Child's destructor kills and reaps the program on return.
    Child child(program, args, env);
    RunResult result;
    if (!child.started()) {
        result.err = child.error();
        return result;
    }
    const std::optional<int> code = child.waitExit(ms);
    for (const std::string &line : child.out())
        result.out += line + '\n';
    result.err = child.errText();
    if (!code)
        result.err += "\n(killed: still running after " + std::to_string(ms) + " ms)";
    // -1 stands for a signal death, a time-out and a failed start alike.
    result.exitCode = code.value_or(-1);
    return result;
}

std::vector<std::string> environmentWith(const std::vector<std::string> &set,
                                         const std::vector<std::string> &remove)
{
    // An entry without '=' takes the whole entry as its name.
    auto nameOf = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = nameOf(entry);
        // An inherited variable named in set is dropped here so that set's entry, appended below
        // in its given order, is the only one.
        const bool dropped =
            std::find(remove.begin(), remove.end(), name) != remove.end() ||
            std::any_of(set.begin(), set.end(), [&](const std::string &s) { return nameOf(s) == name; });
        if (!dropped)
            env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

} // namespace e2e
