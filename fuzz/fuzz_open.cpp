// Opening arbitrary text as a sealed text: any text under any pass phrase opens to something,
// and whatever it opens to seals and opens again to itself.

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
        const QString opened = crypto::OpenSealedText(sealed, passPhrase);
        // Opened text is whole UTF-16 (bytes that were no UTF-8 became replacement characters),
        // so the way back must lose nothing.
        if (crypto::OpenSealedText(crypto::SealText(opened, passPhrase), passPhrase) != opened) {
            std::fprintf(stderr, "opened text did not come back through sealing: %s\n",
                         qPrintable(opened.toUtf8().toHex()));
            std::abort();
        }
    } catch (const platform::RuntimeError &e) {
        // Only the cryptographic library itself may fail, never because of the text.
        std::fprintf(stderr, "OpenSealedText raised %s\n", qPrintable(e.report()));
        std::abort();
    }
    return 0;
}
