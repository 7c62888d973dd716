#pragma once

#include "cat/powerstation.h"
#include "form/powerview.h"

#include <QString>

namespace link {
class LinkSender;
}

namespace cat {

// The operator's side of the station's radio power: what the station last said of it, Radio On
// and Radio Off from the window, and the rig control server's power requests.
class RemotePower {
public:
    RemotePower(const form::PowerView &form, link::LinkSender &sender) : m_form(form), m_sender(sender) {}

    // A new connection: the station is asked; an older station never answers, and is then
    // asked to switch nothing.
    void connected();
    void linkEnded();
    // The station's words, from the link.
    void stateArrived(const QString &word);
    void refusedArrived(const QString &why);

    // The station has spoken of power on this connection.
    bool heard() const { return m_heard; }
    Power power() const { return m_power; }

    // A request from the rig control server: a Hamlib error number, 0 when it went out.
    int rigctlSet(bool on, bool transmitting);
    void mnuRadioOn_Click();
    // Asks before it switches off; refused here while this operator keys the station.
    void mnuRadioOff_Click(bool transmitting);

    void show();

private:
    bool linked() const;
    // Why a request cannot go to the station now; empty when it can.
    QString cannotAsk() const;
    void send(const QString &message);

    form::PowerView m_form;
    link::LinkSender &m_sender;
    bool m_heard = false;
    bool m_fromWindow = false; // the last request was the window's: a refusal gets a box
    Power m_power = Power::Unknown;
};

} // namespace cat
