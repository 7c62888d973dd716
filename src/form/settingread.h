#pragma once

#include "form/settingkeys.h"

#include <QString>

#include <chrono>
#include <optional>

namespace platform {
class SettingsStore;
}

namespace form::settings {

// How a key that takes whole numbers reads a decimal: "config set" refuses it; the option menus
// take it as typed and round it, half to even, and start-up reads what they stored so.
enum class Decimals { Refused, Rounded };

// The number a key's text stands for when it reads as the key allows: whole unless the key is
// decimal, "." as the decimal point, within the key's range, or 0 where 0 switches it off.
std::optional<double> numberOf(const Key &key, const QString &text, Decimals decimals = Decimals::Refused);
// What the key allows, as a refusal or the log says it: "a whole number from 0 to 120000".
QString allowedNumbers(const Key &key);

// A number setting read once, as the program then uses it. A value that does not read or lies
// outside the range gives the key's fallback, and the log names FILE:LINE, the value found and
// the value used; the line stays as it stands until the user changes the setting. A missing key
// is written with its fallback, so that every key is there to edit after the first start.
double readNumber(platform::SettingsStore &store, const Key &key);
std::chrono::milliseconds readMs(platform::SettingsStore &store, const Key &key);

// Which of the key's two choices the text is: 0, 1, or none.
std::optional<int> choiceIndex(const Key &key, const QString &text);
// A choice read once, as numbers are: a value that is neither choice gives the fallback's, with
// the same log line. A key without a fallback gives none while it is missing or unreadable, and
// the start asks the user to choose.
std::optional<int> readChoice(platform::SettingsStore &store, const Key &key);
// An off/on switch read so: true for its second choice ("1").
bool readSwitch(platform::SettingsStore &store, const Key &key);

} // namespace form::settings
