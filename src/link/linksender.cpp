#include "link/linksender.h"

#include "crypto/cipher.h"
#include "form/linkview.h"
#include "link/framing.h"

namespace securelink {

void LinkSender::send(const QString &text)
{
    auto &socket = m_form.wskServer1;
    if (socket.Secure()) {
        // TLS seals and checks every record: the text goes framed, never sealed again. A frame
        // holds at most kMaxFrame bytes, and an empty one would break the other end's stream.
        for (qsizetype at = 0; at < text.size(); at += kMaxFrame)
            socket.SendData(frame(text.mid(at, kMaxFrame)));
        return;
    }
    QString sealed = m_preSealed.take(text);
    if (sealed.isEmpty())
        sealed = crypto::SealText(text, m_form.Password);
    socket.SendData(sealed);
}

} // namespace securelink
