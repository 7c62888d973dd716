/*
 * Checks trapErrors and trapQuietly, which run a body and sort out what it throws. TrapLog
 * installs a Qt message handler that keeps only ostrel.trap lines. FaultRecorder installs a fault
 * handler that collects fault lines. Both put back what they replaced when destroyed, so each case
 * starts with empty records.
 */
#include "platform/runtimeerror.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>

#include <new>
#include <optional>
#include <stdexcept>

namespace {

// The trap's log lines, while it lives.
class TrapLog {
public:
    // qInstallMessageHandler returns the handler it replaces, and the destructor reinstalls it.
    TrapLog() { s_previous = qInstallMessageHandler(&TrapLog::handle); }
    ~TrapLog()
    {
        qInstallMessageHandler(s_previous);
        // s_lines is static, so clearing it keeps one case's lines out of the next.
        s_lines.clear();
    }
    static inline QStringList s_lines;

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        // Lines of other categories are dropped here and not passed on to the previous handler.
        if (QLatin1String(context.category) == QLatin1String("ostrel.trap"))
            s_lines << text;
    }
    static inline QtMessageHandler s_previous = nullptr;
};

// The fault handler as a test's recorder, the one before it back afterwards.
class FaultRecorder {
public:
    // setFaultHandler returns the handler it replaces. The lambda captures this, so the recorder
    // has to stay alive while it is installed.
    FaultRecorder() : m_previous(platform::setFaultHandler([this](const QString &line) { faults << line; }))
    {
    }
    ~FaultRecorder() { platform::setFaultHandler(m_previous); }
    QStringList faults;

private:
    platform::FaultHandler m_previous;
};

} // namespace

TEST(Traps, ARunTimeErrorGoesToTheHandlerAndAFaultOnlyToTheLogAndTheFaultHandler)
{
    // A RuntimeError reaches onError with its own number, and std::bad_alloc arrives as number 7.
    // Any other exception goes to the fault handler as a line naming the trap, and onError is not
    // called.
    struct Case {
        const char *name;
        std::function<void()> body;
        std::optional<long> reported; // the number onError gets
        QString fault;                // the fault handler's line, if any
    } cases[] = {
        {"run-time error",
         [] { throw platform::RuntimeError(40006, QStringLiteral("not connected")); },
         40006,
         {}},
        {"out of memory", [] { throw std::bad_alloc(); }, 7, {}},
        {"fault", [] { throw std::out_of_range("index 9 of 3"); }, std::nullopt,
         QStringLiteral("fault in mnuDebounce: index 9 of 3")},
        {"nothing thrown", [] {}, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrapLog log;
        FaultRecorder recorder;
        std::optional<long> reported;
        platform::trapErrors(QStringLiteral("mnuDebounce"), c.body,
                             [&](const platform::RuntimeError &e) { reported = e.number(); });
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(recorder.faults, c.fault.isEmpty() ? QStringList() : QStringList{c.fault});
        // Every fault line is also logged, and nothing else is logged in these cases.
        EXPECT_EQ(TrapLog::s_lines, recorder.faults);
    }
}

TEST(Traps, AQuietTrapLogsOneLineWithTheCause)
{
    TrapLog log;
    int after = 0;
    // The throw leaves the body at once, so after stays 0. The log line joins the trap's name,
    // "failed", the number and the message.
    platform::trapQuietly(QStringLiteral("PTT keep-alive send"), [&] {
        throw platform::RuntimeError(40006, QStringLiteral("Wrong protocol or connection state"));
        ++after;
    });
    EXPECT_EQ(after, 0);
    EXPECT_EQ(TrapLog::s_lines,
              QStringList{"PTT keep-alive send failed: 40006 - Wrong protocol or connection state"});
}
