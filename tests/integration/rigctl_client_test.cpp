/*
 * Runs the real Hamlib rigctl program against RigctlSession over loopback TCP and checks both what
 * rigctl prints and what reached the radio. InstantRadio is the backend: it applies the CAT
 * commands it is sent to its own RigState and records every CAT string, PTT call and state
 * request. SessionServer accepts each rigctl connection, gives it its own session over that one
 * backend, feeds it the bytes read and writes back its answers. A 5 ms timer also polls every
 * session, so reads that were left waiting get answered or time out. The fixture finds rigctl,
 * seeds the radio's state and starts one rigctl process per call.
 */
#include "qtapp.h"
#include "support/eventloop.h"

#include "cat/rigctlprotocol.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using cat::RigctlSession;
using cat::RigState;

namespace {

// A K3 behind a link that answers at once: a set shows in the next state asked for.
class InstantRadio : public cat::RigctlBackend {
public:
    RigState state;
    bool ptt = false;
    // Each string handed to sendCat, kept whole, so a test can look for a complete command group
    // such as "MD2;BW0240;".
    QList<QByteArray> cat;
    std::vector<bool> pttCalls;
    // Counts requestState calls; the tests that read only held state expect it to stay 0.
    int requests = 0;
    // Runs on every requestState, which lets a test fill in the state only some time after the
    // request.
    std::function<void()> onRequest;

    RigState rigState() const override { return state; }
    bool sendCat(const QByteArray &commands) override
    {
        cat << commands;
        // chopped(1) drops the final ';' so split yields no empty last piece. For example
        // "FA00007074000;" gives "FA00007074000", and mid(2).toLongLong() gives 7074000. Pieces
        // that match no branch are recorded but change nothing.
        for (const QByteArray &c : commands.chopped(1).split(';')) {
            if (c.startsWith("FA"))
                state.vfoA = c.mid(2).toLongLong();
            else if (c.startsWith("FB"))
                state.vfoB = c.mid(2).toLongLong();
            else if (c.startsWith("MD"))
                state.modeDigit = c.mid(2).toInt();
            else if (c.startsWith("BW"))
                state.set(cat::kWidth, c.mid(2).toInt());
            else if (c == "FT1")
                state.split = true;
            else if (c == "FR0")
                state.split = false;
        }
        return true;
    }
    // Changes nothing by itself: without an onRequest hook the state stays as it was, and the
    // waiting read ends in a timeout.
    bool requestState(unsigned) override
    {
        ++requests;
        if (onRequest)
            onRequest();
        return true;
    }
    bool setPtt(bool on) override
    {
        pttCalls.push_back(on);
        ptt = on;
        return true;
    }
    bool pttOn() const override { return ptt; }
};

// Loopback listener that gives each connection a session, as the program's server will.
class SessionServer {
public:
    SessionServer(cat::RigctlBackend &backend, RigctlSession::Limits limits)
        : m_backend(backend), m_limits(limits)
    {
        m_clock.start();
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
        // Waiting reads are looked at often; the program's server polls on state changes.
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            // Polling with the server's clock lets a session notice that a waited answer's time
            // has passed even when the client sends nothing.
            for (auto &c : m_conns)
                write(*c, c->session->poll(m_clock.elapsed()));
        });
        m_tick.start(5);
    }

    // Port 0 lets the system pick a free port, so port() is only meaningful after listen() has
    // succeeded.
    bool listen() { return m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0); }
    quint16 port() const { return m_server.serverPort(); }
    QString error() const { return m_server.errorString(); }
    int connections() const { return static_cast<int>(m_conns.size()); }
    // Every line any client sent, in order.
    QList<QByteArray> received() const { return m_received.split('\n'); }

private:
    struct Conn {
        QTcpSocket *socket;
        std::unique_ptr<RigctlSession> session;
    };

    void accept()
    {
        // Drains every pending connection, since one newConnection signal can stand for several.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            auto conn =
                std::make_unique<Conn>(Conn{socket, std::make_unique<RigctlSession>(m_backend, m_limits)});
            // The raw pointer stays valid for the lambdas because each Conn lives on the heap and
            // only its unique_ptr moves when the vector grows.
            Conn *c = conn.get();
            m_conns.push_back(std::move(conn));
            QObject::connect(socket, &QTcpSocket::readyRead, [this, c] {
                const QByteArray bytes = c->socket->readAll();
                m_received += bytes;
                write(*c, c->session->feed(bytes, m_clock.elapsed()));
            });
            QObject::connect(socket, &QTcpSocket::disconnected, [this, c] {
                for (auto it = m_conns.begin(); it != m_conns.end(); ++it) {
                    if (it->get() == c) {
                        // deleteLater, because this runs inside the socket's own signal; c must
                        // not be touched after the erase.
                        c->socket->deleteLater();
                        m_conns.erase(it); // the session goes, releasing its PTT
                        return;
                    }
                }
            });
        }
    }

    void write(Conn &c, const QByteArray &out)
    {
        if (!out.isEmpty())
            c.socket->write(out);
        // A finished session closes its socket after its last answer has been queued, and the
        // resulting disconnected signal then removes the Conn.
        if (c.session->finished())
            c.socket->disconnectFromHost();
    }

    cat::RigctlBackend &m_backend;
    RigctlSession::Limits m_limits;
    QTcpServer m_server;
    QTimer m_tick;
    QElapsedTimer m_clock;
    std::vector<std::unique_ptr<Conn>> m_conns;
    QByteArray m_received;
};

// ended is false when rigctl outlived its wait and was killed; exitCode and output are then those
// of the killed process.
struct ClientRun {
    bool ended = false;
    int exitCode = -1;
    QString out;
    QString err;
    qint64 ms = 0;
};

class RigctlClient : public ::testing::Test, public QtAppFirst {
protected:
    void SetUp() override
    {
        m_rigctl = QStandardPaths::findExecutable(QStringLiteral("rigctl"));
        if (m_rigctl.isEmpty())
            GTEST_SKIP() << "rigctl is not on PATH: it comes with Debian's libhamlib-utils, which "
                            "scripts/install-deps installs";
        // The tests expect these values to read back as 14074000, USB and 2700 for A, and 7074500
        // for B.
        radio.state.ifKnown = true;
        radio.state.vfoA = 14074000;
        radio.state.modeDigit = 2;
        radio.state.fbKnown = true;
        radio.state.vfoB = 7074500;
        radio.state.set(cat::kWidth, 270);
    }

    void start(RigctlSession::Limits limits = {})
    {
        server = std::make_unique<SessionServer>(radio, limits);
        // A fatal assertion here returns only from start(), so the test body keeps running with a
        // server that is not listening.
        ASSERT_TRUE(server->listen()) << server->error().toStdString();
    }

    QStringList model2() const
    {
        // Hamlib model 2 is its network client, which talks to a rigctld-style server at the -r
        // address.
        return {QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                QStringLiteral("127.0.0.1:%1").arg(server->port())};
    }

    // One rigctl run with the commands on its command line, as scripts use it.
    ClientRun rigctl(const QStringList &commands, int ms = 15000)
    {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(m_rigctl, model2() + commands);
        ClientRun r;
        // Waits up to ms for rigctl to exit by itself.
        r.ended = fakes::waitFor([&] { return p.state() == QProcess::NotRunning; }, ms);
        r.ms = t.elapsed();
        if (!r.ended) {
            // After a kill, waiting up to 2 s lets the exit code and the buffered output be
            // collected.
            p.kill();
            p.waitForFinished(2000);
        }
        r.exitCode = p.exitCode();
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    InstantRadio radio;
    std::unique_ptr<SessionServer> server;
    QString m_rigctl;
};

// Ended by itself, exit code 0, no error printed: rigctl reports a failed command on its
// output, not in its exit code.
::testing::AssertionResult clean(const ClientRun &run)
{
    if (!run.ended)
        return ::testing::AssertionFailure() << "rigctl still running";
    // Besides the exit code, both output streams are scanned for the word "error", because that is
    // where rigctl reports a failed command.
    if (run.exitCode != 0 || run.out.contains(QLatin1String("error")) ||
        run.err.contains(QLatin1String("error")))
        return ::testing::AssertionFailure()
               << "exit " << run.exitCode << ": " << run.out.toStdString() << run.err.toStdString();
    return ::testing::AssertionSuccess();
}

TEST_F(RigctlClient, Hamlib45OpensOnOurDumpStateAndReadsTheHeldState)
{
    start();
    const ClientRun r = rigctl({"f", "m", "v", "s", "i", "t"});
    EXPECT_TRUE(clean(r));
    // Traced per command: f gives 14074000, m gives USB and 2700, v gives VFOA, s gives 0 and
    // VFOA, i gives 7074500, and t gives 0.
    EXPECT_EQ(r.out.toStdString(), "14074000\nUSB\n2700\nVFOA\n0\nVFOA\n7074500\n0\n");
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    const QList<QByteArray> lines = server->received();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "\\chk_vfo");
    EXPECT_EQ(lines[1], "\\dump_state");
    EXPECT_TRUE(lines.contains("\\get_powerstat"));
    EXPECT_TRUE(radio.cat.isEmpty()) << "reads send nothing to the radio";
    EXPECT_EQ(radio.requests, 0) << "reads come from the held state";
}

TEST_F(RigctlClient, FrequencyAndModeSetsReachTheRadioAndReadBack)
{
    start();
    // Starting from mode digit 3 means the later "M USB" read-back can only pass if the set really
    // wrote MD2.
    radio.state.modeDigit = 3;
    const ClientRun f = rigctl({"F", "7074000"});
    EXPECT_TRUE(clean(f));
    // The frequency goes out zero-padded to 11 digits.
    EXPECT_TRUE(radio.cat.contains("FA00007074000;")) << radio.cat.join(' ').toStdString();
    const ClientRun m = rigctl({"M", "USB", "2400"});
    EXPECT_TRUE(clean(m));
    EXPECT_TRUE(radio.cat.contains("MD2;BW0240;")) << radio.cat.join(' ').toStdString();
    const ClientRun back = rigctl({"f", "m"});
    EXPECT_TRUE(clean(back));
    EXPECT_EQ(back.out.toStdString(), "7074000\nUSB\n2400\n");

    // The PKTUSB set sends MD6 with width 0. The read-back of 2400 shows that width 0 left the
    // filter set by the earlier M command unchanged.
    const ClientRun data = rigctl({"M", "PKTUSB", "0", "I", "7075000", "S", "1", "VFOB", "m", "s", "i"});
    EXPECT_TRUE(clean(data));
    EXPECT_EQ(data.out.toStdString(), "PKTUSB\n2400\n1\nVFOB\n7075000\n") << "the filter as the radio has it";
    EXPECT_TRUE(radio.cat.contains("MD6;") && radio.cat.contains("FB00007075000;") &&
                radio.cat.contains("FT1;"))
        << radio.cat.join(' ').toStdString();
}

TEST_F(RigctlClient, PttIsKeyedHeldAndReleasedAndAClientLeavingKeyedReleasesIt)
{
    start();
    QProcess p;
    // With "-" rigctl reads commands from stdin and keeps one connection open across them.
    p.start(m_rigctl, model2() << QStringLiteral("-"));
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray out;
    // Waits for rigctl's echo of an answer ("t 1"), and forgets what it has seen.
    auto saw = [&](const char *text) {
        const bool seen = fakes::waitFor(
            [&] {
                out += p.readAllStandardOutput();
                return out.contains(text);
            },
            10000);
        // Clearing out means a later wait cannot match an echo it has already seen.
        out.clear();
        return seen;
    };
    p.write("T 1\nt\n");
    EXPECT_TRUE(saw("t 1")) << out.toStdString();
    EXPECT_TRUE(radio.ptt);
    p.write("T 0\nt\n");
    EXPECT_TRUE(saw("t 0")) << out.toStdString();
    EXPECT_FALSE(radio.ptt);
    EXPECT_EQ(radio.pttCalls, (std::vector<bool>{true, false}));

    p.write("T 1\nt\n");
    EXPECT_TRUE(saw("t 1")) << out.toStdString();
    p.kill(); // gone without a word while transmitting
    p.waitForFinished(5000);
    EXPECT_TRUE(fakes::waitFor([&] { return !radio.ptt; }))
        << "a vanished client must not leave the station keyed";
    // The second false comes from destroying the session when the killed client's socket
    // disconnected.
    EXPECT_EQ(radio.pttCalls, (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(fakes::waitFor([&] { return server->connections() == 0; }));

    const ClientRun once = rigctl({"T", "1"});
    EXPECT_TRUE(clean(once));
    // The release follows rigctl's close and may come after the process has already exited, so the
    // test waits for the sixth call.
    EXPECT_TRUE(fakes::waitFor([&] { return radio.pttCalls.size() == 6u; }));
    EXPECT_EQ(radio.pttCalls, (std::vector<bool>{true, false, true, false, true, false}))
        << "keyed, then released when rigctl closed";
}

TEST_F(RigctlClient, AReadTheStateCannotAnswerWaitsForTheStationsReply)
{
    // An empty state leaves the session unable to answer from what it holds, so the read must
    // wait.
    radio.state = RigState{};
    radio.onRequest = [this] {
        // The state appears 300 ms after the first request, which is why r.ms must be at least 300
        // and mode digit 6 reads back as PKTUSB.
        QTimer::singleShot(300, [this] {
            radio.state.ifKnown = true;
            radio.state.vfoA = 10136000;
            radio.state.modeDigit = 6;
            radio.state.fbKnown = true;
            radio.state.vfoB = 10138000;
            radio.state.set(cat::kWidth, 270);
        });
    };
    start();
    const ClientRun r = rigctl({"f", "m"});
    EXPECT_TRUE(clean(r));
    EXPECT_EQ(r.out.toStdString(), "10136000\nPKTUSB\n2700\n");
    EXPECT_GE(r.ms, 300);
    EXPECT_GE(radio.requests, 1);
}

TEST_F(RigctlClient, NoReplyFromTheStationIsATimeoutTheClientReports)
{
    // Without an onRequest hook the state never fills in, so the read can only end when the 200 ms
    // answerWaitMs passes.
    radio.state = RigState{};
    RigctlSession::Limits quick;
    quick.answerWaitMs = 200;
    start(quick);
    const ClientRun r = rigctl({"f"});
    EXPECT_TRUE(r.ended);
    EXPECT_TRUE((r.out + r.err).contains(QLatin1String("timed out"))) << (r.out + r.err).toStdString();
    EXPECT_LT(r.ms, 10000) << "answered long before Hamlib's own 10 s";
}

} // namespace
