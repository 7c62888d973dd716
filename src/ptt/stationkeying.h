#pragma once

#include "form/pttview.h"

namespace ptt {

// Keys and releases the radio on the FS port's PTT line: DTR when "DTRPTT" is "0", RTS when
// "1". No trap of its own: the caller reports failures.
class StationKeying {
public:
    explicit StationKeying(const form::PttView &form) : m_form(form) {}

    // withStatus: a link message also tells the line on the status line.
    void RadioKey(bool withStatus = false);
    void RadioUnkey(bool withStatus = false);

    // The release every end of the link performs at a station that keys the radio.
    void releaseOnLinkEnd();
    // Raises or drops the chosen PTT line and nothing else (the transmit timeout's release).
    void setLine(bool keyed);
    // The chosen PTT line is raised.
    bool keyed() const;

private:
    form::PttView m_form;
};

} // namespace ptt
