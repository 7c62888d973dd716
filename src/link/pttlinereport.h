#pragma once

#include <QString>

#include <optional>

namespace link {

// The station's word on its PTT line, as data: what happened to the line, and the station's
// status text to show. On the link: "PTTLINE", the state's word, then the text, which an
// operator from before the state word shows as it stands.
struct PttLineReport {
    enum class State {
        KeyRefused,     // the device refused to raise the line: nothing transmits
        ReleaseRefused, // the device refused to drop it: the radio may still transmit
        Released,       // a release refused before took at last
        Unknown,        // a word this end does not know: shown, nothing decided
    };
    State state = State::Unknown;
    QString text;

    QString message() const;
    // Nothing when the message is no report. The text comes back cleaned of control characters.
    static std::optional<PttLineReport> read(const QString &message);
};

// Text from the far end as a log line, the status line or a box may show it: control characters
// (line breaks among them) become blanks, so one message cannot pose as several lines.
QString printable(const QString &text);

} // namespace link
