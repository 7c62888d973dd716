#include "platform/runtimeerror.h"

#include <QLoggingCategory>

namespace platform {

namespace {

Q_LOGGING_CATEGORY(lcTrap, "ostrel.trap", QtInfoMsg)

void defaultFault(const QString &line)
{
    if (qEnvironmentVariableIntValue("OSTREL_FAULTS_FATAL") != 0)
        qFatal("%s", qUtf8Printable(line));
}

FaultHandler &faultHandler()
{
    static FaultHandler handler = defaultFault;
    return handler;
}

} // namespace

FaultHandler setFaultHandler(FaultHandler handler)
{
    FaultHandler old = std::move(faultHandler());
    faultHandler() = handler ? std::move(handler) : FaultHandler(defaultFault);
    return old;
}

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

void trapErrors(const QString &context, const std::function<void()> &body,
                const std::function<void(const RuntimeError &)> &onError)
{
    try {
        body();
    } catch (const RuntimeError &e) {
        onError(e);
    } catch (const std::bad_alloc &) {
        onError(RuntimeError(7, QStringLiteral("Out of memory")));
    } catch (const std::exception &e) {
        // Not a failure of the moment but a fault to mend: told to whoever reads the log, not
        // to the user as if it were theirs.
        const QString line = QStringLiteral("fault in %1: %2").arg(context, QString::fromLocal8Bit(e.what()));
        qCCritical(lcTrap).noquote() << line;
        faultHandler()(line);
    }
}

void logTrapped(const QString &context, const RuntimeError &e)
{
    qCInfo(lcTrap).noquote() << QStringLiteral("%1 failed: %2").arg(context, e.report());
}

void trapQuietly(const QString &context, const std::function<void()> &body)
{
    trapErrors(context, body, [&](const RuntimeError &e) { logTrapped(context, e); });
}

} // namespace platform
