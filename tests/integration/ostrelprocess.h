#pragma once

#include "platform/settingsstore.h"
#include "support/eventloop.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <utility>

namespace fakes {

// A whole ostrel process as a user runs it, headless, with a settings file of its own: its log
// (standard error) read line by line as it comes. Killed when the test lets go of it.
class OstrelProcess {
public:
    using Settings = std::initializer_list<std::pair<const char *, const char *>>;

    // The environment of a headless start: no display, servers on loopback only.
    static QProcessEnvironment headless()
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("OSTREL_LISTEN_ADDRESS"), QStringLiteral("127.0.0.1"));
        return env;
    }

    // Writes the settings ("settings" section) into file, as "ostrel config set" would.
    static void configure(const QString &file, Settings settings)
    {
        platform::SettingsStore store(file);
        for (const auto &[key, value] : settings)
            store.SaveSetting(QStringLiteral("settings"), QString::fromLatin1(key),
                              QString::fromLatin1(value));
    }

    // asChild runs in the child before the program starts (to give up root, say).
    explicit OstrelProcess(const QString &settingsFile, const QProcessEnvironment &env = headless(),
                           const std::function<void()> &asChild = {})
    {
        m_process.setProcessEnvironment(env);
        if (asChild)
            m_process.setChildProcessModifier(asChild);
        m_process.start(QStringLiteral(OSTREL_BINARY), {QStringLiteral("--settings"), settingsFile});
    }
    // Ended as SIGTERM ends it, so that it lets go of its ports and their lock files.
    ~OstrelProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    OstrelProcess(const OstrelProcess &) = delete;
    OstrelProcess &operator=(const OstrelProcess &) = delete;

    QProcess &process() { return m_process; }

    // The log lines so far, without their line ends.
    const QStringList &lines()
    {
        pump();
        return m_lines;
    }

    // Waits up to ms for a line at index from or later that match() holds for; its index or -1.
    int waitLine(const std::function<bool(const QString &)> &match, int from = 0, int ms = 15000)
    {
        int found = -1;
        waitFor(
            [&] {
                pump();
                for (int i = from; i < m_lines.size(); ++i) {
                    if (match(m_lines[i])) {
                        found = i;
                        return true;
                    }
                }
                return m_process.state() == QProcess::NotRunning;
            },
            ms);
        return found;
    }
    int waitFor(const QString &line, int from = 0, int ms = 15000)
    {
        return waitLine([&](const QString &l) { return l == line; }, from, ms);
    }
    int count(const std::function<bool(const QString &)> &match)
    {
        pump();
        int n = 0;
        for (const QString &l : m_lines)
            n += match(l) ? 1 : 0;
        return n;
    }
    // Everything it said, for a failure message.
    std::string log()
    {
        pump();
        return m_lines.join(QLatin1Char('\n')).toStdString();
    }

private:
    void pump()
    {
        m_partial += m_process.readAllStandardError();
        qsizetype end;
        while ((end = m_partial.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_partial.left(end));
            m_partial.remove(0, end + 1);
        }
    }

    static bool waitFor(const std::function<bool()> &done, int ms) { return fakes::waitFor(done, ms); }

    QProcess m_process;
    QByteArray m_partial;
    QStringList m_lines;
};

} // namespace fakes
