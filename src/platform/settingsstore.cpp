#include "platform/settingsstore.h"

#include "platform/inicodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

Q_LOGGING_CATEGORY(lcSettings, "ostrel.settings")

// A settings file is a few kilobytes; anything this big is not one, and is neither read nor
// overwritten.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
// A lock older than this is left over by a process that hung or died on another host.
constexpr int kStaleLockMs = 10000;

// The file holds the sealed link key: its owner's alone, as is the folder the program makes.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

QByteArray local(const QString &path)
{
    return QFile::encodeName(path);
}

QString octal(mode_t mode)
{
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

// Writes bytes to path through a file of the owner's alone, replacing it at once.
bool writePrivate(const QString &path, const QByteArray &bytes, QString &why)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || ::fchmod(out.handle(), kFileMode) != 0 ||
        out.write(bytes) != bytes.size() || !out.commit()) {
        why = out.errorString();
        return false;
    }
    return true;
}

} // namespace

SettingsStore::SettingsStore(QString filePath, int lockWaitMs)
    : m_filePath(std::move(filePath)), m_lockWaitMs(lockWaitMs)
{
    load();
}

QString SettingsStore::GetSetting(const QString &section, const QString &key,
                                  const QString &defaultValue) const
{
    const ini::Entry *e = ini::find(m_sections, section, key);
    return e ? e->value : defaultValue;
}

bool SettingsStore::hasSetting(const QString &section, const QString &key) const
{
    return ini::find(m_sections, section, key) != nullptr;
}

int SettingsStore::lineOf(const QString &section, const QString &key) const
{
    const ini::Entry *e = ini::find(m_sections, section, key);
    return e ? e->line : 0;
}

void SettingsStore::SaveSetting(const QString &section, const QString &key, const QString &value)
{
    ini::put(m_sections, section, key, value);
    if (m_filePath.isEmpty())
        return;

    const QString dir = QFileInfo(m_filePath).absolutePath();
    if (!QFileInfo::exists(dir)) {
        const QString parent = QFileInfo(dir).absolutePath();
        if (!QDir().mkpath(parent) ||
            (::mkdir(local(dir).constData(), kFolderMode) != 0 && errno != EEXIST)) {
            warnWrite(QStringLiteral("cannot create folder %1").arg(dir));
            return;
        }
    }
    QLockFile lock(m_filePath + QLatin1String(".lock"));
    lock.setStaleLockTime(kStaleLockMs);
    if (!lock.tryLock(m_lockWaitMs)) {
        warnWrite(lock.error() == QLockFile::LockFailedError
                      ? QStringLiteral("another program holds its lock file")
                      : QStringLiteral("cannot create its lock file"));
        return;
    }

    // Another process may have saved since this one read the file: apply the change to what is
    // on disk now, not to this store's copy.
    ini::Sections onDisk;
    QString why;
    FileText text;
    const ReadResult read = readFile(onDisk, why, text);
    if (read == ReadResult::Unreadable || read == ReadResult::Refused) {
        // Writing would replace what could not be read with less than it holds.
        warnRead(why);
        return;
    }
    if (read == ReadResult::Read) {
        const ini::Entry *e = ini::find(onDisk, section, key);
        if (e && e->value == value)
            return;
        if (!keepBeforeWrite(text))
            return;
    }
    ini::put(onDisk, section, key, value);

    if (!writePrivate(m_filePath, ini::serialize(onDisk).toUtf8(), why))
        warnWrite(why);
}

QString SettingsStore::defaultFilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is invalid and to be ignored, as for every XDG base directory.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QLatin1String("/.config");
    return base + QLatin1String("/Ostrel/Ostrel.conf");
}

void SettingsStore::load()
{
    if (m_filePath.isEmpty())
        return;
    QString why;
    FileText text;
    const ReadResult read = readFile(m_sections, why, text);
    if (read == ReadResult::Refused) {
        // Told in the start's box too: the program runs on defaults and writes nothing there.
        m_readWarned = true;
        report(QStringLiteral("%1 is not read: %2. Defaults are used and nothing is saved to it.")
                   .arg(m_filePath, why));
        return;
    }
    tightenModes();
    if (read == ReadResult::Unreadable) {
        warnRead(why);
        return;
    }
    if (!text.notText.isEmpty()) {
        report(QStringLiteral("%1 is not text (%2): the values that could be read from it are used, and "
                              "it is moved aside before it is written")
                   .arg(m_filePath, text.notText));
        return;
    }
    for (const ini::Problem &p : text.problems)
        report(QStringLiteral("%1:%2: %3").arg(m_filePath, QString::number(p.line), p.why));
}

bool SettingsStore::keepBeforeWrite(const FileText &text)
{
    if (!text.notText.isEmpty()) {
        // Never overwritten: whatever it was, it stays whole under a name of its own.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString aside = QStringLiteral("%1.%2.damaged").arg(m_filePath, stamp);
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = QStringLiteral("%1.%2-%3.damaged").arg(m_filePath, stamp, QString::number(n));
        QFile file(m_filePath);
        if (!file.rename(aside)) {
            warnWrite(QStringLiteral("it is not text and cannot be moved aside: %1").arg(file.errorString()));
            return false;
        }
        report(
            QStringLiteral("%1 was not text (%2): moved aside to %3").arg(m_filePath, text.notText, aside));
        return true;
    }
    if (text.problems.empty() || m_backupKept)
        return true;
    const QString backup = m_filePath + QLatin1String(".bak");
    QString why;
    if (!writePrivate(backup, text.bytes, why)) {
        warnWrite(QStringLiteral("it has lines kept as they stand and cannot be copied to %1 first: %2")
                      .arg(backup, why));
        return false;
    }
    m_backupKept = true;
    report(QStringLiteral("%1 kept as it was in %2 before it was written").arg(m_filePath, backup));
    return true;
}

void SettingsStore::tightenModes()
{
    QStringList tightened;
    auto tighten = [&](const QString &path, const char *what) {
        struct stat st {};
        if (::stat(local(path).constData(), &st) != 0 || (st.st_mode & 077) == 0)
            return;
        const mode_t mode = st.st_mode & 0700;
        if (::chmod(local(path).constData(), mode) != 0) {
            qCWarning(lcSettings, "%s %s can be read by other users (mode %s) and cannot be tightened: %s",
                      what, qUtf8Printable(path), qUtf8Printable(octal(st.st_mode)), strerror(errno));
            return;
        }
        tightened << QStringLiteral("%1 %2 (%3 to %4)")
                         .arg(QLatin1String(what), path, octal(st.st_mode), octal(mode));
    };
    const QFileInfo file(m_filePath);
    if (file.isFile())
        tighten(m_filePath, "the file");
    // Only the program's own folder: one named with --settings may be shared with other files.
    if (file.absolutePath() == QFileInfo(defaultFilePath()).absolutePath() &&
        QFileInfo(file.absolutePath()).isDir())
        tighten(file.absolutePath(), "the folder");
    if (!tightened.isEmpty())
        qCInfo(lcSettings).noquote() << QStringLiteral("settings could be read by other users, now by their "
                                                       "owner alone: ") +
                                            tightened.join(QStringLiteral(", "));
}

QString SettingsStore::distrust() const
{
    struct stat st {};
    if (::stat(local(m_filePath).constData(), &st) != 0)
        return QString();
    // Another user's file (planted in a shared folder such as /tmp) could key a transmitter or
    // start any program as the Mumble location: it is never taken for the user's own.
    if (st.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user (uid %1), not to you; move it away, or start with "
                              "--settings naming a file of your own")
            .arg(st.st_uid);
    if (st.st_mode & 022)
        return QStringLiteral("other users may change it (mode %1); check its contents, then "
                              "\"chmod 600 %2\"")
            .arg(octal(st.st_mode), m_filePath);
    return QString();
}

SettingsStore::ReadResult SettingsStore::readFile(ini::Sections &sections, QString &why, FileText &text) const
{
    const QFileInfo info(m_filePath);
    if (!info.exists())
        return ReadResult::Missing;
    // A folder, a pipe or a device is no settings file; opening a pipe would block.
    if (!info.isFile()) {
        why = QStringLiteral("not a regular file");
        return ReadResult::Unreadable;
    }
    why = distrust();
    if (!why.isEmpty())
        return ReadResult::Refused;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists())
            return ReadResult::Missing;
        why = file.errorString();
        return ReadResult::Unreadable;
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        why = file.errorString();
        return ReadResult::Unreadable;
    }
    if (bytes.size() > kMaxFileBytes) {
        why = QStringLiteral("larger than %1 bytes").arg(kMaxFileBytes);
        return ReadResult::Unreadable;
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString decoded = utf8.decode(bytes);
    if (bytes.contains('\0'))
        text.notText = QStringLiteral("NUL bytes");
    else if (utf8.hasError())
        text.notText = QStringLiteral("not UTF-8");
    sections = ini::parse(decoded, &text.problems);
    if (!text.notText.isEmpty()) {
        // Its lines that make no sense are bytes, not a person's words: the file moved aside keeps them.
        for (ini::Section &s : sections)
            s.entries.erase(std::remove_if(s.entries.begin(), s.entries.end(),
                                           [](const ini::Entry &e) { return e.verbatim; }),
                            s.entries.end());
        text.problems.clear();
    }
    text.bytes = bytes;
    return ReadResult::Read;
}

void SettingsStore::report(const QString &problem)
{
    m_problems << problem;
    qCWarning(lcSettings).noquote() << problem;
}

void SettingsStore::warnRead(const QString &why)
{
    if (m_readWarned)
        return;
    m_readWarned = true;
    qCWarning(lcSettings, "cannot read %s (%s): using defaults, changes are not saved",
              qUtf8Printable(m_filePath), qUtf8Printable(why));
}

void SettingsStore::warnWrite(const QString &why)
{
    if (m_writeWarned)
        return;
    m_writeWarned = true;
    qCWarning(lcSettings, "cannot save %s (%s)", qUtf8Printable(m_filePath), qUtf8Printable(why));
}

} // namespace platform
