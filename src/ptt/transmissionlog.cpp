/*
 * Keeps one transmission open from started() to ended(), then writes it as one tab-separated row
 * of nine cells through platform::RotatingLog, which is limited by m_maxBytes and m_keep. The
 * Sources callbacks give wall time, link and radio; an unset link or radio callback gives empty
 * structs. A failed append leaves its reason in why() and a warning in the log.
 */
#include "ptt/transmissionlog.h"

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>

namespace ptt {

namespace {
Q_LOGGING_CATEGORY(lcTxLog, "ostrel.txlog", QtInfoMsg)
} // namespace

const char *endingName(Ending ending)
{
    switch (ending) {
    case Ending::Release:
        return "release";
    case Ending::TransmitTimeout:
        return "transmit timeout";
    case Ending::DeadMan:
        return "dead-man";
    case Ending::LinkEnd:
        return "link end";
    case Ending::RefusedLine:
        return "refused line";
    case Ending::PortLost:
        return "port lost";
    case Ending::RoleChange:
        return "role change";
    }
    // Reached only by a value outside the enumerators: each one returns above.
    return "unknown";
}

QString TransmissionLog::defaultPath()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value is invalid and to be ignored, as for every XDG base directory.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QLatin1String("/.local/share");
    return base + QLatin1String("/Ostrel/transmissions.tsv");
}

TransmissionLog::TransmissionLog(Sources sources, QString path)
    : m_sources(std::move(sources)), m_path(std::move(path))
{
}

void TransmissionLog::setRotation(int64_t maxBytes, int keep)
{
    m_maxBytes = maxBytes;
    m_keep = keep;
}

QString TransmissionLog::cell(const QString &text)
{
    QString c = text;
    // Every control character below 0x20, tab and line ends included, becomes a space, so a cell
    // cannot split a column or a row.
    for (QChar &ch : c)
        if (ch == QLatin1Char('\t') || ch == QLatin1Char('\n') || ch == QLatin1Char('\r') ||
            ch.unicode() < 0x20)
            ch = QLatin1Char(' ');
    // An empty cell becomes "-", so each row still has nine visible fields.
    return c.isEmpty() ? QStringLiteral("-") : c;
}

QString TransmissionLog::utc(int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

void TransmissionLog::started(const QString &keyedBy)
{
    if (m_open)
        return; // a second "PTTON" while keyed goes on with the same transmission
    m_open = Open{m_sources.wallMs(), keyedBy, m_sources.link ? m_sources.link() : Link{}};
}

void TransmissionLog::keyedBy(const QString &source)
{
    // Only the placeholder is replaced: the first source the operator names stays for the
    // transmission.
    if (m_open && m_open->keyedBy == QLatin1String(kKeyedByOperator))
        m_open->keyedBy = source;
}

bool TransmissionLog::ended(Ending ending)
{
    m_why.clear();
    if (!m_open)
        return true;
    // Copied, then reset before writing, so nothing stays open even when the append fails.
    const Open open = *m_open;
    m_open.reset();
    // Clamps a wall clock that stepped back: a start of 5000 and a now of 4200 give an end of 5000
    // and a duration of "0.000".
    const int64_t endMs = std::max(m_sources.wallMs(), open.startMs);
    const Radio radio = m_sources.radio ? m_sources.radio() : Radio{};
    // The duration is in seconds with three decimals: 2500 ms becomes "2.500".
    const QStringList cells{utc(open.startMs),
                            utc(endMs),
                            QString::number(static_cast<double>(endMs - open.startMs) / 1000.0, 'f', 3),
                            cell(open.keyedBy),
                            cell(open.link.peer),
                            cell(open.link.format),
                            cell(radio.frequency),
                            cell(radio.mode),
                            QString::fromLatin1(endingName(ending))};
    // Opened for each record with the current rotation settings, so a setRotation() call takes
    // effect on the next row.
    platform::RotatingLog file(m_path, QByteArray(kColumns), m_maxBytes, m_keep);
    if (file.append(cells.join(QLatin1Char('\t')).toUtf8()))
        return true;
    m_why = file.why();
    // The radio's release has happened already; the record's loss is told, never fatal.
    qCWarning(lcTxLog).noquote() << QStringLiteral("transmission log: ") + m_why;
    return false;
}

} // namespace ptt
