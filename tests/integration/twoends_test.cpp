/*
 * Runs an operator and a station as two LoopbackEnd objects on a real loopback port, and checks
 * that the operator's footswitch keys the station's radio and that losing the operator releases
 * it. start() builds both ends from one settings list, constructs the listening end first and
 * waits until both sockets report Connected. Each test then toggles the operator's DSR and waits
 * on the station's DTR, status text and socket state.
 */
#include "qtapp.h"
#include "support/loopbackend.h"
#include "testkit/freeport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using End = fakes::LoopbackEnd;
using fakes::waitFor;
using testkit::freePort;

class TwoEnds : public ::testing::Test {
protected:
    void SetUp() override { ensureQtApp(); }

    // Operator and station on one link; which end listens is the test's choice.
    void start(bool operatorListens, const char *stationRx = "6000", const char *operatorTx = "5000")
    {
        // Both ends get this one port: the listening end binds it and the other end connects to it
        // at 127.0.0.1.
        const QByteArray port = QByteArray::number(freePort());
        const char *opNet = operatorListens ? "1" : "0";
        const char *stNet = operatorListens ? "0" : "1";
        auto listener = [&](bool isOperator) { return isOperator == operatorListens; };
        // Only role, netmode and the heartbeat values differ between the ends; stationRx and
        // operatorTx let a test make the station check often or the operator stay silent.
        auto make = [&](bool isOperator) {
            return std::make_unique<End>(End::Settings{
                {"mode", isOperator ? "0" : "1"},
                {"netmode", isOperator ? opNet : stNet},
                {"autoconnect", "1"},
                {"TCP Port", port.constData()},
                {"host", "127.0.0.1"},
                {"FSEnabled", "1"},
                {"com port", "1"},
                {"debouncetime", "0"},
                {"hbrxint", isOperator ? "6000" : stationRx},
                {"hbmaximum", isOperator ? "5" : "1"},
                {"hbtxint", isOperator ? operatorTx : "5000"},
            });
        };
        // The listening end starts first.
        if (listener(true)) {
            // Built before the other end so that the connecting end's autoconnect meets a socket
            // already listening.
            op = make(true);
            station = make(false);
        } else {
            station = make(false);
            op = make(true);
        }
        ASSERT_TRUE(waitFor([&] {
            return op->socket.State() == platform::Socket::Connected &&
                   station->socket.State() == platform::Socket::Connected;
        }));
    }

    std::unique_ptr<End> op, station;
};

} // namespace

TEST_F(TwoEnds, AFootswitchAtTheOperatorKeysTheStationsRadioBothWays)
{
    // Both roles run in one test; resetting both ends at the end of a pass destroys them before
    // the next start builds a new pair on a new port.
    for (bool operatorListens : {false, true}) {
        start(operatorListens);
        op->fs.setDsr(true);
        EXPECT_TRUE(waitFor([&] { return station->fs.DTREnable(); })) << operatorListens;
        EXPECT_EQ(station->form().status(), QStringLiteral("PTT - DTR on"));
        op->fs.setDsr(false);
        EXPECT_TRUE(waitFor([&] { return !station->fs.DTREnable(); })) << operatorListens;
        EXPECT_EQ(station->form().status(), QStringLiteral("PTT - DTR off"));
        op.reset();
        station.reset();
    }
}

TEST_F(TwoEnds, ClosingTheOperatorsLinkWhileKeyedReleasesTheStationAtOnce)
{
    start(false);
    op->fs.setDsr(true);
    ASSERT_TRUE(waitFor([&] { return station->fs.DTREnable(); }));
    op->socket.Close();
    EXPECT_TRUE(waitFor([&] { return !station->fs.DTREnable(); }, 2000));
    EXPECT_TRUE(waitFor([&] { return station->socket.State() == platform::Socket::Listening; }));
}

TEST_F(TwoEnds, ASilentOperatorIsDroppedByTheHeartbeatAndTheRadioReleased)
{
    // With hbrxint 100 and hbmaximum 1 the station checks every 100 ms, while hbtxint 30000 keeps
    // any operator heartbeat out of the 3000 ms wait, so the station drops the link, unkeys and
    // listens again.
    start(false, "100", "30000"); // the station checks every 100 ms; the operator sends no heartbeat
    op->fs.setDsr(true);
    ASSERT_TRUE(waitFor([&] { return station->fs.DTREnable(); }));
    EXPECT_TRUE(
        waitFor([&] { return station->form().status() == QLatin1String("HB COUNT EXCEEDED"); }, 3000));
    EXPECT_FALSE(station->fs.DTREnable());
    EXPECT_EQ(station->socket.State(), platform::Socket::Listening);
}
