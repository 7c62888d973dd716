#pragma once

#include <QString>

#include <optional>

namespace app {

// The values a settings key may take when it has a menu prompt or a fixed set of choices, as
// the menus allow them: "config set" refuses anything else, so the next start never meets a
// value it cannot read. Names match without regard to case; other keys take any text.
// Returns why the value is refused, or nothing when it may be stored.
std::optional<QString> refusal(const QString &section, const QString &key, const QString &value);

// Whether some part of the program reads the key: the settings table, the audio windows' keys,
// and [ports] COM1 to COM16. Names match without regard to case.
bool isKnownKey(const QString &section, const QString &key);
// The known key nearest to the one given, as "[SECTION] KEY".
QString nearestKnownKey(const QString &section, const QString &key);

// Sealed text as the program writes it: Base64 (blanks and line breaks aside) of "Salted__",
// eight bytes of salt and the sealed body.
bool isSealedText(const QString &text);

} // namespace app
