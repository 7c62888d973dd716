#pragma once

#include <QString>

namespace platform {

// How the advice in the program's texts names the program: "ostrel" when that is what PATH finds,
// otherwise the path it was started as, so that a hint copied into a shell runs.
QString programCommand();
// Set once at start from the running program; before that, and in the tests, "ostrel".
void setProgramCommand(const QString &command);
// The command worked out for the program at path with the search path given (PATH's value).
QString commandFor(const QString &programPath, const QString &searchPath);

// text with each "ostrel config" as the program is to be run now.
QString withProgramCommand(const QString &text);

} // namespace platform
