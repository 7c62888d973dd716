#pragma once

#include <QString>

namespace form {

// A stored "0"/"1" switch; any other text is neither on nor off.
inline bool isOn(const QString &value)
{
    return value == QLatin1String("1");
}
inline bool isOff(const QString &value)
{
    return value == QLatin1String("0");
}

// The line of the FS port that keys the station's radio.
enum class PttLine { Dtr, Rts, None };

// What the stored values of the form's choices mean; the form and every view answer through these.
inline bool isOperatorMode(const QString &mode)
{
    return mode == QLatin1String("0");
}
inline bool isStationMode(const QString &mode)
{
    return mode == QLatin1String("1");
}
inline bool isClientNet(const QString &netmode)
{
    return netmode == QLatin1String("0");
}
inline bool isServerNet(const QString &netmode)
{
    return netmode == QLatin1String("1");
}
inline bool isMumbleSource(const QString &audiosource)
{
    return audiosource == QLatin1String("0");
}
inline bool isSonobusSource(const QString &audiosource)
{
    return audiosource == QLatin1String("1");
}
inline PttLine pttLineOf(const QString &DTRPTT)
{
    return DTRPTT == QLatin1String("0")   ? PttLine::Dtr
           : DTRPTT == QLatin1String("1") ? PttLine::Rts
                                          : PttLine::None;
}

} // namespace form
