#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace platform {

// A serial line's settings as the program writes them: "9600,N,8,1".
struct LineSettings {
    enum class Parity { None, Even, Odd, Mark, Space };
    enum class StopBits { One, OneAndHalf, Two };

    qint32 baudRate;
    Parity parity;
    int dataBits; // 5 to 8
    StopBits stopBits;
};

// "9600,N,8,1": baud (1 to 9 digits, above 0), parity N/E/O/M/S in either case, data bits 5 to
// 8, stop bits 1, 1.5 or 2; four fields split by commas, no spaces. Nothing when the text is
// anything else.
std::optional<LineSettings> parseLineSettings(const QString &text);

} // namespace platform
