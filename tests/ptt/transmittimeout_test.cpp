/*
 * Checks the transmit timeout on both ends of the link. On the station, a peer's sealed "PTTON"
 * keys the radio through DTR or RTS; if no "PTTOFF" follows within the "timeout" setting in ms,
 * the line is dropped, the lamp turns green, the status reads "timeout occured!", the icon changes
 * and the timer stops. A timeout of 0 keeps the radio keyed until the release comes. On the
 * operator, the timeout only reports while the footswitch is still down, and releasing it later
 * still sends "PTTOFF".
 */
#include "fakes/programrig.h"

#include <gtest/gtest.h>

namespace colour = form::colour;

namespace {

QString iconPath(const fakes::Rig &, const char *file)
{
    return QStringLiteral(":/icons/") + QLatin1String(file);
}

} // namespace

TEST(TransmitTimeoutTest, StationReleasesALineWhoseReleaseNeverCame)
{
    // DTRPTT "0" keys through DTR and "1" through RTS; each case lists the serial events expected
    // after keying and after the timeout.
    struct Case {
        const char *dtrptt;
        QStringList keyed, timedOut;
    } cases[] = {
        {"0", {"DTR 1"}, {"DTR 1", "DTR 0"}},
        {"1", {"RTS 1"}, {"RTS 1", "RTS 0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("DTRPTT ") + c.dtrptt);
        fakes::ProgramRig rig{{"mode", "1"},     {"netmode", "1"},     {"FSEnabled", "1"},
                              {"com port", "2"}, {"DTRPTT", c.dtrptt}, {"timeout", "30000"}};
        auto &form = rig.form();

        rig.peerSendsSealed({"PTTON"});
        // 29999 ms is one short of the 30000 ms timeout, so the line must still be up; the next 1
        // ms reaches it exactly.
        rig.clock.advance(29999);
        EXPECT_EQ(rig.fs.events, c.keyed);
        EXPECT_EQ(form.shpDTR.FillColor(), colour::kRed);

        rig.clock.advance(1);
        EXPECT_EQ(rig.fs.events, c.timedOut);
        EXPECT_EQ(form.shpDTR.FillColor(), colour::kGreen);
        EXPECT_EQ(form.status(), QStringLiteral("timeout occured!"));
        EXPECT_EQ(form.window.iconFile(), iconPath(rig, "Ostrel.ico"));
        EXPECT_FALSE(rig.program().transmitTimeout().timer().enabled());

        // The line is released once per start: two more minutes bring no further events, nothing
        // sent to the peer and no dialog.
        rig.clock.advance(120000); // one release per start
        EXPECT_EQ(rig.fs.events, c.timedOut);
        EXPECT_TRUE(rig.socket.sent.isEmpty());
        EXPECT_TRUE(rig.dialogs.messages.empty());
    }
}

TEST(TransmitTimeoutTest, ZeroTimeoutKeepsTheRadioKeyedUntilTheRelease)
{
    fakes::ProgramRig rig{
        {"mode", "1"}, {"netmode", "1"}, {"FSEnabled", "1"}, {"com port", "2"}, {"timeout", "0"}};

    rig.peerSendsSealed({"PTTON"});
    // With "timeout" 0, ten minutes pass and DTR stays raised.
    rig.clock.advance(10 * 60 * 1000);
    EXPECT_TRUE(rig.fs.DTREnable());
    EXPECT_EQ(rig.form().status(), QStringLiteral("PTT - DTR on"));

    rig.peerSendsSealed({"PTTOFF"});
    EXPECT_EQ(rig.fs.events, (QStringList{"DTR 1", "DTR 0"}));
}

TEST(TransmitTimeoutTest, OperatorIsToldWhileTheFootswitchIsStillDown)
{
    fakes::ProgramRig rig{
        {"mode", "0"}, {"netmode", "0"}, {"FSEnabled", "1"}, {"com port", "2"}, {"timeout", "30000"}};
    // The operator is already linked, so a footswitch press goes out as "PTTON".
    rig.socket.state = platform::Socket::Connected;
    auto &form = rig.form();

    rig.fs.setDsr(true);
    // The 10 ms lets the program notice the raised DSR and send "PTTON".
    rig.clock.advance(10);
    ASSERT_EQ(rig.sentOpened(), QStringList{"PTTON"});
    rig.clock.advance(29999);
    EXPECT_EQ(form.shpDSR.FillColor(), colour::kRed);

    rig.clock.advance(1);
    EXPECT_EQ(form.status(), QStringLiteral("timeout occured!"));
    EXPECT_EQ(form.shpDSR.FillColor(), colour::kGreen);
    EXPECT_TRUE(rig.fs.DSRHolding());
    EXPECT_FALSE(rig.program().transmitTimeout().timer().enabled());
    EXPECT_TRUE(rig.fs.DTREnable()); // the footswitch's feed stays up
    // The timeout sends nothing to the station; only the first "PTTON" is there.
    EXPECT_EQ(rig.sentWithoutKeepAlives(), QStringList{"PTTON"});

    // A minute after the timeout, releasing the footswitch still sends "PTTOFF".
    rig.clock.advance(60000);
    rig.fs.setDsr(false);
    rig.clock.advance(10);
    EXPECT_EQ(rig.sentWithoutKeepAlives(), (QStringList{"PTTON", "PTTOFF"}));
    EXPECT_EQ(form.status(), QStringLiteral("PTTOFF sent to station"));
    EXPECT_TRUE(rig.dialogs.messages.empty());
}
