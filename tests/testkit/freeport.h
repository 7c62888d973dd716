#pragma once

namespace testkit {

// A TCP port on 127.0.0.1 that nobody listens on right now; 0 when none could be had.
int freePort();

} // namespace testkit
