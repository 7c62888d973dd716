#pragma once

#include <QString>

namespace form {
class frmQuenlar;
}

namespace app {

// The link key every copy of the program starts with until the user sets one.
inline constexpr char kDefaultLinkKey[] = "SwapThis";

// The pass phrase the stored secrets are sealed under until the user sets OSTREL_STORE_KEY.
inline constexpr char kDefaultStoreKey[] = "Z5 Lumber Gatehouse";

bool isDefaultLinkKey(const QString &key);

// While the link key is the built-in default, says so as a risk on the status line and in the
// log: at every start and on every connection, until the key is changed. The sealed-text link
// only: the authenticated link refuses to run with that key.
void warnIfDefaultLinkKey(form::frmQuenlar &form);

// While the store pass phrase is the built-in default, says so in the start log with how to set
// one: the sealed secrets in the settings file are then open to anyone who can read it.
void warnIfDefaultStoreKey(form::frmQuenlar &form);

// Says at start that the stored link key does not open under the store pass phrase.
void tellStoredKeyUnopened(form::frmQuenlar &form);

} // namespace app
