#include "platform/qt/processsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

int g_terminateFds[2] = {-1, -1};

void onTerminateSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_terminateFds[0], &c, 1);
}

void onWakeSignal(int) {}

} // namespace

int wakeSignal()
{
    return SIGUSR2;
}

void installWakeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = onWakeSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(wakeSignal(), &sa, nullptr);
    });
}

void installSignalHandlers(QObject *context, std::function<void()> onTerminate)
{
    installWakeSignal();
    // Only a write to a socket is safe in a handler: the event loop reads it and acts. A started
    // program must not inherit it: one byte from it would end this one.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_terminateFds) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_terminateFds[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onTerminate = std::move(onTerminate)] {
        char c;
        [[maybe_unused]] const auto n = ::read(g_terminateFds[1], &c, 1);
        onTerminate();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerminateSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

} // namespace platform
