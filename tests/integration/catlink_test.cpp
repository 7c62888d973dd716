#include "qtapp.h"
#include "support/loopbackend.h"
#include "support/pty.h"
#include "support/radiostandin.h"
#include "support/require.h"
#include "testkit/freeport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using End = fakes::LoopbackEnd;
using fakes::RadioStandIn;
using fakes::settle;
using fakes::waitFor;
using form::Lamp;
using namespace form::colour;

constexpr int kWaitMs = 8000;

// A station listening with its VFO port on the stand-in radio, and an operator connecting to it
// over loopback.
class CatLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApp();
        newRadio();
        OSTREL_REQUIRE(radio->ok(), "no pseudo-terminal for the radio: " << qPrintable(radio->error()));
    }

    void newRadio()
    {
        op.reset();
        station.reset();
        radio = std::make_unique<RadioStandIn>();
    }

    // The operator's VFO port is on operatorDevice when one is given.
    void start(const char *poll, const QString &operatorDevice = QString())
    {
        const QByteArray port = QByteArray::number(testkit::freePort());
        station = std::make_unique<End>(
            End::Settings{
                {"mode", "1"}, {"netmode", "1"}, {"autoconnect", "1"}, {"TCP Port", port.constData()}},
            radio->devicePath());
        op = std::make_unique<End>(End::Settings{{"mode", "0"},
                                                 {"netmode", "0"},
                                                 {"autoconnect", "1"},
                                                 {"TCP Port", port.constData()},
                                                 {"host", "127.0.0.1"},
                                                 {"poll", poll},
                                                 {"polltime", "500"}},
                                   operatorDevice);
        ASSERT_TRUE(station->form().MSComm2.PortOpen()) << qPrintable(station->dialogs.texts().join(u'\n'));
        ASSERT_TRUE(waitFor(
            [&] {
                return op->socket.State() == platform::Socket::Connected &&
                       station->socket.State() == platform::Socket::Connected;
            },
            kWaitMs));
    }

    static bool shows(End &end, const char *vfoA, const char *vfoB)
    {
        return end.form().txtVFOA.text() == QLatin1String(vfoA) &&
               end.form().txtVFOB.text() == QLatin1String(vfoB);
    }

    // The mode lamp lit in its colour, the other five dark.
    static void expectMode(End &end, const Lamp &lit, uint32_t colour)
    {
        form::frmQuenlar &f = end.form();
        for (const Lamp *lamp : {&f.shpLSB, &f.shpUSB, &f.shpCW, &f.shpFM, &f.shpAM, &f.shpData}) {
            EXPECT_EQ(lamp->lit(), lamp == &lit) << qPrintable(lamp->name());
            if (lamp == &lit) {
                EXPECT_EQ(lamp->FillColor(), colour) << qPrintable(lamp->name());
            }
        }
    }

    std::unique_ptr<RadioStandIn> radio;
    std::unique_ptr<End> station, op;
};

} // namespace

TEST_F(CatLink, PollingShowsTheRadiosVfosModeTransmitAndSplitAtBothEnds)
{
    // Whole answers, and answers cut into pieces that the station's port reads one by one.
    for (int chunk : {0, 5}) {
        SCOPED_TRACE(chunk ? "answers in 5-byte pieces" : "whole answers");
        newRadio();
        ASSERT_TRUE(radio->ok()) << qPrintable(radio->error());
        radio->setChunkSize(chunk);
        start("1");

        EXPECT_TRUE(waitFor(
            [&] { return shows(*station, "014074.00", "007100.00") && shows(*op, "014074.00", "007100.00"); },
            kWaitMs))
            << "station " << qPrintable(station->form().txtVFOA.text()) << " / "
            << qPrintable(station->form().txtVFOB.text()) << ", operator "
            << qPrintable(op->form().txtVFOA.text()) << " / " << qPrintable(op->form().txtVFOB.text());
        for (End *end : {station.get(), op.get()}) {
            expectMode(*end, end->form().shpUSB, kGreen);
            EXPECT_FALSE(end->form().shpPTT.lit());
            EXPECT_FALSE(end->form().shpSplit.lit());
        }

        // The poll keeps running: the radio's next state reaches both ends.
        radio->setFrequencyA(3573500);
        radio->setFrequencyB(3575000);
        radio->setMode(7);
        radio->setTransmit(true);
        radio->setSplit(true);
        EXPECT_TRUE(waitFor(
            [&] { return shows(*station, "003573.50", "003575.00") && shows(*op, "003573.50", "003575.00"); },
            kWaitMs));
        for (End *end : {station.get(), op.get()}) {
            expectMode(*end, end->form().shpCW, kRed);
            EXPECT_TRUE(end->form().shpPTT.lit());
            EXPECT_EQ(end->form().shpPTT.FillColor(), kRed);
            EXPECT_TRUE(end->form().shpSplit.lit());
        }

        // The radio is asked with the poll text as sent, and nothing else.
        const QByteArray asked = radio->received();
        EXPECT_FALSE(asked.isEmpty());
        EXPECT_TRUE(QByteArray("IF;FB;").repeated(asked.size() / 6 + 1).startsWith(asked))
            << asked.constData();
    }
}

TEST_F(CatLink, TheLoggersCommandReachesTheRadioWholeAndAnswersStayAwayFromTheLogger)
{
    // The logging program's side of the operator's VFO port.
    fakes::Pty logger;
    OSTREL_REQUIRE(logger.ok(), "no pseudo-terminal for the logging program: " << logger.error());
    radio->setFrequencyA(7074000);
    start("0", logger.devicePath());
    ASSERT_TRUE(op->form().MSComm2.PortOpen()) << qPrintable(op->dialogs.texts().join(u'\n'));

    // A command written in two pieces: the first alone is only collected at the operator.
    ASSERT_TRUE(logger.write("FA000140"));
    settle(200);
    EXPECT_TRUE(radio->received().isEmpty()) << radio->received().constData();
    ASSERT_TRUE(logger.write("74000;"));
    EXPECT_TRUE(waitFor([&] { return radio->received().size() >= 14; }, kWaitMs));
    settle(200);
    EXPECT_EQ(radio->received(), QByteArray("FA00014074000;"));

    // The logger asks; the answers show at the operator and are not written back to the logger.
    ASSERT_TRUE(logger.write("IF;FB;"));
    EXPECT_TRUE(waitFor([&] { return shows(*op, "014074.00", "007100.00"); }, kWaitMs))
        << qPrintable(op->form().txtVFOA.text()) << " / " << qPrintable(op->form().txtVFOB.text());
    expectMode(*op, op->form().shpUSB, kGreen);
    settle(200);
    EXPECT_EQ(radio->received(), QByteArray("FA00014074000;IF;FB;"));
    EXPECT_EQ(logger.readAll(), "");
}
