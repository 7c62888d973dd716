#include "cat/catdisplay.h"

#include "form/catview.h"
#include "platform/vb.h"

#include <cmath>

namespace cat {

namespace {
// Only the ASCII digits count: port bytes read as Latin-1 include superscript digits.
int digitOf(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0' : -1;
}
} // namespace

using form::Lamp;
using namespace form::colour;

QString CatDisplay::parsecat(const QString &catstring)
{
    QString result;
    m_form.trap(QStringLiteral("parsecat"), [&] {
        m_returnstring += catstring;
        const int last = m_returnstring.lastIndexOf(QLatin1Char(';'));
        if (last < 0) {
            if (m_returnstring.size() > kMaxHeld)
                m_returnstring = m_returnstring.right(kMaxHeld);
            result = QStringLiteral("incomplete");
            return;
        }
        result = m_returnstring.left(last + 1);
        m_returnstring = m_returnstring.mid(last + 1);
    });
    return result;
}

QString CatDisplay::frequencyAt(const QString &text, int p) const
{
    QString freq = text.mid(p + 4, 6) + QLatin1Char('.') + text.mid(p + 10, 2);
    if (form::isOn(m_form.rttyoffset)) {
        const double value = platform::vb::Val(freq) + platform::vb::Val(m_form.rttyoffsetvalue);
        // "000000.00": six integer digits at least, two decimals, "." whatever the locale.
        const long long hundredths = std::llround(std::fabs(value) * 100.0);
        freq = QStringLiteral("%1%2.%3")
                   .arg(value < 0 && hundredths != 0 ? QStringLiteral("-") : QString())
                   .arg(hundredths / 100, 6, 10, QLatin1Char('0'))
                   .arg(hundredths % 100, 2, 10, QLatin1Char('0'));
    }
    return freq;
}

void CatDisplay::modeLamp(QChar digit)
{
    struct Mode {
        Lamp *lamp;
        uint32_t colour;
    };
    Lamp *lamps[] = {&m_form.shpLSB, &m_form.shpUSB, &m_form.shpCW,
                     &m_form.shpFM,  &m_form.shpAM,  &m_form.shpData};
    const Mode modes[] = {
        {&m_form.shpLSB, kGreen}, {&m_form.shpUSB, kGreen},  {&m_form.shpCW, kGreen}, {&m_form.shpFM, kGreen},
        {&m_form.shpAM, kGreen},  {&m_form.shpData, kGreen}, {&m_form.shpCW, kRed},   {nullptr, 0},
        {&m_form.shpData, kRed}};
    const int n = digitOf(digit);
    if (n < 1 || n > 9 || !modes[n - 1].lamp)
        return; // 0, 8 and anything that is not a mode leave the lamps
    const Mode &mode = modes[n - 1];
    mode.lamp->setFillColor(mode.colour);
    for (Lamp *lamp : lamps)
        lamp->setFillStyle(lamp == mode.lamp ? Lamp::kSolid : Lamp::kTransparent);
}

void CatDisplay::update(const QString &text)
{
    // A flag column without a digit, or a text too short to have it, leaves its lamp.
    auto flag = [&](int at, Lamp &lamp) {
        const int v = at < text.size() ? digitOf(text[at]) : -1;
        if (v == 0) {
            lamp.setFillStyle(Lamp::kTransparent);
        } else if (v == 1) {
            lamp.setFillColor(kRed);
            lamp.setFillStyle(Lamp::kSolid);
        }
    };
    const int p = text.indexOf(QLatin1String("IF"));
    if (p >= 0) {
        m_form.txtVFOA.setText(frequencyAt(text, p));
        flag(p + 28, m_form.shpPTT);
        flag(p + 32, m_form.shpSplit);
        if (p + 29 < text.size())
            modeLamp(text[p + 29]);
    }
    const int q = text.indexOf(QLatin1String("FB"));
    if (q >= 0)
        m_form.txtVFOB.setText(frequencyAt(text, q));
}

} // namespace cat
