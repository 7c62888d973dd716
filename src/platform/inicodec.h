#pragma once

#include <QString>

#include <vector>

// The settings file's text: INI sections of key = value lines, names matched without regard
// to case, values quoted and escaped where plain text would not read back the same.
namespace platform::ini {

struct Entry {
    QString key;
    QString value;
    // A comment or a line that could not be read, written back as it stands (the line in key);
    // no lookup ever finds it.
    bool verbatim = false;
    int line = 0; // where the parser read it, from 1; 0 when it was put since
};
struct Section {
    QString name;
    std::vector<Entry> entries;
};
using Sections = std::vector<Section>;

// A line that is not a section header, a key = value pair, a comment or blank.
struct Problem {
    int line = 0; // from 1
    QString why;
};

// Any text parses. A line that makes no sense is kept verbatim in the section it stands in
// and named in problems; a header without its "]" is such a line, so the keys after it stay
// in the section above.
Sections parse(const QString &text, std::vector<Problem> *problems = nullptr);
QString serialize(const Sections &sections);

const Entry *find(const Sections &sections, const QString &section, const QString &key);
// Creates or replaces the value; an existing section or key keeps its spelling.
void put(Sections &sections, const QString &section, const QString &key, const QString &value);

} // namespace platform::ini
