#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace platform {

// A text file that grows by whole lines and is rotated by size: FILE, then FILE.1 (the newest
// rotated) to FILE.keep. Each line goes out in one write() on a descriptor opened with
// O_APPEND, so a process killed at any moment leaves every line it finished whole.
class RotatingLog {
public:
    // header: the first line of every file, without its line end.
    RotatingLog(QString path, QByteArray header, int64_t maxBytes, int keep);

    const QString &path() const { return m_path; }
    // Appends line (without its line end). False with why() when it could not be written.
    bool append(const QByteArray &line);
    const QString &why() const { return m_why; }

    // The last n lines after the headers, oldest first, across FILE.keep to FILE; files that
    // are not there are skipped.
    static QStringList lastLines(const QString &path, int n, int keep);

private:
    void rotate();

    QString m_path;
    QByteArray m_header;
    int64_t m_maxBytes;
    int m_keep;
    QString m_why;
};

} // namespace platform
