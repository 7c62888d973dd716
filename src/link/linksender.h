#pragma once

#include "form/linkview.h"

#include "link/presealed.h"

#include <QString>

namespace securelink {

// The one way to send a link message: sealed with the link key, written to the socket; inside
// the authenticated link framed instead. Throws the socket's 40006 when not connected, the
// cipher's error when sealing fails.
class LinkSender {
public:
    explicit LinkSender(const form::LinkView &form) : m_form(form), m_preSealed(form) {}

    // "PTTON", "PTTOFF" and the keep-alive go out as texts sealed ahead when one is ready under
    // the current link key; everything else, and those when none is ready, is sealed on the spot.
    void send(const QString &text);

    // Has the texts that are sealed ahead made, or remade after the link key or mode changed.
    void prepare() { m_preSealed.prepare(); }
    bool preSealedReady() const { return m_preSealed.ready(); }

private:
    form::LinkView m_form;
    PreSealed m_preSealed;
};

} // namespace securelink
