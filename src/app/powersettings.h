#pragma once

namespace form {
class frmQuenlar;
}

namespace app {

// Reads the radio power and transmission log settings into the form, once, at start.
void readPowerSettings(form::frmQuenlar &form);

} // namespace app
