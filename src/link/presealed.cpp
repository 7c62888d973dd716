#include "link/presealed.h"

#include "crypto/cipher.h"
#include "form/linkview.h"
#include "link/messages.h"
#include "platform/runtimeerror.h"

namespace link {

PreSealed::PreSealed(const form::LinkView &form)
    : m_form(form), m_slots{Slot{messages::kPttOn, {}, {}}, Slot{messages::kPttOff, {}, {}}},
      m_idle(form.createTimer())
{
    for (int i = 0; i < kKeepAlives; ++i)
        m_slots.push_back(Slot{messages::kPttKeepAlive, {}, {}});
    m_idle->setInterval(kIdleDelayMs);
    m_idle->setOnTick([this] { sealNext(); });
}

PreSealed::~PreSealed() = default;

QString PreSealed::take(const QString &text)
{
    bool kept = false;
    for (Slot &slot : m_slots) {
        if (slot.text != text)
            continue;
        kept = true;
        if (!current(slot))
            continue;
        QString sealed;
        sealed.swap(slot.sealed);
        slot.passPhrase.clear();
        prepare();
        return sealed;
    }
    if (kept)
        prepare();
    return {};
}

void PreSealed::prepare()
{
    if (wanted())
        m_idle->setEnabled(true); // a refill already waiting keeps its time
}

bool PreSealed::ready() const
{
    for (const Slot &slot : m_slots)
        if (needed(slot) && !current(slot))
            return false;
    return true;
}

bool PreSealed::current(const Slot &slot) const
{
    // Compared in full at every use: a text sealed under any other key is never sent.
    return !slot.sealed.isEmpty() && slot.passPhrase == m_form.Password;
}

bool PreSealed::needed(const Slot &slot) const
{
    return slot.text != messages::kPttKeepAlive || m_form.pttkeepalive.count() > 0;
}

bool PreSealed::wanted() const
{
    return m_form.isOperator() && !ready();
}

void PreSealed::sealNext()
{
    // One derivation per tick, so whatever waits on the event loop runs between the two.
    m_idle->setEnabled(false);
    if (!wanted())
        return;
    for (Slot &slot : m_slots) {
        if (!needed(slot) || current(slot))
            continue;
        try {
            slot.sealed = crypto::SealText(slot.text, m_form.Password);
            slot.passPhrase = m_form.Password;
        } catch (const platform::RuntimeError &e) {
            // No retry here: the press seals on the spot and reports the failure where it is seen.
            platform::logTrapped(QStringLiteral("sealing a message ahead"), e);
            slot.sealed.clear();
            return;
        }
        break;
    }
    prepare();
}

} // namespace link
