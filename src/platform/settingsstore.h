#pragma once

#include "platform/inicodec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace platform {

// The per-user settings store: text values by section and key, names matched without regard
// to case, a key keeping the spelling it was first written with. Backed by one INI file;
// every save is written through at once, atomically, under a lock file, readable by its owner
// alone. What cannot be read is never lost: a line that makes no sense is kept as it stands, a
// file with such lines is copied to FILE.bak before this run first writes it, a file that is
// not text is moved aside. Each such finding is logged and kept in problems() for the program
// to show; the store itself shows nothing.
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
    // The file's line the value was read from, from 1; 0 when it was not read from the file.
    int lineOf(const QString &section, const QString &key) const;
    void SaveSetting(const QString &section, const QString &key, const QString &value);

    // The default file: $XDG_CONFIG_HOME/Ostrel/Ostrel.conf (~/.config when unset).
    static QString defaultFilePath();

    // Every section with its keys and values, in the file's order; lines kept verbatim among
    // them are marked so.
    const ini::Sections &sections() const { return m_sections; }

    // What was found wrong with the file and what was done about it, one sentence each naming
    // the file, in the order found.
    const QStringList &problems() const { return m_problems; }
    // A finding of a reader of the values (one that does not read), logged and kept with the rest.
    void report(const QString &problem);

private:
    // Refused: a file this user cannot trust (another's, or one others may write), never read.
    enum class ReadResult { Read, Missing, Unreadable, Refused };
    struct FileText {
        QByteArray bytes;
        QString notText; // why the bytes are not text, or empty
        std::vector<ini::Problem> problems;
    };

    void load();
    // Reads and parses the file; on Unreadable, why says what went wrong.
    ReadResult readFile(ini::Sections &sections, QString &why, FileText &text) const;
    // Keeps what is about to be replaced: a copy of a file with lines that make no sense (once a
    // run), or the file itself moved aside when it is not text. False when that failed.
    bool keepBeforeWrite(const FileText &text);
    void tightenModes();
    // Why the file is not to be trusted, with the fix; empty when it may be read.
    QString distrust() const;
    void warnRead(const QString &why);
    void warnWrite(const QString &why);

    QString m_filePath;
    int m_lockWaitMs;
    ini::Sections m_sections;
    QStringList m_problems;
    bool m_backupKept = false;
    bool m_readWarned = false;
    bool m_writeWarned = false;
};

} // namespace platform
