/*
 * Turns CAT text from the radio into what the form shows. parsecat() gathers chunks until whole
 * answers ending in ";" are held. update() finds the first IF and FB answers in such text, writes
 * the VFO frequencies (with any RTTY offset added) into text boxes, and sets the PTT, split and
 * mode lamps.
 */
#include "cat/catdisplay.h"

#include "cat/k3answer.h"

#include "form/catview.h"
#include "platform/vb.h"

#include <cmath>

namespace cat {

using form::Lamp;
using namespace form::colour;

QString CatDisplay::parsecat(const QString &catstring)
{
    QString result;
    m_form.trap(QStringLiteral("parsecat"), [&] {
        // Example: held "IF0" plus the chunk "0;FA0" gives "IF00;" and keeps "FA0" for the next
        // chunk.
        m_returnstring += catstring;
        const int last = m_returnstring.lastIndexOf(QLatin1Char(';'));
        if (last < 0) {
            // Only text without any ";" is trimmed, keeping its newest kMaxHeld characters.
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

QString CatDisplay::shownFrequency(const QString &shownKHz) const
{
    QString freq = shownKHz;
    if (m_form.rttyoffset) {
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

void CatDisplay::modeLamp(int n)
{
    struct Mode {
        Lamp *lamp;
        uint32_t colour;
    };
    Lamp *lamps[] = {&m_form.shpLSB, &m_form.shpUSB, &m_form.shpCW,
                     &m_form.shpFM,  &m_form.shpAM,  &m_form.shpData};
    // Indexed by the answer's mode digit less one: 1 to 6 light their own lamp green, 7 lights the
    // CW lamp red and 9 lights the Data lamp red.
    const Mode modes[] = {
        {&m_form.shpLSB, kGreen}, {&m_form.shpUSB, kGreen},  {&m_form.shpCW, kGreen}, {&m_form.shpFM, kGreen},
        {&m_form.shpAM, kGreen},  {&m_form.shpData, kGreen}, {&m_form.shpCW, kRed},   {nullptr, 0},
        {&m_form.shpData, kRed}};
    if (n < 1 || n > 9 || !modes[n - 1].lamp)
        return; // 0, 8 and anything that is not a mode leave the lamps
    const Mode &mode = modes[n - 1];
    mode.lamp->setFillColor(mode.colour);
    // The chosen lamp turns solid and every other mode lamp transparent, so one mode lamp shows at
    // a time.
    for (Lamp *lamp : lamps)
        lamp->setFillStyle(lamp == mode.lamp ? Lamp::kSolid : Lamp::kTransparent);
}

void CatDisplay::update(const QString &text)
{
    // A flag column without a digit, or a text too short to have it, leaves its lamp.
    auto flag = [&](int v, Lamp &lamp) {
        if (v == 0) {
            lamp.setFillStyle(Lamp::kTransparent);
        } else if (v == 1) {
            lamp.setFillColor(kRed);
            lamp.setFillStyle(Lamp::kSolid);
        }
    };
    // Only the first IF and the first FB in the text are shown, each only where found.
    const int p = text.indexOf(QLatin1String("IF"));
    if (p >= 0) {
        const K3Answer a = K3Answer::read(text, p, K3Answer::If);
        m_form.txtVFOA.setText(shownFrequency(a.shownKHz));
        flag(a.transmit, m_form.shpPTT);
        flag(a.split, m_form.shpSplit);
        modeLamp(a.mode);
    }
    const int q = text.indexOf(QLatin1String("FB"));
    if (q >= 0)
        m_form.txtVFOB.setText(shownFrequency(K3Answer::read(text, q, K3Answer::Fb).shownKHz));
}

} // namespace cat
