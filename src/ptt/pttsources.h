#pragma once

#include "form/pttview.h"

#include <QString>

namespace ptt {

class PttHold;
class StationKeying;

// The on-screen PTT button and the spacebar: at the operator they send "PTTON"/"PTTOFF", at a
// station that keys the radio they key it directly.
class PttSources {
public:
    PttSources(const form::PttView &form, PttHold &hold, StationKeying &keying)
        : m_form(form), m_hold(hold), m_keying(keying)
    {
    }

    static constexpr int kSpace = 32;

    void cmdPTT_MouseDown();
    void cmdPTT_MouseUp();
    void Form_KeyDown(int keyCode);
    void Form_KeyUp(int keyCode);
    const QString &repeatkey() const { return m_repeatkey; }

private:
    // Steps shared by the button and the spacebar; release() is false when nothing applied.
    void press();
    bool release();
    void showDsr();

    form::PttView m_form;
    PttHold &m_hold;
    StationKeying &m_keying;
    QString m_repeatkey; // "32" while the spacebar is held: its auto-repeat is not a new press
};

} // namespace ptt
