// Who holds a taken port is looked up on a worker thread, among this user's processes only: the
// event loop runs on meanwhile, and another user's process is never looked into.
#include "qtapp.h"
#include "support/eventloop.h"

#include "platform/qt/listenerholders.h"
#include "platform/qt/qtlineserver.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using platform::QtLineServer;

namespace {

using namespace std::chrono_literals;

// A child process listening on a port of 127.0.0.1 the system chose, as the user `uid` when
// given (the test runs as root then). Killed when the test lets go of it.
class ListeningChild {
public:
    explicit ListeningChild(std::optional<uid_t> uid = std::nullopt)
    {
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only calls safe after fork in a threaded process.
            if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0))
                ::_exit(126);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof a;
            uint16_t port = 0;
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                ::listen(fd, 1) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0)
                port = ntohs(a.sin_port);
            (void)!::write(report[1], &port, sizeof port);
            for (;;)
                ::pause();
        }
        ::close(report[1]);
        uint16_t port = 0;
        if (m_pid > 0 && ::read(report[0], &port, sizeof port) == sizeof port)
            m_port = port;
        ::close(report[0]);
    }
    ~ListeningChild()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ListeningChild(const ListeningChild &) = delete;
    ListeningChild &operator=(const ListeningChild &) = delete;

    pid_t pid() const { return m_pid; }
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// A line server that failed on a port this process holds, and what its look-ups told.
struct TakenPort : QtAppFirst {
    explicit TakenPort(QtLineServer::HolderLookup lookup = {})
        : server(std::make_unique<QtLineServer>(std::move(lookup)))
    {
        EXPECT_TRUE(holder.listen(QStringLiteral("127.0.0.1"), 0));
        server->setEvents(
            {{}, {}, {}, {}, [this](int port, const QString &name) { found.emplace_back(port, name); }});
        EXPECT_FALSE(server->listen(QStringLiteral("127.0.0.1"), holder.port()));
        EXPECT_TRUE(server->addressInUse());
    }

    QtLineServer holder;
    std::unique_ptr<QtLineServer> server;
    std::vector<std::pair<int, QString>> found;
};

} // namespace

TEST(HolderLookup, ALongLookUpLeavesTheEventLoopTicking)
{
    TakenPort taken([](int, const std::atomic<bool> &) {
        std::this_thread::sleep_for(500ms);
        return QStringLiteral("slow (pid 1)");
    });
    // A 10 ms timer on the loop: its longest gap is the loop's longest stall.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
        ++ticks;
    });
    timer.start(10);
    sinceTick.start();
    QElapsedTimer took;
    took.start();
    taken.server->findAddressHolder();
    EXPECT_TRUE(taken.found.empty()) << "told inside the call";
    ASSERT_TRUE(fakes::waitFor([&] { return !taken.found.empty(); }, 5000));
    EXPECT_GE(took.elapsed(), 500);
    EXPECT_EQ(taken.found.front(), std::make_pair(taken.holder.port(), QStringLiteral("slow (pid 1)")));
    EXPECT_GE(ticks, 20);
    EXPECT_LT(longestGap, 250) << "the loop stood still while the holder was looked up";
}

TEST(HolderLookup, AServerGoneOrAskingAnewIsNotToldTheOldAnswer)
{
    std::atomic<int> started{0}, cancelledSeen{0};
    const auto slow = [&](int, const std::atomic<bool> &cancelled) {
        ++started;
        for (int i = 0; i < 60 && !cancelled; ++i)
            std::this_thread::sleep_for(5ms);
        if (!cancelled)
            return QStringLiteral("finished");
        ++cancelledSeen;
        return QStringLiteral("cancelled");
    };
    {
        // Asked again while the first runs: only the second answers.
        TakenPort taken(slow);
        taken.server->findAddressHolder();
        taken.server->findAddressHolder();
        ASSERT_TRUE(fakes::waitFor([&] { return !taken.found.empty(); }));
        fakes::settle(400);
        ASSERT_EQ(taken.found.size(), 1u);
        EXPECT_EQ(taken.found.front(), std::make_pair(taken.holder.port(), QStringLiteral("finished")));
        EXPECT_EQ(cancelledSeen, 1);
    }
    // The server goes while its look-up runs: the worker is told to stop and nothing arrives.
    TakenPort taken(slow);
    taken.server->findAddressHolder();
    ASSERT_TRUE(fakes::waitFor([&] { return started == 3; }));
    taken.server.reset();
    ASSERT_TRUE(fakes::waitFor([&] { return cancelledSeen == 2; }));
    fakes::settle(100);
    EXPECT_TRUE(taken.found.empty());
}

TEST(HolderLookup, OnlyThisUsersProcessesAreNamed)
{
    ensureQtApp();
    ListeningChild mine;
    ASSERT_NE(mine.port(), 0);
    const QString named = platform::tcpListenerHolders(mine.port());
    EXPECT_TRUE(named.endsWith(QStringLiteral(" (pid %1)").arg(mine.pid()))) << named.toStdString();

    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process of another user";
    ListeningChild strangers(65534);
    ASSERT_NE(strangers.port(), 0) << "a process of user nobody could not listen";
    // Root could look into it, and does not: the walk stays among root's own processes.
    EXPECT_EQ(platform::tcpListenerHolders(strangers.port()).toStdString(), "");
}
