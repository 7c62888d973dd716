#pragma once

#include "form/controls.h"
#include "form/formservices.h"
#include "form/settingkeys.h"
#include "form/values.h"

#include <QString>

namespace form {

// A stored "0"/"1" setting and the menu item whose check mark shows it.
struct Switch {
    const settings::Key &key;
    QString &value;
    MenuItem &item;

    bool on() const { return isOn(value); }
    bool off() const { return isOff(value); }
    // "0" becomes "1" and "1" becomes "0", the check mark follows and the value is saved; any
    // other stored text is left alone and not saved: false then.
    bool flip(const FormServices &form) const;
};

} // namespace form
