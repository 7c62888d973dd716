// The PTT path as a user meets it, for both link formats side by side: two real ostrel pairs
// over 127.0.0.1 (one on the seed format, one on the authenticated link), their FS ports on
// pseudo-terminals with modem lines, from the footswitch's DSR edge at the operator to the PTT
// line at the station, debounce 0. In the same rounds, beside them: the loopback TCP round trip
// between two processes, and a local rigctld keying DTR on a pseudo-terminal for "T 1".
// In process: the authenticated link's handshake, its key derivation, and one message through
// TLS framed only against sealed inside as well.
#include "benchloop.h"
#include "benchmain.h"
#include "benchprocesses.h"

#include "crypto/cipher.h"
#include "crypto/securelink/linkpsk.h"
#include "link/framing.h"
#include "platform/qt/qtsocket.h"
#include "platform/securelink/tlssession.h"

#include "e2e/child.h"
#include "e2e/nullmodem.h"
#include "testkit/freeport.h"
#include "testkit/pty.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using e2e::Child;
using e2e::NullModem;
using testkit::Pty;
using Clock = BenchClock;

const std::string &kOstrel = kBenchOstrel;
constexpr int kStartMs = kBenchStartMs;
constexpr int kWaitMs = kBenchWaitMs;

std::string configure(const std::string &file, const std::vector<std::vector<std::string>> &values)
{
    return configureOstrel(kOstrel, file, values, kWaitMs);
}

// One operator and station pair on a format of their own.
struct Pair {
    Pty opFs, stFs;
    std::unique_ptr<Child> station, op;
    std::string failure;

    // Ended as a service manager would: a killed process leaves its port's lock file behind.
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
        const std::string port = std::to_string(testkit::freePort());
        auto values = [&](bool isOperator, const Pty &fs) {
            std::vector<std::vector<std::string>> v{{"settings", "autoconnect", "1"},
                                                    {"settings", "TCP Port", port},
                                                    {"settings", "FSEnabled", "1"},
                                                    {"settings", "com port", "1"},
                                                    {"settings", "VFOEnabled", "0"},
                                                    {"settings", "debouncetime", "0"},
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
        failure = configure(stFile, values(false, stFs));
        if (failure.empty())
            failure = configure(opFile, values(true, opFs));
        for (const std::string &file : {stFile, opFile})
            if (failure.empty() && secure)
                failure = setOstrelKey(kOstrel, file, "bench shared link key 7kq3", kWaitMs);
        if (!failure.empty())
            return;
        failure = startStationThenOperator(station, op, stFile, opFile, env, name);
    }

    bool keyed() const { return (NullModem::instance().lines(stFs.master()) & TIOCM_DSR) != 0; }

    // One press: DSR edge to the station's line; the release is waited for, untimed. -1 on failure.
    double press()
    {
        const auto t = Clock::now();
        NullModem::instance().setDtr(opFs.master(), true);
        if (!spinUntil([&] { return keyed(); }, kWaitMs))
            return -1;
        const double ms = msSince(t);
        NullModem::instance().setDtr(opFs.master(), false);
        if (!spinUntil([&] { return !keyed(); }, kWaitMs))
            return -1;
        return ms;
    }
};

// A process that echoes every byte on a loopback connection: the round trip a link message
// cannot beat.
class EchoPeer {
public:
    EchoPeer()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = testkit::loopbackAddress(0);
        socklen_t length = sizeof a;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &length) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::accept(listener, nullptr, nullptr);
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            char c;
            while (::recv(fd, &c, 1, 0) == 1 && ::send(fd, &c, 1, MSG_NOSIGNAL) == 1) {
            }
            ::_exit(0);
        }
        ::close(listener);
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~EchoPeer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool ok() const { return m_fd >= 0; }
    double roundTrip()
    {
        char c = 'x';
        const auto t = Clock::now();
        if (::send(m_fd, &c, 1, 0) != 1 || ::recv(m_fd, &c, 1, 0) != 1)
            return -1;
        return msSince(t);
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
};

// The line work alone, in a process of its own: it sleeps until DSR of one pseudo-terminal
// changes and then sets DTR of another, as the operator reads its footswitch and the station
// keys its radio, with no link between. With emulated modem lines each edge is a file written
// and watched, so this is the floor that both ends' lines put under every path here.
class LineRelay {
public:
    LineRelay()
    {
        if (!m_in.ok() || !m_out.ok())
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            const int in = ::open(m_in.slavePath().c_str(), O_RDWR | O_NOCTTY);
            const int out = ::open(m_out.slavePath().c_str(), O_RDWR | O_NOCTTY);
            NullModem &lines = NullModem::instance();
            if (in < 0 || out < 0)
                ::_exit(1);
            for (;;) {
                lines.setDtr(out, (lines.lines(in) & TIOCM_DSR) != 0);
                if (!lines.waitChange(in, TIOCM_DSR) && errno != EINTR) {
                    std::perror("line relay");
                    ::_exit(1);
                }
            }
        }
        Child::waitFor([] { return false; }, 300); // waiting before the first edge
    }
    ~LineRelay()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool ok() const { return m_pid > 0; }

    // One edge through it; -1 on failure.
    double press()
    {
        NullModem &lines = NullModem::instance();
        auto up = [&] { return (lines.lines(m_out.master()) & TIOCM_DSR) != 0; };
        const auto t = Clock::now();
        lines.setDtr(m_in.master(), true);
        if (!spinUntil(up, kWaitMs))
            return -1;
        const double ms = msSince(t);
        // Back in its wait first: a wait sees only the changes after it began.
        Child::waitFor([] { return false; }, 20);
        lines.setDtr(m_in.master(), false);
        return spinUntil([&] { return !up(); }, kWaitMs) ? ms : -1;
    }

private:
    Pty m_in, m_out;
    pid_t m_pid = -1;
};

// rigctld with the dummy rig, keying DTR of a pseudo-terminal for "T 1"; its client on a socket.
class Rigctld {
public:
    Rigctld(const std::vector<std::string> &env)
    {
        if (!m_ptt.ok())
            return;
        m_port = testkit::freePort();
        m_process = std::make_unique<Child>("rigctld",
                                            std::vector<std::string>{"-m", "1", "-T", "127.0.0.1", "-t",
                                                                     std::to_string(m_port), "-p",
                                                                     m_ptt.slavePath(), "-P", "DTR"},
                                            env);
        if (!m_process->started())
            return;
        const sockaddr_in a = testkit::loopbackAddress(m_port);
        const auto deadline = Clock::now() + std::chrono::milliseconds(kStartMs);
        while (Clock::now() < deadline) {
            m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0)
                break;
            ::close(m_fd);
            m_fd = -1;
            Child::waitFor([] { return false; }, 50);
        }
        const int one = 1;
        if (m_fd >= 0)
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Rigctld()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_process)
            m_process->signal(SIGKILL);
    }
    bool ok() const { return m_fd >= 0; }
    bool keyed() const { return (NullModem::instance().lines(m_ptt.master()) & TIOCM_DSR) != 0; }

    // "T 1" sent to the line up; -1 on failure.
    double key()
    {
        const auto t = Clock::now();
        if (!command("T 1\n") || !spinUntil([&] { return keyed(); }, kWaitMs))
            return -1;
        const double ms = msSince(t);
        if (!answer() || !command("T 0\n") || !answer() || !spinUntil([&] { return !keyed(); }, kWaitMs))
            return -1;
        return ms;
    }

private:
    bool command(const std::string &line) { return ::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) > 0; }
    // Reads up to the "RPRT n" line.
    bool answer()
    {
        std::string got;
        char buffer[256];
        while (got.find("RPRT") == std::string::npos || got.back() != '\n') {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got.find("RPRT 0") != std::string::npos;
    }

    Pty m_ptt;
    int m_port = 0;
    int m_fd = -1;
    std::unique_ptr<Child> m_process;
};

void BM_PttPathTwoProcesses(benchmark::State &state)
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
    EchoPeer echo;
    Pair seed(dir.path, "seed", false, env);
    Pair secure(dir.path, "secure", true, env);
    Rigctld rigctld(env);
    LineRelay relay;
    for (const Pair *pair : {&seed, &secure})
        if (!pair->failure.empty()) {
            state.SkipWithError(pair->failure.c_str());
            return;
        }
    if (!echo.ok()) {
        state.SkipWithError("no loopback echo peer");
        return;
    }

    std::vector<double> seedMs, secureMs, tripMs, rigMs, overTrip, floorMs, overFloorAndTrip;
    for (auto _ : state) {
        // Presses come seconds apart in use: each pair has its texts sealed again by then.
        Child::waitFor([] { return false; }, 150);
        const double trip = echo.roundTrip();
        const double s = secure.press();
        const double p = seed.press();
        const double r = rigctld.ok() ? rigctld.key() : 0;
        const double f = relay.ok() ? relay.press() : 0;
        if (trip < 0 || s < 0 || p < 0 || r < 0 || f < 0) {
            const std::string which = trip < 0 ? "the echo"
                                      : s < 0  ? "the authenticated pair"
                                      : p < 0  ? "the seed pair"
                                      : r < 0  ? "rigctld"
                                               : "the line relay";
            state.SkipWithError(("a press did not reach the line: " + which).c_str());
            return;
        }
        state.SetIterationTime(s / 1000.0);
        tripMs.push_back(trip);
        secureMs.push_back(s);
        seedMs.push_back(p);
        overTrip.push_back(s - trip);
        floorMs.push_back(f);
        overFloorAndTrip.push_back(s - f - trip);
        if (rigctld.ok())
            rigMs.push_back(r);
    }
    state.counters["secure_median_ms"] = median(secureMs);
    state.counters["seed_median_ms"] = median(seedMs);
    state.counters["round_trip_median_ms"] = median(tripMs);
    state.counters["secure_over_round_trip_ms"] = median(overTrip);
    state.counters["rigctld_median_ms"] = rigMs.empty() ? -1 : median(rigMs);
    state.counters["line_floor_median_ms"] = relay.ok() ? median(floorMs) : -1;
    state.counters["secure_over_floor_and_trip_ms"] = relay.ok() ? median(overFloorAndTrip) : -1;
}

const QByteArray kIdentity = securelink::kLinkPskIdentity;

void BM_LinkKeyDerivation(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            securelink::linkPresharedKey(QStringLiteral("a long random link key, 24 chars")));
}

// TCP connect and the whole TLS 1.3 handshake over loopback, until the client's connect event.
void BM_Handshake(benchmark::State &state)
{
    const QByteArray psk = securelink::linkPresharedKey(QStringLiteral("bench key"));
    platform::QtSocket server{QHostAddress::LocalHost};
    server.setPresharedKey(psk);
    platform::Socket::Events serverEvents;
    serverEvents.connectionRequest = [&](int32_t id) {
        server.Close();
        server.Accept(id);
    };
    server.setEvents(serverEvents);
    server.Listen();
    std::vector<double> times;
    for (auto _ : state) {
        platform::QtSocket client{QHostAddress::LocalHost};
        client.setPresharedKey(psk);
        bool up = false;
        platform::Socket::Events clientEvents;
        clientEvents.connect = [&] { up = true; };
        client.setEvents(clientEvents);
        QElapsedTimer t;
        t.start();
        client.Connect(QStringLiteral("127.0.0.1"), server.LocalPort());
        if (!pumpUntil([&] { return up; })) {
            state.SkipWithError("the handshake did not finish");
            return;
        }
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        times.push_back(ms);
        client.Close();
    }
    state.counters["median_ms"] = median(times);
}

// One message from one end's plaintext to the other's, both TLS sessions in memory: framed as the
// authenticated link sends it, and sealed inside as well, for the choice between them.
void BM_MessageInsideTls(benchmark::State &state)
{
    const QByteArray psk = securelink::linkPresharedKey(QStringLiteral("bench key"));
    securelink::TlsSession client(securelink::TlsSession::Role::Client, psk, kIdentity);
    securelink::TlsSession server(securelink::TlsSession::Role::Server, psk, kIdentity);
    QByteArray toServer = client.feed({});
    for (int i = 0; i < 8 && !toServer.isEmpty(); ++i)
        toServer = client.feed(server.feed(toServer));
    if (client.state() != securelink::TlsSession::State::Established) {
        state.SkipWithError("no handshake in memory");
        return;
    }
    server.feed(toServer);
    auto across = [&](const QString &text) {
        server.feed(client.write(link::frame(text).toLatin1()));
        return QString::fromLatin1(server.takePlaintext());
    };
    std::vector<double> plain, sealed;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(across(QStringLiteral("PTTON")));
        plain.push_back(static_cast<double>(t.nsecsElapsed()) / 1e3);
        t.restart();
        const QString got = across(crypto::SealText(QStringLiteral("PTTON"), QStringLiteral("bench key")));
        benchmark::DoNotOptimize(
            crypto::OpenSealedText(got.mid(link::kFrameHeader), QStringLiteral("bench key")));
        sealed.push_back(static_cast<double>(t.nsecsElapsed()) / 1e3);
    }
    state.counters["plain_us"] = median(plain);
    state.counters["sealed_us"] = median(sealed);
}

} // namespace

BENCHMARK(BM_LinkKeyDerivation)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Handshake)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageInsideTls)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PttPathTwoProcesses)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
