#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace form {
class frmQuenlar;
}
namespace link {
class LinkControl;
}

namespace securelink {

// Setting "securelink": gives the socket the pre-shared key that the setting and the link key
// call for, an empty one when off. The key costs a slow derivation (scrypt, about a tenth of a
// second): it is made once per link key and kept. It is never logged or shown.
class SecureLinkSetting {
public:
    using Derive = std::function<QByteArray(const QString &linkKey)>;
    // derive: securelink::linkPresharedKey unless given.
    SecureLinkSetting(form::frmQuenlar &form, link::LinkControl &link, Derive derive = {});
    ~SecureLinkSetting();
    SecureLinkSetting(const SecureLinkSetting &) = delete;
    SecureLinkSetting &operator=(const SecureLinkSetting &) = delete;

    // At start-up, after the link key: reads the setting, shows its check mark, gives the key.
    void read();
    // After anything that may have changed the setting or the link key: a listening server
    // listens again in the new mode; a connection keeps its mode until it ends, and says so.
    // The authenticated link does not run with the built-in default key, nor with no key when
    // its derivation fails (an empty one from derive): the link is barred and says why.
    void apply();

private:
    // The derived key is let go of, its bytes overwritten.
    void forget();

    struct Given {
        bool on;
        QString linkKey; // what the key was derived from; empty when off
    };

    form::frmQuenlar &m_form;
    link::LinkControl &m_link;
    Derive m_derive;
    std::optional<Given> m_given; // what the socket has
    std::optional<QString> m_derivedFrom;
    QByteArray m_key;
    bool m_underivable = false; // the last derivation failed: the next apply tries again
};

} // namespace securelink
