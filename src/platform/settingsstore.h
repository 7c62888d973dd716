#pragma once

#include <QString>

#include <vector>

namespace platform {

// The per-user settings store: text values by section and key, names matched without regard
// to case, a key keeping the spelling it was first written with. Backed by one INI file;
// every save is written through at once, atomically, under a lock file. An unreadable or
// damaged file reads as defaults; the store never reports an error to the program.
class SettingsStore {
public:
    // An empty path keeps the values in memory only.
    explicit SettingsStore(QString filePath = QString());

    const QString &filePath() const { return m_filePath; }

    QString GetSetting(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;
    bool hasSetting(const QString &section, const QString &key) const;
    void SaveSetting(const QString &section, const QString &key, const QString &value);

    // The default file: $XDG_CONFIG_HOME/Ostrel/Ostrel.conf (~/.config when unset).
    static QString defaultFilePath();

    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
    };

    // Every section with its keys and values, in the file's order.
    const std::vector<Section> &sections() const { return m_sections; }

    // INI text to sections and back; any text parses, lines that make no sense are skipped.
    static std::vector<Section> parse(const QString &text);
    static QString serialize(const std::vector<Section> &sections);

private:
    enum class ReadResult { Read, Missing, Unreadable };

    void load();
    // Reads and parses the file; on Unreadable, why says what went wrong.
    ReadResult readFile(std::vector<Section> &sections, QString &why) const;
    void warnRead(const QString &why);
    void warnWrite(const QString &why);

    static const Entry *find(const std::vector<Section> &sections, const QString &section,
                             const QString &key);
    // Creates or replaces the value; an existing section or key keeps its spelling.
    static void put(std::vector<Section> &sections, const QString &section, const QString &key,
                    const QString &value);

    QString m_filePath;
    std::vector<Section> m_sections;
    bool m_readWarned = false;
    bool m_writeWarned = false;
};

}  // namespace platform
