#pragma once

#include "form/controls.h"
#include "form/formservices.h"
#include "form/settingkeys.h"
#include "form/values.h"

namespace form {

// An off/on setting (stored "0"/"1") and the menu item whose check mark shows it.
struct Switch {
    const settings::Key &key;
    bool &value;
    MenuItem &item;

    bool on() const { return value; }
    bool off() const { return !value; }
    // On becomes off and off on; the check mark follows and the value is saved.
    void flip(const FormServices &form) const;
};

} // namespace form
