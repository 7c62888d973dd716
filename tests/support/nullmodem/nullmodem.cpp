// Modem lines for pseudo-terminal pairs, for tests: preloaded (LD_PRELOAD) into the programs
// under test and loaded by the tests themselves, it answers the modem-line ioctls that a pty
// refuses with ENOTTY. The two ends of one pty are joined like a null-modem cable:
//
//     DSR = DCD = the other end's DTR        CTS = the other end's RTS        RI never
//
// Emulated on pty ends: TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC, TIOCMIWAIT and TIOCGICOUNT (its
// dsr, dcd and cts counters). Every other request, and every request on anything else, goes to
// the C library's ioctl. Calls made by raw system call, or inside the C library, are not seen.
//
// Environment, read at every call:
//   OSTREL_NULLMODEM_DIR    where the lines are kept; one folder per test keeps tests apart
//                           (default /tmp/ostrel-nullmodem-UID)
//   OSTREL_NULLMODEM_DEBUG  when set, each emulated request is logged on standard error
//
// A device that refuses its line changes, as a failing adapter does: while DIR/pty-N.refuse
// exists, every TIOCMSET, TIOCMBIS and TIOCMBIC on either end of pty N fails and changes
// nothing, with the errno the file holds as a decimal number (EIO when it holds none).
//
// The lines belong to the pty, not to a descriptor or a process: every process that holds an
// end sees the same lines, as with a real cable. They are kept in DIR/pty-N, one line of text:
//
//     ID  slave: DTR RTS DTR-changes RTS-changes  master: DTR RTS DTR-changes RTS-changes
//
// ID is the creation time of /dev/pts/N in nanoseconds. The kernel hands out pty numbers again,
// so a file with another ID was left by an earlier pty of that number and reads as all lines
// down. The kernel stamps that time to its clock tick (a few ms): a pty made again within the
// same tick is not told apart, which is one more reason for a folder per test. Writers hold
// flock(DIR/.lock) and swap the file in by rename, so a reader never sees half of one. Opening
// and closing an end raises or drops nothing.

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

using IoctlFn = int (*)(int, unsigned long, ...);

int realIoctl(int fd, unsigned long request, void *arg)
{
    static const IoctlFn next = reinterpret_cast<IoctlFn>(::dlsym(RTLD_NEXT, "ioctl"));
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    return next(fd, request, arg);
}

// Keeps errno as it was across the emulation's own calls (stat, open, read, ...).
class SavedErrno {
public:
    SavedErrno() : m_value(errno) {}
    ~SavedErrno() { errno = m_value; }
    void set(int value) { m_value = value; }
    SavedErrno(const SavedErrno &) = delete;
    SavedErrno &operator=(const SavedErrno &) = delete;

private:
    int m_value;
};

struct Line {
    int dtr = 0, rts = 0;
    unsigned long dtrChanges = 0, rtsChanges = 0;
};

// The lines of one pty: index 0 is the slave's, 1 the master's.
struct PtyLines {
    long long id = 0;
    Line end[2];
};

// One end of one pty.
struct End {
    unsigned number = 0;
    int side = 0;     // 0 slave, 1 master
    long long id = 0; // creation time of /dev/pts/N in ns; 0 when unknown (not checked)
};

const char *sideName(int side)
{
    return side == 0 ? "pts" : "ptm";
}

long long nanoseconds(const struct timespec &t)
{
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

long long slaveId(unsigned number)
{
    char path[64];
    std::snprintf(path, sizeof path, "/dev/pts/%u", number);
    struct stat st {};
    return ::stat(path, &st) == 0 ? nanoseconds(st.st_ctim) : 0;
}

// The pty end behind fd, if it is one: a slave by its device number, a master (a descriptor of
// /dev/ptmx) by the number the kernel gave it.
bool endOf(int fd, End &end)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned maj = major(st.st_rdev), min = minor(st.st_rdev);
    if (maj >= 136 && maj <= 143) {
        end.number = ((maj - 136) << 20) + min;
        end.side = 0;
        end.id = nanoseconds(st.st_ctim);
        return true;
    }
    if (maj == 5 && min == 2) {
        unsigned number = 0;
        if (realIoctl(fd, TIOCGPTN, &number) != 0)
            return false;
        end.number = number;
        end.side = 1;
        end.id = slaveId(number);
        return true;
    }
    return false;
}

bool stateDir(char *out, size_t size)
{
    const char *dir = std::getenv("OSTREL_NULLMODEM_DIR");
    const int n =
        dir && *dir ? std::snprintf(out, size, "%s", dir)
                    : std::snprintf(out, size, "/tmp/ostrel-nullmodem-%u", static_cast<unsigned>(::getuid()));
    return n > 0 && static_cast<size_t>(n) < size;
}

bool statePath(const char *dir, unsigned number, char *out, size_t size)
{
    const int n = std::snprintf(out, size, "%s/pty-%u", dir, number);
    return n > 0 && static_cast<size_t>(n) < size;
}

// The lines of the pty, all down when there is no file or it belongs to an earlier pty.
PtyLines readLines(const char *dir, const End &end)
{
    PtyLines lines;
    char path[PATH_MAX];
    if (!statePath(dir, end.number, path, sizeof path))
        return lines;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return lines;
    char text[256];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return lines;
    text[n] = '\0';
    PtyLines got;
    Line &s = got.end[0], &m = got.end[1];
    if (std::sscanf(text, "%lld %d %d %lu %lu %d %d %lu %lu", &got.id, &s.dtr, &s.rts, &s.dtrChanges,
                    &s.rtsChanges, &m.dtr, &m.rts, &m.dtrChanges, &m.rtsChanges) != 9)
        return lines;
    if (end.id != 0 && got.id != end.id)
        return lines;
    return got;
}

// Raises the lines in raise and drops those in drop (TIOCM_DTR, TIOCM_RTS) on this end.
bool changeLines(const End &end, int raise, int drop)
{
    char dir[PATH_MAX], lockPath[PATH_MAX + 8], path[PATH_MAX], temp[PATH_MAX + 32];
    if (!stateDir(dir, sizeof dir) || !statePath(dir, end.number, path, sizeof path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    ::mkdir(dir, 0700);
    std::snprintf(lockPath, sizeof lockPath, "%s/.lock", dir);
    std::snprintf(temp, sizeof temp, "%s.%d.%d", path, static_cast<int>(::getpid()),
                  static_cast<int>(::gettid()));
    const int lock = ::open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return false;
    int rc;
    while ((rc = ::flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
    }
    bool ok = false;
    if (rc == 0) {
        PtyLines lines = readLines(dir, end);
        lines.id = end.id;
        Line &line = lines.end[end.side];
        const int dtr = ((line.dtr || (raise & TIOCM_DTR)) && !(drop & TIOCM_DTR)) ? 1 : 0;
        const int rts = ((line.rts || (raise & TIOCM_RTS)) && !(drop & TIOCM_RTS)) ? 1 : 0;
        line.dtrChanges += dtr != line.dtr;
        line.rtsChanges += rts != line.rts;
        line.dtr = dtr;
        line.rts = rts;
        const Line &s = lines.end[0], &m = lines.end[1];
        char text[256];
        const int n =
            std::snprintf(text, sizeof text, "%lld %d %d %lu %lu %d %d %lu %lu\n", lines.id, s.dtr, s.rts,
                          s.dtrChanges, s.rtsChanges, m.dtr, m.rts, m.dtrChanges, m.rtsChanges);
        const int fd = ::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const bool written = ::write(fd, text, static_cast<size_t>(n)) == n;
            ok = ::close(fd) == 0 && written && ::rename(temp, path) == 0;
            if (!ok) {
                const int error = errno;
                ::unlink(temp);
                errno = error;
            }
        }
    }
    const int error = errno;
    ::close(lock);
    errno = error;
    return ok;
}

// The errno with which changes of this pty's lines are refused; 0 when they are not.
int refusal(const End &end)
{
    char dir[PATH_MAX], path[PATH_MAX + 32];
    if (!stateDir(dir, sizeof dir))
        return 0;
    const int n = std::snprintf(path, sizeof path, "%s/pty-%u.refuse", dir, end.number);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path)
        return 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[32];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    text[got > 0 ? got : 0] = '\0';
    const int error = std::atoi(text);
    return error > 0 ? error : EIO;
}

// This end's own lines, and the other end's crossed over; other receives the other end's line.
int modemBits(const char *dir, const End &end, Line *other = nullptr)
{
    const PtyLines lines = readLines(dir, end);
    const Line &own = lines.end[end.side], &far = lines.end[1 - end.side];
    if (other)
        *other = far;
    int bits = 0;
    if (own.dtr)
        bits |= TIOCM_DTR;
    if (own.rts)
        bits |= TIOCM_RTS;
    if (far.dtr)
        bits |= TIOCM_DSR | TIOCM_CAR;
    if (far.rts)
        bits |= TIOCM_CTS;
    return bits;
}

bool changed(const Line &before, const Line &now, unsigned long mask)
{
    return ((mask & (TIOCM_DSR | TIOCM_CAR)) && now.dtrChanges != before.dtrChanges) ||
           ((mask & TIOCM_CTS) && now.rtsChanges != before.rtsChanges);
}

// Sleeps until a watched input changes. Every write renames a file into the folder, which wakes
// the wait; the count of changes, not the level, is compared, so a pulse is never missed. A
// signal ends the wait with EINTR, as the kernel's does; it is not restarted.
bool waitForChange(const End &end, unsigned long mask)
{
    char dir[PATH_MAX];
    if (!stateDir(dir, sizeof dir)) {
        errno = ENAMETOOLONG;
        return false;
    }
    ::mkdir(dir, 0700);
    // Watching starts before the first read, so a change in between is not lost.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const bool watching = watch >= 0 && ::inotify_add_watch(watch, dir, IN_MOVED_TO) >= 0;
    Line before;
    modemBits(dir, end, &before);
    for (;;) {
        struct pollfd p {
            watch, POLLIN, 0
        };
        // Without a watch, look every millisecond; with one, now and then all the same.
        if (::poll(watching ? &p : nullptr, watching ? 1 : 0, watching ? 100 : 1) < 0 && errno == EINTR) {
            if (watch >= 0)
                ::close(watch);
            errno = EINTR;
            return false;
        }
        if (watching) {
            char events[4096];
            while (::read(watch, events, sizeof events) > 0) {
            }
        }
        Line now;
        modemBits(dir, end, &now);
        if (changed(before, now, mask)) {
            if (watch >= 0)
                ::close(watch);
            return true;
        }
    }
}

const char *requestName(unsigned long request)
{
    switch (request) {
    case TIOCMGET:
        return "TIOCMGET";
    case TIOCMSET:
        return "TIOCMSET";
    case TIOCMBIS:
        return "TIOCMBIS";
    case TIOCMBIC:
        return "TIOCMBIC";
    case TIOCMIWAIT:
        return "TIOCMIWAIT";
    case TIOCGICOUNT:
        return "TIOCGICOUNT";
    default:
        return nullptr;
    }
}

int emulate(int fd, unsigned long request, void *arg)
{
    End end;
    const int before = errno;
    if (!endOf(fd, end)) {
        errno = before;
        return realIoctl(fd, request, arg);
    }
    SavedErrno saved;
    if (request != TIOCMIWAIT && !arg) {
        saved.set(EFAULT);
        return -1;
    }
    char dir[PATH_MAX];
    int value = 0;
    bool ok = true;
    // What is done: nothing for a change the device refuses.
    unsigned long doing = request;
    const bool change = request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
    if (const int refused = change ? refusal(end) : 0) {
        value = *static_cast<const int *>(arg);
        errno = refused;
        ok = false;
        doing = 0;
    }
    switch (doing) {
    case TIOCMGET:
        ok = stateDir(dir, sizeof dir);
        if (ok)
            *static_cast<int *>(arg) = value = modemBits(dir, end);
        break;
    case TIOCMSET:
        value = *static_cast<const int *>(arg);
        ok = changeLines(end, value & (TIOCM_DTR | TIOCM_RTS), ~value & (TIOCM_DTR | TIOCM_RTS));
        break;
    case TIOCMBIS:
        value = *static_cast<const int *>(arg);
        ok = changeLines(end, value, 0);
        break;
    case TIOCMBIC:
        value = *static_cast<const int *>(arg);
        ok = changeLines(end, 0, value);
        break;
    case TIOCMIWAIT:
        value = static_cast<int>(reinterpret_cast<uintptr_t>(arg));
        ok = waitForChange(end, static_cast<unsigned long>(value));
        break;
    case TIOCGICOUNT: {
        ok = stateDir(dir, sizeof dir);
        if (!ok)
            break;
        Line other;
        modemBits(dir, end, &other);
        auto *counts = static_cast<serial_icounter_struct *>(arg);
        std::memset(counts, 0, sizeof *counts);
        counts->dsr = counts->dcd = static_cast<int>(other.dtrChanges);
        counts->cts = static_cast<int>(other.rtsChanges);
        break;
    }
    }
    if (!ok)
        saved.set(errno ? errno : EIO);
    if (std::getenv("OSTREL_NULLMODEM_DEBUG"))
        std::fprintf(stderr, "nullmodem[%d]: fd %d %s-%u %s 0x%x -> %s\n", static_cast<int>(::getpid()), fd,
                     sideName(end.side), end.number, requestName(request), static_cast<unsigned>(value),
                     ok ? "ok" : std::strerror(errno));
    return ok ? 0 : -1;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    if (!requestName(request))
        return realIoctl(fd, request, arg);
    return emulate(fd, request, arg);
}
