#pragma once

#include <QString>

#include <vector>

// The settings file's text: INI sections of key = value lines, names matched without regard
// to case, values quoted and escaped where plain text would not read back the same.
namespace platform::ini {

struct Entry {
    QString key;
    QString value;
};
struct Section {
    QString name;
    std::vector<Entry> entries;
};
using Sections = std::vector<Section>;

// Any text parses; lines that make no sense are skipped.
Sections parse(const QString &text);
QString serialize(const Sections &sections);

const Entry *find(const Sections &sections, const QString &section, const QString &key);
// Creates or replaces the value; an existing section or key keeps its spelling.
void put(Sections &sections, const QString &section, const QString &key, const QString &value);

} // namespace platform::ini
