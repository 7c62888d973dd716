#pragma once

#include "form/linkview.h"

#include <QString>

namespace securelink {

// Whether sealed text opened to something this program sends: one of the link's messages, or
// printable text such as CAT text. Sealed under another link key it opens to random bytes,
// which are neither. A character cut off at the very end (an arrival split in the middle of
// it) does not count against the text.
bool isReadable(const QString &opened);

// Tells on the status line and the log that the other end's messages cannot be read here.
void tellUnreadable(const form::LinkView &form);

} // namespace securelink
