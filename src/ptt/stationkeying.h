#pragma once

#include "form/pttview.h"
#include "link/pttlinereport.h"
#include "ptt/transmissionlog.h"

#include <QString>

#include <memory>

namespace platform {
class Timer;
}
namespace link {
class LinkSender;
}

namespace ptt {

class TransmitTimeout;

// Keys and releases the radio on the FS port's PTT line: DTR when "DTRPTT" is "0", RTS when
// "1". A change the device refuses is told on the status line, in the log and to the operator,
// and never shown as done; a refused release is tried again until it takes. No trap of its own:
// the caller reports other failures.
class StationKeying {
public:
    // How often a refused release is tried again.
    static constexpr int kReleaseRetryMs = 500;

    StationKeying(const form::PttView &form, link::LinkSender &sender, TransmitTimeout &timeout);
    ~StationKeying();
    StationKeying(const StationKeying &) = delete;
    StationKeying &operator=(const StationKeying &) = delete;

    // Each transmission is written to the log as it ends; none without one.
    void attachLog(TransmissionLog *log) { m_log = log; }

    // withStatus: a link message also tells the line on the status line.
    void RadioKey(bool withStatus = false, const QString &keyedBy = QString::fromLatin1(kKeyedByOperator));
    void RadioUnkey(bool withStatus = false, Ending ending = Ending::Release);

    // The release every end of the link performs at a station that keys the radio.
    void releaseOnLinkEnd(Ending ending = Ending::LinkEnd);
    // The station role is left: the line dropped and the transmit timeout stopped before the
    // new role touches the port.
    void leaveStation();
    // Raises or drops the chosen PTT line and nothing else (the transmit timeout's release).
    // False when the device refused it: that has been told, and a release is being tried again.
    bool setLine(bool keyed, Ending ending = Ending::Release);
    // The chosen PTT line is raised, or its release has not taken yet.
    bool keyed() const;
    // While a refused release is tried again, what the status line said of it; else empty.
    QString refusedRelease() const;

private:
    // "PTT - DTR on", "PTT - RTS off", ...; empty for no line.
    QString lineText(bool keyed) const;
    void refused(bool keyed, const QString &cause);
    void retryRelease();
    void tellOperator(link::PttLineReport::State state, const QString &text);

    form::PttView m_form;
    link::LinkSender &m_sender;
    TransmitTimeout &m_timeout;
    std::unique_ptr<platform::Timer> m_retry;
    TransmissionLog *m_log = nullptr;
    // Why the release being tried again was refused last; empty when none is pending.
    QString m_releaseRefused;
};

} // namespace ptt
