#include "app/securelink/securelinksetting.h"

#include "app/keyrisk.h"
#include "crypto/securelink/linkpsk.h"
#include "form/frmquenlar.h"
#include "form/settingread.h"
#include "link/linkcontrol.h"
#include "link/linktexts.h"
#include "platform/programcommand.h"
#include "platform/securelink/secret.h"

namespace securelink {

SecureLinkSetting::SecureLinkSetting(form::frmQuenlar &form, link::LinkControl &link, Derive derive)
    : m_form(form), m_link(link), m_derive(std::move(derive))
{
    if (!m_derive)
        m_derive = [](const QString &linkKey) { return securelink::linkPresharedKey(linkKey); };
}

void SecureLinkSetting::read()
{
    m_form.securelink = form::settings::readSwitch(m_form.settings(), form::settings::kSecureLink);
    form::showSwitch(m_form.securelink, m_form.mnuSecureLink);
    apply();
}

void SecureLinkSetting::apply()
{
    const bool on = m_form.securelink;
    const QString linkKey = on ? m_form.Password : QString();
    // A key that could not be made is tried again at the next chance.
    if (m_given && m_given->on == on && m_given->linkKey == linkKey && !m_underivable)
        return;
    const bool atStart = !m_given;
    const bool switched = m_given && m_given->on != on;
    m_given = Given{on, linkKey};

    QByteArray key;
    std::optional<link::CauseText> bar;
    m_underivable = false;
    if (on && app::isDefaultLinkKey(linkKey)) {
        // Every copy of the program has it: the authentication would prove nothing.
        bar = link::CauseText{
            QStringLiteral("authenticated link refused: the link key is the built-in default"),
            platform::withProgramCommand(QStringLiteral(
                "every copy of Ostrel has it, so it proves nothing; set your own key at both ends: "
                "Options > Change Encryption Key, or ostrel config set-key --generate"))};
    } else if (on) {
        if (m_derivedFrom != linkKey) {
            forget();
            m_key = m_derive(linkKey);
            m_derivedFrom = linkKey;
        }
        if (m_key.isEmpty()) {
            // Never the plain link in its place: it would pass for the authenticated one.
            m_derivedFrom.reset();
            m_underivable = true;
            bar = link::CauseText{
                QStringLiteral("authenticated link not started: its key could not be derived"),
                QStringLiteral("the derivation needs about 32 MiB of memory; the link stays off rather "
                               "than run unauthenticated, and is tried again at the next menu choice or "
                               "start")};
        } else {
            key = m_key;
        }
    }
    auto &socket = m_form.wskServer1;
    socket.setPresharedKey(key);
    releaseSecret(key);
    if (bar) {
        m_link.bar(*bar, atStart);
        return;
    }
    const bool lifted = m_link.barred();
    if (lifted)
        m_link.lift(); // what the bar held back goes ahead in the new mode
    if (atStart)
        return; // the start's own Connect or Listen follows

    const QString what =
        switched ? (on ? QStringLiteral("authenticated link on") : QStringLiteral("authenticated link off"))
                 : QStringLiteral("authenticated link: new link key");
    switch (socket.State()) {
    case platform::Socket::Closed:
        m_form.setStatus(what);
        break;
    case platform::Socket::Listening:
        // Newcomers are met in the new mode from now on.
        if (!lifted)
            m_link.listen();
        m_form.setStatus(QStringLiteral("%1: listening on port %2").arg(what, m_form.port));
        break;
    default:
        // A connect the bar held back has just started in the new mode and says so itself.
        if (!lifted)
            m_form.setStatus(what + QStringLiteral(": takes effect at the next connection"));
        break;
    }
}

void SecureLinkSetting::forget()
{
    releaseSecret(m_key);
}

SecureLinkSetting::~SecureLinkSetting()
{
    forget();
}

} // namespace securelink
