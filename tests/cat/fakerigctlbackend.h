#pragma once

#include "cat/rigctlprotocol.h"

#include <string>
#include <vector>

namespace cat {

// The operator's side as a session sees it: CAT state, the link, the station's PTT.
class FakeRig : public RigctlBackend {
public:
    RigState state;
    bool linkUp = true;
    bool ptt = false;
    std::vector<std::string> sent;
    int stateRequests = 0;
    unsigned askedAlso = 0; // every Reading bit asked for
    std::vector<bool> pttCalls;

    RigState rigState() const override { return state; }
    bool sendCat(const QByteArray &commands) override
    {
        if (!linkUp)
            return false;
        sent.push_back(commands.toStdString());
        return true;
    }
    bool requestState(unsigned also) override
    {
        if (!linkUp)
            return false;
        ++stateRequests;
        askedAlso |= also;
        return true;
    }
    bool setPtt(bool on) override
    {
        pttCalls.push_back(on);
        if (!linkUp)
            return false;
        ptt = on;
        return true;
    }
    bool pttOn() const override { return ptt; }
    // The station's radio, on unless told otherwise; not known without the link.
    int power = 1;
    std::vector<bool> powerCalls;
    int powerState() const override { return linkUp ? power : -1; }
    int setPower(bool on) override
    {
        powerCalls.push_back(on);
        if (!linkUp)
            return rigerr::kIo;
        power = on ? 1 : 0;
        return rigerr::kOk;
    }
};

inline RigState known()
{
    RigState s;
    s.ifKnown = true;
    s.vfoA = 14074000;
    s.modeDigit = 2;
    s.fbKnown = true;
    s.vfoB = 7074500;
    s.set(cat::kWidth, 270); // 2700 Hz
    s.set(cat::kWidthB, 270);
    return s;
}

} // namespace cat
