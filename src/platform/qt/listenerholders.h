#pragma once

#include <QString>

namespace platform {

// The processes listening on TCP port `port` of this computer, as "rigctld (pid 1234)", found
// through /proc (every process as root, one's own otherwise); empty when none can be named.
QString tcpListenerHolders(int port);

} // namespace platform
