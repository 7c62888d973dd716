#pragma once

#include "form/pttview.h"
#include "ptt/pttsource.h"

#include <QString>

namespace ptt {

class OperatorPtt;
class StationKeying;

// The on-screen PTT button and the spacebar: at the operator they press and release the
// operator's PTT, at a station that keys the radio they key it directly.
class PttSources {
public:
    PttSources(const form::PttView &form, OperatorPtt &ptt, StationKeying &keying)
        : m_form(form), m_ptt(ptt), m_keying(keying)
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
    void press(PttSource source);
    bool release(PttSource source);
    void showDsr();

    form::PttView m_form;
    OperatorPtt &m_ptt;
    StationKeying &m_keying;
    QString m_repeatkey; // "32" while the spacebar is held: its auto-repeat is not a new press
};

} // namespace ptt
