#include "cat/shuttlekeys.h"

#include "form/catview.h"
#include "link/linksender.h"
#include "platform/keystate.h"
#include "platform/timer.h"

namespace cat {

namespace {

struct ShuttleKey {
    int code;
    const char *command;
    const char *before; // status before sending, or nullptr
    const char *after;
};

const ShuttleKey kKeys[] = {
    {124, "SWT18;", nullptr, "Mode Up sent to station"},
    {135, "SWT11;", nullptr, "A/B sent to station"},
    {134, "SWT13;", nullptr, "A>B sent to station"},
    {133, "SWH13;", nullptr, "Split sent to station"},
    {132, "UP1;", "Shuttle Jog Right - UP 10", "UP 10 sent to station"},
    {131, "DN1;", "Shuttle Jog Left - DN 10", "DN 10 sent to station"},
    {130, "UP8;", "Shuttle Ring Right 1-3 - UP 100", "UP 100 sent to station"},
    {129, "DN8;", "Shuttle Ring Left 1-3 - DN 100", "DN 100 sent to station"},
    {128, "UP4;", "Shuttle Ring Right 4-6 - UP 1000", "UP 1000 sent to station"},
    {127, "DN4;", "Shuttle Ring Left 4-6 - DN 1000", "DN 1000 sent to station"},
    {126, "UP7;", nullptr, "UP 5000 sent to station"},
    {125, "DN7;", nullptr, "DN 5000 sent to station"},
};

constexpr int16_t kNewlyPressed = static_cast<int16_t>(0x8001);

} // namespace

ShuttleKeys::ShuttleKeys(const form::CatView &form, link::LinkSender &sender, platform::KeyState &keys)
    : m_form(form), m_sender(sender), m_keys(keys), m_timer(form.createTimer())
{
    m_timer->setInterval(5);
    m_timer->setOnTick([this] { tmrKeycheck_Timer(); });
    m_pressesTold = m_keys.setOnPress([this] {
        m_pressSinceScan = true;
        m_timer->wake();
    });
}

ShuttleKeys::~ShuttleKeys()
{
    m_keys.setOnPress(nullptr);
}

void ShuttleKeys::apply()
{
    const bool on = m_form.isOperator();
    if (m_timer->enabled() != on)
        m_timer->setEnabled(on);
}

void ShuttleKeys::tmrKeycheck_Timer()
{
    m_pressSinceScan = false;
    scan();
    // A press during the scan (a report's event loop) keeps the timer awake for it.
    if (m_pressesTold && !m_pressSinceScan)
        m_timer->sleep();
}

void ShuttleKeys::scan()
{
    // Every code is queried each tick, so a press is counted once; the highest newly pressed
    // code wins, and one outside the table hides a table key pressed in the same tick.
    int pressed = 0;
    for (int code = 1; code <= 255; ++code)
        if (m_keys.GetAsyncKeyState(code) == kNewlyPressed)
            pressed = code;
    const ShuttleKey *key = nullptr;
    for (const auto &k : kKeys)
        if (k.code == pressed)
            key = &k;
    if (!key)
        return;
    if (key->before)
        m_form.setStatus(QString::fromLatin1(key->before));
    if (!m_form.isOperator())
        return;
    platform::trapErrors(
        QStringLiteral("tmrKeycheck_Timer"),
        [&] {
            m_sender.send(QString::fromLatin1(key->command));
            m_form.setStatus(QString::fromLatin1(key->after));
        },
        [&](const platform::RuntimeError &e) {
            // A shuttle turned while the link is down: the step is dropped, not queued.
            if (e.number() == platform::err::kWrongProtocolOrState)
                m_form.setStatus(link::notConnectedStatus());
            else
                m_form.errorReport(QStringLiteral("tmrKeycheck_Timer"), e);
        });
}

} // namespace cat
