#pragma once

#include "platform/rotatinglog.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace ptt {

// How a transmission at the station ended.
enum class Ending {
    Release,         // the operator's "PTTOFF" or the station's own PTT let go
    TransmitTimeout, // the transmit timeout dropped the line
    DeadMan,         // the operator's keep-alives stopped
    LinkEnd,         // the link ended while keyed
    RefusedLine,     // the device refused the release, which took only when tried again
    PortLost,        // the FS port's device went away
    RoleChange,      // the station role was left
};
const char *endingName(Ending ending);

// What keyed the radio at the station: the operator's sources, as the operator names them
// ("footswitch", ...), "operator" while the operator has not said (an older one never does), and
// "station window" for the station's own button and spacebar.
inline constexpr char kKeyedByOperator[] = "operator";
inline constexpr char kKeyedByStation[] = "station window";

// The station's record of every transmission: one line each, written when it ends. The columns
// are kColumns; times are UTC with milliseconds, the duration in seconds.
class TransmissionLog {
public:
    // What is known when a transmission starts: who is on the link and how.
    struct Link {
        QString peer;   // "host:port"; empty without a link
        QString format; // "authenticated" or "seed"; empty without a link
    };
    // The radio's frequency (Hz) and mode as last read; empty when not known.
    struct Radio {
        QString frequency, mode;
    };
    struct Sources {
        std::function<Link()> link;
        std::function<Radio()> radio;
        std::function<int64_t()> wallMs = [] { return int64_t(0); }; // ms since 1970, UTC
    };

    static constexpr char kColumns[] =
        "start_utc\tend_utc\tduration_s\tkeyed_by\toperator\tlink\tfrequency_hz\tmode\tended_by";

    // The file under the user's data folder: $XDG_DATA_HOME/Ostrel (~/.local/share when unset).
    static QString defaultPath();

    TransmissionLog(Sources sources, QString path);

    // The settings' size and count of rotated files, read at start.
    void setRotation(int64_t maxBytes, int keep);
    const QString &path() const { return m_path; }

    // The line rose: a transmission starts unless one is open.
    void started(const QString &keyedBy);
    // The operator said what keyed the transmission that is open.
    void keyedBy(const QString &source);
    // The line dropped: the open transmission, if any, is written. False when it could not be
    // (why() says why); nothing is open afterwards either way.
    bool ended(Ending ending);
    bool open() const { return m_open.has_value(); }
    const QString &why() const { return m_why; }

    // The text a cell gets: tabs and line ends would break the columns.
    static QString cell(const QString &text);
    static QString utc(int64_t ms);

private:
    struct Open {
        int64_t startMs;
        QString keyedBy;
        Link link;
    };

    Sources m_sources;
    QString m_path;
    int64_t m_maxBytes = 1024 * 1024;
    int m_keep = 5;
    std::optional<Open> m_open;
    QString m_why;
};

} // namespace ptt
