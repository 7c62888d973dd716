// A whole ostrel process as a client that cannot reach its server: the status names the cause
// and the other end, once, as it tries again.

#include "ostrelprocess.h"
#include "qtapp.h"
#include "support/loopbackend.h"
#include "testkit/freeport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(NetworkError, AClientThatCannotConnectSaysWhyAndToWhichHostAndPort)
{
    ensureQtApp();
    const QByteArray port = QByteArray::number(testkit::freePort()); // nobody listens there
    const struct {
        const char *host;
        QString status;
    } cases[] = {
        {"127.0.0.1", "ostrel.status: link lost: connection refused by 127.0.0.1:" + port +
                          "; connecting again in 1 s (try 1)"},
        {"no-such-station.invalid", "ostrel.status: link lost: host not found: no-such-station.invalid:" +
                                        port + "; connecting again in 1 s (try 1)"},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("operator.conf"));
        const QByteArray rigctlPort = QByteArray::number(testkit::freePort());
        // Each case gets a fresh settings file in its own temporary directory and its own rigctl
        // port, so the two client processes share nothing but the server port.
        fakes::OstrelProcess::configure(file, {{"rigctlport", rigctlPort.constData()},
                                               {"mode", "0"},
                                               {"netmode", "0"},
                                               {"autoconnect", "1"},
                                               {"TCP Port", port.constData()},
                                               {"host", c.host}});
        fakes::OstrelProcess client(file);
        // Waits up to 30 s for the first "link lost" line, searching from index 0; waitLine also
        // returns -1 at once if the process exits, which fails here with the whole log attached.
        EXPECT_GE(
            client.waitLine(
                [](const QString &l) { return l.startsWith(QLatin1String("ostrel.status: link lost")); }, 0,
                30000),
            0)
            << client.log();
        // The whole line must match, so the cause, the host:port pair, the 1 s delay and "try 1"
        // are all checked together.
        EXPECT_TRUE(client.lines().contains(c.status)) << client.log();
    }
}
