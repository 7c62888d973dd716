// Opening arbitrary text as a sealed text: any text under any pass phrase opens to something.

#include "crypto/cipher.h"
#include "fuzzinput.h"
#include "platform/runtimeerror.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::FuzzInput input(data, size);
    const QString passPhrase = input.latin1(input.byte() % 33);
    const QString sealed = input.rest();
    try {
        crypto::OpenSealedText(sealed, passPhrase);
    } catch (const platform::RuntimeError &e) {
        // Only the cryptographic library itself may fail, never because of the text.
        std::fprintf(stderr, "OpenSealedText raised %s\n", qPrintable(e.report()));
        std::abort();
    }
    return 0;
}
