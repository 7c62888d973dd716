#include "app/powersettings.h"

#include "form/frmquenlar.h"
#include "form/settingread.h"

#include <QLoggingCategory>

namespace app {

namespace {
Q_LOGGING_CATEGORY(lcPowerSettings, "ostrel.settings", QtInfoMsg)
}

void readPowerSettings(form::frmQuenlar &form)
{
    namespace key = form::settings;
    platform::SettingsStore &store = form.settings();
    // No fallback: without one there is no power-on line, and nothing is written for it.
    form.powerport = form.GetSetting(key::kPowerPort).trimmed();
    if (!form.powerport.isEmpty() && !key::numberOf(key::kPowerPort, form.powerport))
        qCWarning(lcPowerSettings).noquote()
            << QStringLiteral("setting powerport \"%1\" is not a port number from 1 to 16: no power-on line")
                   .arg(form.powerport);
    form.powerline =
        key::readChoice(store, key::kPowerLine).value_or(1) == 1 ? form::PttLine::Rts : form::PttLine::Dtr;
    form.powerpulse = key::readMs(store, key::kPowerPulse);
    form.poweractivelow = key::readChoice(store, key::kPowerActive).value_or(1) == 0;
    // Only CAT text goes to the radio: a command that is not one is the fallback's.
    const QString off = form.GetSetting(key::kPowerOffCommand).trimmed();
    form.poweroff = off.endsWith(QLatin1Char(';')) ? off : key::kPowerOffCommand.fallbackValue();
    form.txlogsize = static_cast<int64_t>(key::readNumber(store, key::kTxLogSize)) * 1024;
    form.txlogkeep = static_cast<int>(key::readNumber(store, key::kTxLogKeep));
}

} // namespace app
