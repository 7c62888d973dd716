#include "platform/runtimeerror.h"

namespace platform {

RuntimeError::RuntimeError(long number, const QString &description)
    : std::runtime_error(description.toStdString()), m_number(number), m_description(description)
{
}

QString RuntimeError::report() const
{
    return QString::number(m_number) + QStringLiteral(" - ") + m_description;
}

void throwOverflow()
{
    throw RuntimeError(err::kOverflow, QStringLiteral("Overflow"));
}

void throwTypeMismatch()
{
    throw RuntimeError(err::kTypeMismatch, QStringLiteral("Type mismatch"));
}

void trapErrors(const std::function<void()> &body, const std::function<void(const RuntimeError &)> &onError)
{
    try {
        body();
    } catch (const RuntimeError &e) {
        onError(e);
    } catch (const std::bad_alloc &) {
        onError(RuntimeError(7, QStringLiteral("Out of memory")));
    } catch (const std::exception &e) {
        // Anything unexpected is still reported as the program reports errors, never a crash.
        onError(RuntimeError(5, QStringLiteral("Invalid procedure call or argument: ") +
                                    QString::fromLocal8Bit(e.what())));
    }
}

} // namespace platform
