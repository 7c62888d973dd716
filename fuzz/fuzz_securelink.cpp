// Arbitrary bytes at a secure server: as a newcomer's, or after a finished handshake as the
// client's records (securelinkbody.h).

#include "securelinkbody.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString fault = fuzz::secureLinkArrival(data, size);
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "securelink: %s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}
