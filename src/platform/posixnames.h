#pragma once

// Read before anything else in every file of the build (the compiler's -include): POSIX's
// link(2), which nothing here calls, is declared as posix_link, so that the link's namespace can
// be named link. Without this a file that sees both, through <unistd.h> or the headers that
// include it (gtest, <csignal>), would not compile.
#define link posix_link
#include <unistd.h>
#undef link
