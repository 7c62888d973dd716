#pragma once

#include <netinet/in.h>

namespace testkit {

// 127.0.0.1:port, for bind and connect.
sockaddr_in loopbackAddress(int port);

// A TCP port on 127.0.0.1 that nobody listens on right now; 0 when none could be had.
int freePort();

} // namespace testkit
