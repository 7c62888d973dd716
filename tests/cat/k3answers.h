#pragma once

#include <QString>

#include <initializer_list>
#include <utility>

namespace cat {

// A K3 "IF" answer of 38 characters with VFO A at hz (11 digits), receiving, split off, mode
// digit 0; then each given character placed at its column (1-based, column 1 is the "I").
inline QString ifAnswer(const char *hz, std::initializer_list<std::pair<int, char>> columns = {})
{
    QString answer = QStringLiteral("IF") + QLatin1String(hz) + QStringLiteral("     -000000 0000000000 ;");
    for (const auto &[column, c] : columns)
        answer[column - 1] = QLatin1Char(c);
    return answer;
}

// A K3 "FB" answer: VFO B at hz (11 digits).
inline QString fbAnswer(const char *hz)
{
    return QStringLiteral("FB") + QLatin1String(hz) + QLatin1Char(';');
}

} // namespace cat
