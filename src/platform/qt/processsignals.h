#pragma once

#include <QObject>

#include <functional>

namespace platform {

// Every signal the process handles, in one place:
// - SIGTERM and SIGINT run onTerminate on the event loop, in context's thread;
// - SIGUSR2 wakes a DSR watch thread from its wait in the kernel and does nothing else.
void installSignalHandlers(QObject *context, std::function<void()> onTerminate);

// The DSR watch's wake signal, with a handler that does nothing and no SA_RESTART, so that it
// ends a wait with EINTR. The watch installs it where no program did (the tests); once is enough.
int wakeSignal();
void installWakeSignal();

} // namespace platform
