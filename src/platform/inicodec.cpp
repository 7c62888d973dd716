#include "platform/inicodec.h"

#include <QHash>
#include <QStringView>

namespace platform::ini {

namespace {

QString fold(QStringView name)
{
    return name.toString().toCaseFolded();
}

bool isHighSurrogateAt(QStringView s, qsizetype i)
{
    return i >= 0 && i < s.size() && s[i].isHighSurrogate();
}

bool isLowSurrogateAt(QStringView s, qsizetype i)
{
    return i >= 0 && i < s.size() && s[i].isLowSurrogate();
}

// Characters a text editor would not show as one plain line, or UTF-8 cannot carry alone;
// a byte order mark at the start of the file would be dropped.
bool needsEscape(QStringView s, qsizetype i)
{
    const char16_t c = s[i].unicode();
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || c == 0xfeff)
        return true;
    if (s[i].isHighSurrogate())
        return !isLowSurrogateAt(s, i + 1);
    if (s[i].isLowSurrogate())
        return !isHighSurrogateAt(s, i - 1);
    return false;
}

bool hasEscapes(QStringView s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (needsEscape(s, i))
            return true;
    }
    return false;
}

// Text that would not read back the same when written bare: blanks at either end are
// trimmed, a leading quote starts a quoted string, control characters break the line.
bool needsQuotes(QStringView s)
{
    if (s.isEmpty())
        return false;
    return s.front().isSpace() || s.back().isSpace() || s.front() == u'"' || hasEscapes(s);
}

QString quoted(QStringView s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        switch (c.unicode()) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (needsEscape(s, i))
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Reads the quoted string at the start of s (s[0] is the quote). Returns the length taken,
// closing quote included, or -1 when the string does not end on this line.
qsizetype readQuoted(QStringView s, QString &out)
{
    out.clear();
    for (qsizetype i = 1; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'"')
            return i + 1;
        if (c != u'\\' || i + 1 >= s.size()) {
            out += c;
            continue;
        }
        const QChar e = s[++i];
        switch (e.unicode()) {
        case u'n':
            out += u'\n';
            break;
        case u'r':
            out += u'\r';
            break;
        case u't':
            out += u'\t';
            break;
        case u'"':
        case u'\\':
            out += e;
            break;
        case u'u': {
            int code = 0;
            bool ok = i + 4 < s.size();
            for (qsizetype k = 1; ok && k <= 4; ++k) {
                const int h = hexValue(s[i + k]);
                ok = h >= 0;
                code = code * 16 + h;
            }
            if (ok) {
                out += QChar(char16_t(code));
                i += 4;
            } else {
                out += u'\\';
                out += e;
            }
            break;
        }
        default:
            // Not one of ours: keep what a person typed.
            out += u'\\';
            out += e;
        }
    }
    return -1;
}

// A name or value field: quoted when it starts with a quote that closes right before
// terminator (or at the end when terminator is null), else the bare text.
struct Field {
    QString text;
    qsizetype length = 0; // characters taken from the line, terminator excluded
};

bool readQuotedField(QStringView s, QChar terminator, Field &field)
{
    if (s.isEmpty() || s.front() != u'"')
        return false;
    QString text;
    const qsizetype n = readQuoted(s, text);
    if (n < 0)
        return false;
    qsizetype j = n;
    while (j < s.size() && s[j].isSpace())
        ++j;
    const bool ends = terminator.isNull() ? j == s.size() : (j < s.size() && s[j] == terminator);
    if (!ends)
        return false;
    field.text = text;
    field.length = j;
    return true;
}

// A key that the parser would take for a header, a comment, a quoted key or a shorter key.
bool keyNeedsQuotes(const QString &key)
{
    return key.isEmpty() || key.front() == u'[' || key.front() == u';' || key.front() == u'#' ||
           key.contains(u'=') || needsQuotes(key);
}

bool sectionNeedsQuotes(const QString &name)
{
    return name.contains(u']') || needsQuotes(name);
}

void writeEntries(const Section &section, QString &out)
{
    for (const auto &e : section.entries) {
        if (e.verbatim) {
            // First in the file, its own U+FEFF would be read as the byte order mark and dropped.
            if (out.isEmpty() && e.key.startsWith(QChar(0xfeff)))
                out += QChar(0xfeff);
            out += e.key;
            out += u'\n';
            continue;
        }
        out += keyNeedsQuotes(e.key) ? quoted(e.key) : e.key;
        out += u'=';
        out += needsQuotes(e.value) ? quoted(e.value) : e.value;
        out += u'\n';
    }
}

// A line shown in a report: long ones cut, control characters visible.
QString shown(QStringView line)
{
    constexpr qsizetype kShown = 60;
    QString out;
    for (qsizetype i = 0; i < line.size() && i < kShown; ++i)
        out += line[i].isPrint() ? line[i] : QChar(u'?');
    if (line.size() > kShown)
        out += QStringLiteral("...");
    return out;
}

// Builds the sections of one text, merging repeated sections and keys as it goes.
class Parser {
public:
    explicit Parser(std::vector<Problem> *problems) : m_problems(problems) {}

    void line(QStringView raw)
    {
        ++m_line;
        const QStringView t = raw.trimmed();
        if (t.isEmpty())
            return;
        if (t.front() == u';' || t.front() == u'#')
            keep(raw, QString());
        else if (t.front() == u'[')
            header(raw, t.mid(1).trimmed());
        else
            entry(raw, t);
    }

    std::vector<Section> take() { return std::move(m_sections); }

private:
    void header(QStringView raw, QStringView rest)
    {
        Field f;
        QString name;
        if (readQuotedField(rest, u']', f)) {
            name = f.text;
        } else {
            const qsizetype close = rest.indexOf(u']');
            if (close < 0) {
                // Taking it for a header would move every key after it out of its section.
                const QString in = m_current < 0
                                       ? QStringLiteral("no section")
                                       : QStringLiteral("[%1]").arg(m_sections[size_t(m_current)].name);
                keep(raw, QStringLiteral("section header without \"]\": %1 (kept as it is; the keys "
                                         "after it stay in %2)")
                              .arg(shown(raw.trimmed()), in));
                return;
            }
            name = rest.left(close).trimmed().toString();
        }
        m_current = sectionIndex(name);
    }

    void entry(QStringView raw, QStringView t)
    {
        QString key;
        QStringView valueText;
        Field f;
        if (readQuotedField(t, u'=', f)) {
            key = f.text;
            valueText = t.mid(f.length + 1).trimmed();
        } else {
            const qsizetype eq = t.indexOf(u'=');
            if (eq >= 0)
                key = t.left(eq).trimmed().toString();
            if (key.isEmpty()) {
                keep(raw, QStringLiteral("not a section header, key=value, comment or blank: %1 (kept "
                                         "as it is)")
                              .arg(shown(t)));
                return;
            }
            valueText = t.mid(eq + 1).trimmed();
        }
        Field v;
        QString value = readQuotedField(valueText, QChar(), v) ? v.text : valueText.toString();

        auto &section = current();
        auto &keys = m_keys[size_t(m_current)];
        const QString folded = fold(key);
        const auto it = keys.constFind(folded);
        if (it != keys.constEnd()) {
            // The last of repeated keys is the one read, so its line is the one to name.
            section.entries[*it].value = std::move(value);
            section.entries[*it].line = m_line;
        } else {
            keys.insert(folded, section.entries.size());
            section.entries.push_back({std::move(key), std::move(value), false, m_line});
        }
    }

    // Keeps the line where it stands; why is empty for a comment.
    void keep(QStringView raw, const QString &why)
    {
        // Every carriage return at its end goes: one written back before "\n" would read as a CRLF
        // line end next time, and the file would change at every save.
        QStringView line = raw;
        while (line.endsWith(u'\r'))
            line.chop(1);
        current().entries.push_back({line.toString(), QString(), true});
        if (!why.isEmpty() && m_problems)
            m_problems->push_back({m_line, why});
    }

    Section &current()
    {
        if (m_current < 0)
            m_current = sectionIndex(QString());
        return m_sections[size_t(m_current)];
    }

    qsizetype sectionIndex(const QString &name)
    {
        const QString folded = fold(name);
        const auto it = m_sectionIndex.constFind(folded);
        if (it != m_sectionIndex.constEnd())
            return *it;
        const qsizetype index = qsizetype(m_sections.size());
        m_sectionIndex.insert(folded, index);
        m_sections.push_back({name, {}});
        m_keys.emplace_back();
        return index;
    }

    std::vector<Problem> *m_problems;
    int m_line = 0;
    std::vector<Section> m_sections;
    std::vector<QHash<QString, size_t>> m_keys;
    QHash<QString, qsizetype> m_sectionIndex;
    qsizetype m_current = -1;
};

} // namespace

Sections parse(const QString &text, std::vector<Problem> *problems)
{
    QStringView rest(text);
    if (rest.startsWith(QChar(0xfeff)))
        rest = rest.mid(1);
    Parser parser(problems);
    while (!rest.isEmpty()) {
        const qsizetype nl = rest.indexOf(u'\n');
        parser.line(nl < 0 ? rest : rest.left(nl));
        rest = nl < 0 ? QStringView() : rest.mid(nl + 1);
    }
    return parser.take();
}

QString serialize(const Sections &sections)
{
    QString out;
    // Keys outside any section can only be written before the first header.
    for (const Section &s : sections) {
        if (s.name.isEmpty())
            writeEntries(s, out);
    }
    for (const Section &s : sections) {
        if (s.name.isEmpty())
            continue;
        if (!out.isEmpty())
            out += u'\n';
        out += u'[' + (sectionNeedsQuotes(s.name) ? quoted(s.name) : s.name) + QLatin1String("]\n");
        writeEntries(s, out);
    }
    return out;
}

const Entry *find(const Sections &sections, const QString &section, const QString &key)
{
    const QString foldedSection = fold(section);
    const QString foldedKey = fold(key);
    for (const Section &s : sections) {
        if (fold(s.name) != foldedSection)
            continue;
        for (const Entry &e : s.entries) {
            if (!e.verbatim && fold(e.key) == foldedKey)
                return &e;
        }
    }
    return nullptr;
}

void put(Sections &sections, const QString &section, const QString &key, const QString &value)
{
    const QString foldedSection = fold(section);
    const QString foldedKey = fold(key);
    Section *target = nullptr;
    for (Section &s : sections) {
        if (fold(s.name) != foldedSection)
            continue;
        for (Entry &e : s.entries) {
            if (!e.verbatim && fold(e.key) == foldedKey) {
                e.value = value;
                e.line = 0;
                return;
            }
        }
        if (!target)
            target = &s;
    }
    if (!target) {
        sections.push_back({section, {}});
        target = &sections.back();
    }
    target->entries.push_back({key, value});
}

} // namespace platform::ini
