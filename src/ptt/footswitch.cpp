/*
 * Turns DSR edges on the FS port into the operator's PTT presses and releases. MSComm1_OnComm arms
 * the switch and starts the key or dekey timer; their ticks call OperatorPtt press or release
 * inside trapSend. m_armed and m_pressed are shared with portOpened and portLost, and portOpened
 * must run whenever the port opens, so that a switch held at that moment is ignored until it is
 * released. The menu handlers flip the footswitch option and its lamps, and choose DTR or RTS as
 * the station's PTT line, saving the choice.
 */
#include "ptt/footswitch.h"

#include "platform/timer.h"

#include "form/portmenus.h"
#include "form/pttview.h"
#include "ptt/operatorptt.h"

#include <QLoggingCategory>

namespace ptt {

namespace {
Q_LOGGING_CATEGORY(lcFootswitch, "ostrel.ptt", QtInfoMsg)
} // namespace

using form::Lamp;
using form::colour::kGreen;
using form::colour::kRed;

Footswitch::Footswitch(const form::PttView &form, OperatorPtt &ptt, form::PortMenus &ports)
    : m_form(form), m_ptt(ptt), m_ports(ports), m_key(form.createTimer()), m_dekey(form.createTimer())
{
    m_key->setOnTick([this] { DebounceTimerKey_Timer(); });
    // The release debounce is fixed here, while the press debounce is taken from debouncetime on
    // each press edge.
    m_dekey->setInterval(10);
    m_dekey->setOnTick([this] { DebounceTimerDekey_Timer(); });
    // The FS port's edges come straight here: nothing between the footswitch and its handler.
    m_form.MSComm1.setOnComm([this] { MSComm1_OnComm(); });
}

Footswitch::~Footswitch() = default;

void Footswitch::portOpened()
{
    // DSR up at open means the switch is already down. It stays unarmed until an edge shows DSR
    // down.
    m_armed = !m_form.MSComm1.DSRHolding();
    if (!m_armed && m_form.isOperator()) {
        m_form.setStatus(QStringLiteral("footswitch found pressed: release it and press again"));
        qCInfo(lcFootswitch, "the footswitch was pressed when its port opened: it keys from its next press");
    }
}

void Footswitch::portLost()
{
    m_armed = false;
    // An edge seen before the loss must not act after it.
    m_key->setEnabled(false);
    m_dekey->setEnabled(false);
    // m_pressed is cleared before the release, so the press is forgotten whatever the release
    // does.
    if (!m_pressed)
        return;
    m_pressed = false;
    platform::trapQuietly(QStringLiteral("footswitch release on the lost FS port"),
                          [&] { m_ptt.release(PttSource::Footswitch); });
    m_form.setStatus(QStringLiteral("PTT released: FS port lost"));
    qCWarning(lcFootswitch, "PTT released: FS port lost");
}

void Footswitch::MSComm1_OnComm()
{
    m_form.trap(QStringLiteral("MSComm1_OnComm"), [&] {
        // At a station, edges on this port are ignored.
        if (!m_form.isOperator())
            return;
        // Trace: the port opens with the switch down, so m_armed is false. Its release edge (DSR
        // down) arms it and starts the dekey timer, and the next press edge keys.
        const bool dsr = m_form.MSComm1.DSRHolding();
        if (!dsr)
            m_armed = true;
        else if (!m_armed)
            return; // still the press it was found in
        if (dsr) {
            // A debounce of 0 means "no debounce": act on the key-down now, as a timer of
            // interval 0 would never fire.
            if (m_form.debouncetime.count() == 0) {
                DebounceTimerKey_Timer();
            } else {
                // A bounce while the key timer runs does not restart it: enabling a running timer
                // keeps its phase, so the press acts debouncetime after its first edge.
                m_key->setInterval(m_form.debouncetime);
                m_key->setEnabled(true);
            }
        } else {
            // A release edge that has not yet ticked is likewise not restarted by later bounces.
            m_dekey->setEnabled(true);
        }
    });
}

// Trace with debouncetime 50: press at 0 ms, release at 5 ms. The dekey timer ticks at 15 ms,
// releases, and disables itself. At 50 ms DSR is up and dekey is idle, so the key tick stops its
// timer without pressing.
void Footswitch::DebounceTimerKey_Timer()
{
    // A release that already acted (its debounce is shorter) ends this press: keying now would
    // leave the radio transmitting with the footswitch up until the transmit timeout.
    if (m_key->enabled() && !m_dekey->enabled() && !m_form.MSComm1.DSRHolding()) {
        m_key->setEnabled(false);
        return;
    }
    m_form.trapSend(QStringLiteral("DebounceTimerKey_Timer"), QString::fromLatin1(kPressRefused.text),
                    QString::fromLatin1(kPressRefused.title), [&] {
                        m_pressed = true;
                        m_ptt.press(PttSource::Footswitch);
                        // The timer is disabled only after press returns, so a press that throws
                        // leaves it enabled, and its next tick tries again.
                        m_key->setEnabled(false);
                    });
}

void Footswitch::DebounceTimerDekey_Timer()
{
    m_form.trapSend(QStringLiteral("DebounceTimerDekey_Timer"), QString::fromLatin1(kReleaseRefused.text),
                    QString::fromLatin1(kReleaseRefused.title), [&] {
                        m_pressed = false;
                        m_ptt.release(PttSource::Footswitch);
                        // As with the key timer, a throwing release keeps the dekey timer ticking
                        // until the release succeeds.
                        m_dekey->setEnabled(false);
                    });
}

void Footswitch::mnuFSEnabled_Click()
{
    m_form.trap(QStringLiteral("mnuFSEnabled"), [&] {
        auto lamps = [&](int dsr, int fsEnabled, int dtr) {
            m_form.shpDSR.setFillColor(kGreen);
            m_form.shpDSR.setFillStyle(dsr);
            m_form.shpFSEnabled.setFillColor(kGreen);
            m_form.shpFSEnabled.setFillStyle(fsEnabled);
            m_form.shpDTR.setFillColor(kGreen);
            m_form.shpDTR.setFillStyle(dtr);
        };
        const bool operatorMode = m_form.isOperator();
        const bool stationMode = m_form.isStation();
        const form::Switch fs = m_form.fsEnabled();
        // The branches below follow the switch's state after the flip.
        fs.flip(m_form);
        if (fs.on()) {
            if (operatorMode) {
                // An operator lights the DSR lamp; a station lights FS-enabled and DTR. In neither
                // mode the lamps and status are left as they are.
                lamps(Lamp::kSolid, Lamp::kTransparent, Lamp::kTransparent);
                m_form.setStatus(QStringLiteral("local FS enabled"));
            } else if (stationMode) {
                lamps(Lamp::kTransparent, Lamp::kSolid, Lamp::kSolid);
                m_form.setStatus(QStringLiteral("remote FS enabled"));
            }
            if (!m_form.readFsComPort())
                return;
            // A port number of 0 skips the handler; any other number is passed to the port menu's
            // handler as if chosen there.
            if (const int16_t n = form::PortMenus::portNumber(m_form.comport))
                m_ports.mnuPortsCom_Click(n);
        } else {
            if (operatorMode || stationMode) {
                lamps(Lamp::kTransparent, Lamp::kTransparent, Lamp::kTransparent);
                m_form.setStatus(operatorMode ? QStringLiteral("local FS disabled")
                                              : QStringLiteral("remote FS disabled"));
            }
        }
    });
}

void Footswitch::mnuDTRPTT_Click()
{
    m_form.trap(QStringLiteral("mnuDTRPTT remote station"), [&] {
        m_form.DTRPTT = form::PttLine::Dtr;
        // The DTRPTT setting is stored as "0" for DTR and "1" for RTS, and the two menu checks are
        // kept opposite.
        m_form.SaveSetting(form::settings::kDtrPtt, QStringLiteral("0"));
        m_form.mnuDTRPTT.setChecked(true);
        m_form.mnuRTSPTT.setChecked(false);
    });
}

void Footswitch::mnuRTSPTT_Click()
{
    m_form.trap(QStringLiteral("mnuRTSPTT remote station"), [&] {
        m_form.DTRPTT = form::PttLine::Rts;
        m_form.SaveSetting(form::settings::kDtrPtt, QStringLiteral("1"));
        m_form.mnuDTRPTT.setChecked(false);
        m_form.mnuRTSPTT.setChecked(true);
    });
}

} // namespace ptt
