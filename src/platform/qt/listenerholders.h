#pragma once

#include <QString>

#include <atomic>

namespace platform {

// The processes of this user listening on TCP port `port` of this computer, as "rigctld (pid
// 1234)", found through /proc; empty when none can be named, or once `cancelled` is set. It may
// take seconds (a holder with many descriptors): not for the event loop.
QString tcpListenerHolders(int port, const std::atomic<bool> *cancelled = nullptr);

} // namespace platform
