#pragma once

#include <QString>

namespace form {
class frmQuenlar;
}

namespace app {

// The link key every copy of the program starts with until the user sets one.
inline constexpr char kDefaultLinkKey[] = "SwapThis";

bool isDefaultLinkKey(const QString &key);

// While the link key is the built-in default, says so as a risk on the status line and in the
// log: at every start and on every connection, until the key is changed.
void warnIfDefaultLinkKey(form::frmQuenlar &form);

} // namespace app
