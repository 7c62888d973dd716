#pragma once

#include <QString>

#include <functional>
#include <stdexcept>

namespace platform {

// A failing operation, carrying the number and description the program's reports show.
class RuntimeError : public std::runtime_error {
public:
    RuntimeError(long number, const QString &description);

    long number() const { return m_number; }
    const QString &description() const { return m_description; }

    // "13 - Type mismatch": the tail of every error report.
    QString report() const;

private:
    long m_number;
    QString m_description;
};

namespace err {
constexpr long kOverflow = 6;
constexpr long kTypeMismatch = 13;
constexpr long kFileNotFound = 53;
constexpr long kInvalidPortNumber = 8002;
constexpr long kPortAlreadyOpen = 8005;
constexpr long kPortNotOpen = 8012;
constexpr long kWrongProtocolOrState = 40006;
constexpr long kCipher = -2147221504L;
} // namespace err

[[noreturn]] void throwOverflow();
[[noreturn]] void throwTypeMismatch();

// Runs body; a RuntimeError (or running out of memory, as error 7) ends it and goes to onError.
// What body did before the throw stays done. Anything else thrown is a fault of the program, not
// an error of the user's: it ends body too, is logged with context, goes to the fault handler and
// never to onError.
void trapErrors(const QString &context, const std::function<void()> &body,
                const std::function<void(const RuntimeError &)> &onError);
// The same for a step whose failure the user need not hear of: the cause is logged in one line.
void trapQuietly(const QString &context, const std::function<void()> &body);
// That one line, for a trap that tells the user less than the cause (a status line only).
void logTrapped(const QString &context, const RuntimeError &e);

// Called with the log line of every fault trapErrors catches. The default one aborts where
// OSTREL_FAULTS_FATAL is set (the tests set it), and does nothing more elsewhere. Returns the
// handler it replaces.
using FaultHandler = std::function<void(const QString &line)>;
FaultHandler setFaultHandler(FaultHandler handler);

} // namespace platform
