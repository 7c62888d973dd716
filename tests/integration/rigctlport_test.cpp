// The rig control server's port held by another program when the operator starts: the log names
// the holder and the setting to change, and the port is taken over once it is freed.
#include "ostrelprocess.h"
#include "qtapp.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// A socket listening on a port of 127.0.0.1 the system chose, as another rigctld would.
class PortHolder {
public:
    PortHolder()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            ::listen(m_fd, 1) == 0 && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &size) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~PortHolder() { release(); }
    PortHolder(const PortHolder &) = delete;
    PortHolder &operator=(const PortHolder &) = delete;

    int port() const { return m_port; }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace

TEST(RigctlPort, APortAnotherProgramHoldsIsNamedAndTakenOverOnceFreed)
{
    ensureQtApp();
    PortHolder holder;
    ASSERT_NE(holder.port(), 0);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("operator.conf"));
    const QByteArray port = QByteArray::number(holder.port());
    fakes::OstrelProcess::configure(file,
                                    {{"mode", "0"}, {"netmode", "0"}, {"rigctlport", port.constData()}});
    fakes::OstrelProcess op(file);

    const QString where = QStringLiteral("127.0.0.1:") + QString::fromLatin1(port);
    const int said = op.waitLine([&](const QString &l) {
        return l.startsWith(QStringLiteral("ostrel.rigctl: Hamlib rig control server cannot listen on ") +
                            where);
    });
    ASSERT_GE(said, 0) << op.log();
    const QString warning = op.lines()[said];
    // The holder is this test, which the program may see in /proc as its own user's process.
    EXPECT_TRUE(warning.contains(QStringLiteral("(pid %1)").arg(::getpid()))) << warning.toStdString();
    EXPECT_TRUE(warning.contains(QLatin1String("rigctlport"))) << warning.toStdString();

    holder.release();
    const int listening = op.waitLine(
        [&](const QString &l) {
            return l == QStringLiteral("ostrel.status: Hamlib rig control server listening on ") + where;
        },
        said, 15000);
    ASSERT_GE(listening, 0) << op.log();

    // A client of its own now gets in and is answered.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(holder.port()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::write(fd, "t\n", 2), 2);
    char answer[64] = {};
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Answered: the PTT state, or that the link is down; either is the server's own word.
    const ssize_t got = ::read(fd, answer, sizeof answer - 1);
    ::close(fd);
    ASSERT_GT(got, 0);
    EXPECT_EQ(answer[got - 1], '\n') << answer;
}
