// The settings file reader on any text: what it writes back must read back to the same text.

#include "platform/settingsstore.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using platform::SettingsStore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString once = platform::ini::serialize(platform::ini::parse(text));
    const QString twice = platform::ini::serialize(platform::ini::parse(once));
    if (once != twice) {
        std::fprintf(stderr, "written once:\n%s\nwritten again:\n%s\n", qPrintable(once), qPrintable(twice));
        std::abort();
    }
    return 0;
}
