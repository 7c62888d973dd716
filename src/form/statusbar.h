#pragma once

#include "form/controls.h"

#include <QString>

#include <vector>

namespace form {

// One field of the status bar: a short text that stays while its state holds, the whole story
// one hover away, and whether it warns. An empty text hides the field.
class StatusField : public Observable {
public:
    explicit StatusField(QString name) : m_name(std::move(name)) {}

    const QString &name() const { return m_name; }
    const QString &text() const { return m_text; }
    const QString &toolTip() const { return m_toolTip; }
    bool warning() const { return m_warning; }

    void show(const QString &text, const QString &toolTip = QString(), bool warning = false)
    {
        if (m_text == text && m_toolTip == toolTip && m_warning == warning)
            return;
        m_text = text;
        m_toolTip = toolTip;
        m_warning = warning;
        notify();
    }
    void clear() { show(QString()); }

private:
    QString m_name;
    QString m_text;
    QString m_toolTip;
    bool m_warning = false;
};

// The bar under the window's controls: the state of the link, its round trip, the key's risk
// and the rig control server, each in a field of its own, so that no event line replaces them.
struct StatusBar {
    StatusField link{QStringLiteral("sbLink")};
    StatusField roundTrip{QStringLiteral("sbRoundTrip")};
    StatusField keyRisk{QStringLiteral("sbKeyRisk")};
    StatusField rigctl{QStringLiteral("sbRigctl")};
    StatusField keepAlive{QStringLiteral("sbKeepAlive")};
    StatusField radio{QStringLiteral("sbRadio")}; // the station's radio: on, off or unknown

    std::vector<const StatusField *> fields() const
    {
        return {&link, &roundTrip, &keepAlive, &keyRisk, &rigctl, &radio};
    }
};

} // namespace form
