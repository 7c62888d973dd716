#include "platform/settingsstore.h"

#include "platform/inicodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSaveFile>

namespace platform {

namespace {

Q_LOGGING_CATEGORY(lcSettings, "ostrel.settings")

// A settings file is a few kilobytes; anything this big is not one, and is neither read nor
// overwritten.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
// A lock older than this is left over by a process that hung or died on another host.
constexpr int kStaleLockMs = 10000;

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

void SettingsStore::SaveSetting(const QString &section, const QString &key, const QString &value)
{
    ini::put(m_sections, section, key, value);
    if (m_filePath.isEmpty())
        return;

    const QString dir = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(dir)) {
        warnWrite(QStringLiteral("cannot create folder %1").arg(dir));
        return;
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
    const ReadResult read = readFile(onDisk, why);
    if (read == ReadResult::Unreadable) {
        // Writing would replace what could not be read with less than it holds.
        warnRead(why);
        return;
    }
    if (read == ReadResult::Read) {
        const ini::Entry *e = ini::find(onDisk, section, key);
        if (e && e->value == value)
            return;
    }
    ini::put(onDisk, section, key, value);

    const QByteArray bytes = ini::serialize(onDisk).toUtf8();
    QSaveFile out(m_filePath);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        warnWrite(out.errorString());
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
    if (readFile(m_sections, why) == ReadResult::Unreadable)
        warnRead(why);
}

SettingsStore::ReadResult SettingsStore::readFile(ini::Sections &sections, QString &why) const
{
    const QFileInfo info(m_filePath);
    if (!info.exists())
        return ReadResult::Missing;
    // A folder, a pipe or a device is no settings file; opening a pipe would block.
    if (!info.isFile()) {
        why = QStringLiteral("not a regular file");
        return ReadResult::Unreadable;
    }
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
    sections = ini::parse(QString::fromUtf8(bytes));
    return ReadResult::Read;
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
