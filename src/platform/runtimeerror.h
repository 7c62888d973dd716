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

// Runs body; a RuntimeError (or any other exception) ends it and goes to onError.
// What body did before the throw stays done.
void trapErrors(const std::function<void()> &body, const std::function<void(const RuntimeError &)> &onError);

} // namespace platform
