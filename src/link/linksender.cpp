#include "link/linksender.h"

#include "crypto/cipher.h"
#include "form/frmquenlar.h"

namespace securelink {

void LinkSender::send(const QString &text)
{
    QString sealed = m_preSealed.take(text);
    if (sealed.isEmpty())
        sealed = crypto::SealText(text, m_form.Password);
    m_form.wskServer1.SendData(sealed);
}

} // namespace securelink
