#pragma once

#include <QString>

#include <optional>

namespace app {

// From this length on a key of random characters, or a phrase of several words, is strong.
inline constexpr int kStrongLinkKeyLength = 16;

// A random link key for the user to copy to the other end: 140 bits in seven groups of four
// lowercase letters and digits, none of them easily misread (no 0, 1, l or o): "k7mq-3xhp-...".
QString generateLinkKey();

// Why a typed key is too weak for the authenticated link, where one recorded handshake lets a
// guesser try keys offline; nothing when it will do. The sealed-text link still takes such keys:
// its peers may already use them.
std::optional<QString> weakLinkKey(const QString &key);

} // namespace app
