#pragma once

#include <QString>

namespace app {
class frmQuenlar;
}

namespace securelink {

// The one way to send a link message: sealed with the link key, written to the socket.
// Throws the socket's 40006 when not connected, the cipher's error when sealing fails.
class LinkSender {
public:
    explicit LinkSender(app::frmQuenlar &form) : m_form(form) {}

    void send(const QString &text);

private:
    app::frmQuenlar &m_form;
};

}  // namespace securelink
