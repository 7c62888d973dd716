// A connected, polling pair of ostrel processes at rest: CPU time of each per minute of wall time
// (as a share of one core) and each one's peak resident memory. Two headless processes over
// 127.0.0.1, the operator polling every second, the station's VFO port on a stand-in radio when
// one was built, so that every poll is answered and the answers cross the link.
#include "benchmain.h"
#include "testkit/freeport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

// How long the pair rests while measured; OSTREL_IDLE_SECONDS changes it.
int restSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("OSTREL_IDLE_SECONDS", &ok);
    return ok && s > 0 ? s : 25;
}

constexpr int kWarmUpMs = 3000;

// CPU time of a process, in seconds: the scheduler's nanosecond count summed over its threads
// (the tick counts of /proc/PID/stat are too coarse for a process that rests).
std::optional<double> cpuSeconds(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    if (!tasks.exists())
        return std::nullopt;
    double ns = 0;
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &id : ids) {
        QFile f(tasks.filePath(id + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly))
            ns += f.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e9;
}

// Whether any thread of the process has a child running.
bool hasChildren(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(id + QStringLiteral("/children")));
        if (f.open(QIODevice::ReadOnly) && !f.readAll().trimmed().isEmpty())
            return true;
    }
    return false;
}

// VmHWM, the peak resident set, in MiB.
double peakMiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

bool configure(const QString &settingsFile, const QList<QStringList> &values, QString *error)
{
    for (const QStringList &v : values) {
        QProcess p;
        p.start(QStringLiteral(OSTREL_BINARY), QStringList{QStringLiteral("--settings"), settingsFile,
                                                           QStringLiteral("config"), QStringLiteral("set")} +
                                                   v);
        if (!p.waitForFinished(10000) || p.exitCode() != 0) {
            p.kill();
            p.waitForFinished(2000);
            *error = QStringLiteral("ostrel config set ") + v.join(u' ') + QStringLiteral(" failed: ") +
                     QString::fromLocal8Bit(p.readAllStandardError());
            return false;
        }
    }
    return true;
}

// The same link key of its own at both ends: the authenticated link refuses the built-in one.
bool setKey(const QString &settingsFile, QString *error)
{
    QProcess p;
    p.start(QStringLiteral(OSTREL_BINARY), QStringList{QStringLiteral("--settings"), settingsFile,
                                                       QStringLiteral("config"), QStringLiteral("set-key")});
    p.write("bench shared link key 7kq3\n");
    p.closeWriteChannel();
    if (p.waitForFinished(10000) && p.exitCode() == 0)
        return true;
    p.kill();
    p.waitForFinished(2000);
    *error =
        QStringLiteral("ostrel config set-key failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    return false;
}

// One headless ostrel; ended with SIGTERM (as a service manager would), killed if it lingers.
class End {
public:
    explicit End(const QString &settingsFile)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(OSTREL_BINARY), {QStringLiteral("--settings"), settingsFile});
    }
    ~End()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    End(const End &) = delete;
    End &operator=(const End &) = delete;

    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Everything written to standard error so far: the status lines show the link's state.
    const QByteArray &log()
    {
        m_log += m_process.readAllStandardError();
        m_process.readAllStandardOutput();
        return m_log;
    }

private:
    QProcess m_process;
    QByteArray m_log;
};

// The stand-in radio prints the device it serves as its first line.
class Radio {
public:
    Radio()
    {
#ifdef OSTREL_RADIO_STANDIN
        m_process.start(QStringLiteral(OSTREL_RADIO_STANDIN), QStringList{});
        if (m_process.waitForReadyRead(5000))
            m_device = QString::fromLocal8Bit(m_process.readLine().trimmed());
#endif
    }
    ~Radio()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    Radio(const Radio &) = delete;
    Radio &operator=(const Radio &) = delete;

    const QString &device() const
    {
        return m_device;
    }
    // Its commands are printed one a line: read so the pipe never fills, and counted.
    void drain()
    {
        m_commands += m_process.readAllStandardOutput().count('\n');
    }
    qint64 commands() const
    {
        return m_commands;
    }

private:
    QProcess m_process;
    QString m_device;
    qint64 m_commands = 0;
};

bool pumpUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

// secure: both ends on the authenticated link.
void idlePair(benchmark::State &state, bool secure)
{
    QTemporaryDir dir;
    const QString port = QString::number(testkit::freePort());
    const QString stationFile = dir.filePath(QStringLiteral("station.conf"));
    const QString operatorFile = dir.filePath(QStringLiteral("operator.conf"));
    Radio radio;
    const QString securelink = secure ? QStringLiteral("1") : QStringLiteral("0");
    QList<QStringList> station{{"settings", "securelink", securelink}, {"settings", "mode", "1"},
                               {"settings", "netmode", "1"},           {"settings", "autoconnect", "1"},
                               {"settings", "TCP Port", port},         {"settings", "FSEnabled", "0"},
                               {"settings", "VFOEnabled", "0"}};
    if (!radio.device().isEmpty())
        station << QStringList{"ports", "COM2", radio.device()} << QStringList{"settings", "vfoport", "2"}
                << QStringList{"settings", "VFOEnabled", "1"};
    const QList<QStringList> op{{"settings", "securelink", securelink},
                                {"settings", "mode", "0"},
                                {"settings", "netmode", "0"},
                                {"settings", "autoconnect", "1"},
                                {"settings", "TCP Port", port},
                                {"settings", "host", "127.0.0.1"},
                                {"settings", "FSEnabled", "0"},
                                {"settings", "VFOEnabled", "0"},
                                {"settings", "poll", "1"},
                                {"settings", "polltime", "1000"}};
    QString error;
    if (!configure(stationFile, station, &error) || !configure(operatorFile, op, &error) ||
        (secure && (!setKey(stationFile, &error) || !setKey(operatorFile, &error)))) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }

    End stationEnd(stationFile);
    QThread::msleep(300); // listening before the operator connects
    End operatorEnd(operatorFile);
    const bool connected = pumpUntil(
        [&] {
            radio.drain();
            return operatorEnd.log().contains("ostrel.status: Network connected") &&
                   stationEnd.log().contains("connected");
        },
        15000);
    if (!connected) {
        const QByteArray logs = "the two ends did not connect: " + operatorEnd.log() + stationEnd.log();
        state.SkipWithError(logs.constData());
        return;
    }
    // At rest means after the start's own work: the warm-up, and any helper a start runs (the
    // voice client's version looked up with dpkg-query, seconds on a busy machine) gone again.
    QElapsedTimer warm;
    warm.start();
    pumpUntil(
        [&] {
            radio.drain();
            return warm.elapsed() >= kWarmUpMs && !hasChildren(operatorEnd.pid()) &&
                   !hasChildren(stationEnd.pid());
        },
        kWarmUpMs + 30000);

    const int rest = restSeconds();
    for (auto _ : state) {
        const auto op0 = cpuSeconds(operatorEnd.pid()), st0 = cpuSeconds(stationEnd.pid());
        const qint64 commands0 = radio.commands();
        QElapsedTimer wall;
        wall.start();
        pumpUntil(
            [&] {
                radio.drain();
                operatorEnd.log();
                stationEnd.log();
                return false;
            },
            rest * 1000);
        const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        const auto op1 = cpuSeconds(operatorEnd.pid()), st1 = cpuSeconds(stationEnd.pid());
        if (!op0 || !op1 || !st0 || !st1 || !operatorEnd.running() || !stationEnd.running()) {
            state.SkipWithError("an end stopped while at rest");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["operator_cpu_pct"] = 100.0 * (*op1 - *op0) / seconds;
        state.counters["station_cpu_pct"] = 100.0 * (*st1 - *st0) / seconds;
        state.counters["operator_cpu_s_per_min"] = 60.0 * (*op1 - *op0) / seconds;
        state.counters["station_cpu_s_per_min"] = 60.0 * (*st1 - *st0) / seconds;
        state.counters["operator_peak_mib"] = peakMiB(operatorEnd.pid());
        state.counters["station_peak_mib"] = peakMiB(stationEnd.pid());
        // The poll asks two things a second ("IF;FB;"): the radio's count shows the pair really polled.
        state.counters["radio_commands_per_s"] = static_cast<double>(radio.commands() - commands0) / seconds;
    }
}

} // namespace

void BM_IdlePair(benchmark::State &state)
{
    idlePair(state, false);
}

void BM_IdlePairSecure(benchmark::State &state)
{
    idlePair(state, true);
}

BENCHMARK(BM_IdlePair)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdlePairSecure)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
