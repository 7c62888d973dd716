#include "link/cipher.h"

#include "platform/runtimeerror.h"

// Placeholder until the cipher lands.
namespace link {
QString SealText(const QString &, const QString &) { throw platform::RuntimeError(5, "not yet"); }
QString OpenSealedText(const QString &, const QString &) { throw platform::RuntimeError(5, "not yet"); }
}  // namespace link
