#include "link/linksender.h"

#include "app/frmquenlar.h"
#include "link/cipher.h"

namespace securelink {

void LinkSender::send(const QString &text)
{
    m_form.wskServer1.SendData(SealText(text, m_form.Password));
}

}  // namespace securelink
