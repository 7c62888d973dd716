#pragma once

#include "form/catview.h"

#include <QString>

#include <functional>

namespace form {
class PortMenus;
} // namespace form
namespace link {
class LinkSender;
}

namespace cat {

class CatDisplay;

// Said where the VFO option is on and no port is chosen, at start-up and in the menu.
inline constexpr char kNoVfoPort[] = "Please select a VFO Com port for VSPE to N1MM virtual pair first.";

// The VFO port relay: the operator's logging program to the link, the radio's answers from the
// station's port to the link and both displays; and the "&VFO Enabled" option.
class VfoRelay {
public:
    VfoRelay(const form::CatView &form, link::LinkSender &sender, CatDisplay &display, form::PortMenus &ports)
        : m_form(form), m_sender(sender), m_display(display), m_ports(ports)
    {
        // The VFO port's text comes straight here, at both ends.
        m_form.MSComm2.setOnComm([this] { MSComm2_OnComm(); });
    }

    // Text without a ";" held longer than this is not CAT: it is dropped.
    static constexpr int kMaxBuffered = 64 * 1024;

    // At the station, each whole answer of the radio's, link or none; returns what of it goes to
    // the operator (the station's own questions' answers stay here).
    void setOnRadioAnswer(std::function<QString(const QString &)> onAnswer)
    {
        m_onAnswer = std::move(onAnswer);
    }

    void MSComm2_OnComm();
    void mnuVFOEnabled_Click();

private:
    form::CatView m_form;
    link::LinkSender &m_sender;
    CatDisplay &m_display;
    form::PortMenus &m_ports;
    QString m_vfobuffer; // the logging program's text not yet sent
    std::function<QString(const QString &)> m_onAnswer;
};

} // namespace cat
