#include "cat/k3readings.h"
#include "cat/rigctlcommands.h"

#include <algorithm>
#include <cmath>

// Levels, functions, RIT and XIT: each a K3 reading or a part of the IF answer, read and set in
// Hamlib's names and units.
namespace cat::rigctl {

void getLevel(Call &c)
{
    const Level &l = *c.args[0].level;
    const int raw = c.state.value(l.reading);
    if (l.reading == kMeter)
        return c.answer({QByteArray::number(strengthDb(raw))});
    if (!l.isFloat)
        return c.answer({QByteArray::number(raw)});
    // As rigctld prints a float level; a K3 may go a little past the maximum (PC110).
    c.answer({QByteArray::number(std::min(raw, l.rawMax) / double(l.rawMax), 'f', 6)});
}

void setLevel(Call &c)
{
    const Level &l = *c.args[0].level;
    if (!l.settable)
        return c.answer(rigerr::kNotAvailable);
    const double v = c.args[1].real;
    int raw = 0;
    if (l.isFloat) {
        if (v < 0 || v > 1)
            return c.answer(rigerr::kInvalid);
        raw = static_cast<int>(std::lround(v * l.rawMax));
    } else {
        if (v != std::floor(v) || v < l.min || v > l.max)
            return c.answer(rigerr::kInvalid);
        raw = static_cast<int>(v);
    }
    c.answer(c.send(k3Set(l.reading, raw)));
}

void getFunc(Call &c)
{
    c.answer({c.state.value(c.args[0].func->reading) ? "1" : "0"});
}

void setFunc(Call &c)
{
    c.answer(c.send(k3Set(c.args[0].func->reading, c.args[1].number != 0 ? 1 : 0)));
}

namespace {

// An offset of 0 turns RIT (XIT) off; any other sets the K3's one offset and turns it on.
void setOffset(Call &c, const char *onOff)
{
    const qint64 hz = c.args[0].number;
    if (hz == 0)
        return c.answer(c.send(QByteArray(onOff) + "0;"));
    const QByteArray offset =
        (hz < 0 ? "RO-" : "RO+") + QByteArray::number(std::abs(hz)).rightJustified(4, '0');
    c.answer(c.send(offset + ';' + onOff + "1;"));
}

} // namespace

void getRit(Call &c)
{
    c.answer({QByteArray::number(c.state.rit ? c.state.ritOffset : 0)});
}

void setRit(Call &c)
{
    setOffset(c, "RT");
}

void getXit(Call &c)
{
    c.answer({QByteArray::number(c.state.xit ? c.state.ritOffset : 0)});
}

void setXit(Call &c)
{
    setOffset(c, "XT");
}

} // namespace cat::rigctl
