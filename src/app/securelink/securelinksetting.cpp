#include "app/securelink/securelinksetting.h"

#include "crypto/securelink/linkpsk.h"
#include "form/frmquenlar.h"
#include "link/linkcontrol.h"
#include "link/linktexts.h"

namespace securelink {

SecureLinkSetting::SecureLinkSetting(form::frmQuenlar &form, link::LinkControl &link, Derive derive)
    : m_form(form), m_link(link), m_derive(std::move(derive))
{
    if (!m_derive)
        m_derive = [](const QString &linkKey) { return securelink::linkPresharedKey(linkKey); };
}

void SecureLinkSetting::read()
{
    m_form.securelink = m_form.GetSetting(form::settings::kSecureLink);
    m_form.SaveSetting(form::settings::kSecureLink, m_form.securelink);
    form::showSwitch(m_form.securelink, m_form.mnuSecureLink);
    apply();
}

void SecureLinkSetting::apply()
{
    const bool on = form::isOn(m_form.securelink);
    const QString linkKey = on ? m_form.Password : QString();
    if (m_given && m_given->on == on && m_given->linkKey == linkKey)
        return;
    const bool atStart = !m_given;
    const bool switched = m_given && m_given->on != on;
    m_given = Given{on, linkKey};

    QByteArray key;
    if (on) {
        if (m_derivedFrom != linkKey) {
            m_key = m_derive(linkKey);
            m_derivedFrom = linkKey;
        }
        key = m_key;
    }
    auto &socket = m_form.wskServer1;
    socket.setPresharedKey(key);
    if (on && key.isEmpty()) {
        // The socket has no key and runs plain: never let that pass for the authenticated link.
        m_derivedFrom.reset();
        m_given = Given{false, QString()};
        const QString text =
            QStringLiteral("authenticated link: its key could not be made, the link runs plain");
        m_form.setStatus(text);
        link::logLink(text);
        return;
    }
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
        m_link.listen();
        m_form.setStatus(QStringLiteral("%1: listening on port %2").arg(what, m_form.port));
        break;
    default:
        m_form.setStatus(what + QStringLiteral(": takes effect at the next connection"));
        break;
    }
}

} // namespace securelink
