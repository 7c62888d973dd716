#include "platform/rotatinglog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString rotated(const QString &path, int n)
{
    return n == 0 ? path : path + QLatin1Char('.') + QString::number(n);
}

QString systemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

RotatingLog::RotatingLog(QString path, QByteArray header, int64_t maxBytes, int keep)
    : m_path(std::move(path)), m_header(std::move(header)), m_maxBytes(maxBytes), m_keep(keep)
{
}

void RotatingLog::rotate()
{
    // The oldest goes first, so that no rename lands on a file still to be moved.
    QFile::remove(rotated(m_path, m_keep));
    for (int n = m_keep - 1; n >= 0; --n)
        if (QFile::exists(rotated(m_path, n)))
            ::rename(QFile::encodeName(rotated(m_path, n)).constData(),
                     QFile::encodeName(rotated(m_path, n + 1)).constData());
    if (m_keep == 0)
        QFile::remove(m_path);
}

bool RotatingLog::append(const QByteArray &line)
{
    m_why.clear();
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        m_why = QStringLiteral("cannot make the folder ") + info.absolutePath();
        return false;
    }
    const QByteArray name = QFile::encodeName(m_path);
    struct stat st {};
    const bool exists = ::stat(name.constData(), &st) == 0;
    if (exists && st.st_size > 0 && st.st_size + line.size() + 1 > m_maxBytes)
        rotate();
    // Who used the station and from where is the licensee's business only.
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_why = QStringLiteral("cannot open %1: %2").arg(m_path, systemWords(errno));
        return false;
    }
    QByteArray text;
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_size == 0)
        text = m_header + '\n';
    text += line + '\n';
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, static_cast<size_t>(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_why = QStringLiteral("cannot write %1: %2").arg(m_path, systemWords(n < 0 ? errno : ENOSPC));
            break;
        }
        done += n;
    }
    ::close(fd);
    return m_why.isEmpty();
}

QStringList RotatingLog::lastLines(const QString &path, int n, int keep)
{
    QStringList lines;
    if (n <= 0)
        return lines;
    // Newest first, so that the oldest files need not be read once n lines are found.
    for (int i = 0; i <= keep && lines.size() < n; ++i) {
        QFile file(rotated(path, i));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QStringList these = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!these.isEmpty() && these.last().isEmpty())
            these.removeLast();
        if (!these.isEmpty())
            these.removeFirst(); // the header
        const qsizetype wanted = n - lines.size();
        lines = these.mid(std::max<qsizetype>(0, these.size() - wanted)) + lines;
    }
    return lines;
}

} // namespace platform
