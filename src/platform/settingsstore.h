#pragma once

#include "platform/inicodec.h"

#include <QString>

namespace platform {

// The per-user settings store: text values by section and key, names matched without regard
// to case, a key keeping the spelling it was first written with. Backed by one INI file;
// every save is written through at once, atomically, under a lock file. An unreadable or
// damaged file reads as defaults; the store never reports an error to the program.
class SettingsStore {
public:
    // A save holds the lock for milliseconds; waiting longer would only freeze the program.
    static constexpr int kDefaultLockWaitMs = 2000;

    // An empty path keeps the values in memory only. A save that cannot have the lock file
    // within lockWaitMs gives up, with a warning.
    explicit SettingsStore(QString filePath = QString(), int lockWaitMs = kDefaultLockWaitMs);

    const QString &filePath() const { return m_filePath; }

    QString GetSetting(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;
    bool hasSetting(const QString &section, const QString &key) const;
    void SaveSetting(const QString &section, const QString &key, const QString &value);

    // The default file: $XDG_CONFIG_HOME/Ostrel/Ostrel.conf (~/.config when unset).
    static QString defaultFilePath();

    // Every section with its keys and values, in the file's order.
    const ini::Sections &sections() const { return m_sections; }

private:
    enum class ReadResult { Read, Missing, Unreadable };

    void load();
    // Reads and parses the file; on Unreadable, why says what went wrong.
    ReadResult readFile(ini::Sections &sections, QString &why) const;
    void warnRead(const QString &why);
    void warnWrite(const QString &why);

    QString m_filePath;
    int m_lockWaitMs;
    ini::Sections m_sections;
    bool m_readWarned = false;
    bool m_writeWarned = false;
};

} // namespace platform
