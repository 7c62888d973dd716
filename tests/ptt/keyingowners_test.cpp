// Keying that cannot outlive a failure, and a role change that never keys a station's radio.
#include "fakes/programrig.h"
#include "link/messages.h"
#include "platform/runtimeerror.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using fakes::ProgramRig;

namespace {

// Each Station has a radio keyed on DTR and peer 1 connected, with a 30000 ms timeout, a 250 ms
// keep-alive and a 1000 ms dead-man.
struct Station : ProgramRig {
    Station()
        : ProgramRig({{"mode", "1"},
                      {"netmode", "1"},
                      {"FSEnabled", "1"},
                      {"com port", "1"},
                      {"DTRPTT", "0"},
                      {"timeout", "30000"},
                      {"pttkeepalive", "250"},
                      {"pttdeadman", "1000"}})
    {
        socket.peerConnects(1);
    }
};

} // namespace

TEST(StationKeying, EveryWayKeyingFailsAfterTheLineRoseReleasesIt)
{
    // Each step after the raise may throw: whichever does, the line is down after it.
    struct Case {
        const char *name;
        // Subscribes a handler that throws once the form shows the keyed state. The returned
        // Subscription has to stay alive while the PTTON arrives.
        std::function<form::Subscription(Station &)> failLater;
    } cases[] = {
        {"the status line",
         [](Station &st) {
             return st.form().lblStatus.subscribe([&st] {
                 // Throws once the status reads "PTT - DTR on", which happens after DTR is already
                 // raised.
                 if (st.form().status() == QLatin1String("PTT - DTR on"))
                     throw platform::RuntimeError(5, QStringLiteral("Invalid procedure call"));
             });
         }},
        {"the PTT lamp",
         [](Station &st) {
             return st.form().shpDTR.subscribe([&st] {
                 if (st.form().shpDTR.FillColor() == form::colour::kRed)
                     throw platform::RuntimeError(5, QStringLiteral("Invalid procedure call"));
             });
         }},
        {"the window's icon",
         [](Station &st) {
             return st.form().window.subscribe([&st] {
                 // Throws when the window's icon switches to "Ostrel.ico", another step taken
                 // after the line rose.
                 if (st.form().window.iconFile().endsWith(QLatin1String("/Ostrel.ico")))
                     throw platform::RuntimeError(53, QStringLiteral("File not found"));
             });
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Station st;
        // Kept in a named local so the failing handler stays subscribed for the whole case.
        const form::Subscription failing = c.failLater(st);
        st.peerSendsSealed({"PTTON"});
        // Only DTR events count: one raise, then the drop that follows the failure, with no raise
        // left standing.
        EXPECT_EQ(st.fs.events.filter(QRegularExpression(QStringLiteral("^DTR"))),
                  (QStringList{"DTR 1", "DTR 0"}));
        EXPECT_FALSE(st.fs.DTREnable());
        EXPECT_FALSE(st.program().transmitTimeout().timer().enabled());
    }
}

TEST(StationKeying, WhatReleasesTheLineIsArmedWhateverTheTimeoutSettingHolds)
{
    // The settings file's value is read once, at start: a bad one is the default, never a
    // failure at the moment of keying.
    for (const char *timeout : {"abc", "", "-5", "99999999999"}) {
        SCOPED_TRACE(timeout);
        ProgramRig st{
            {"mode", "1"}, {"netmode", "1"}, {"FSEnabled", "1"}, {"com port", "1"}, {"timeout", timeout}};
        st.socket.peerConnects(1);
        st.peerSendsSealed({"PTTON"});
        EXPECT_TRUE(st.fs.DTREnable());
        EXPECT_TRUE(st.program().transmitTimeout().timer().enabled());
        EXPECT_EQ(st.program().transmitTimeout().timer().interval(), 30000);
        st.clock.advance(30000);
        EXPECT_FALSE(st.fs.DTREnable());
        EXPECT_EQ(st.form().status(), QStringLiteral("timeout occured!"));
    }
}

TEST(RoleChange, ChoosingRemoteOperatorAtAStationNeverKeysItsRadio)
{
    struct Case {
        const char *name;
        bool keyed;
    } cases[] = {{"idle", false}, {"transmitting", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Station st;
        if (c.keyed)
            st.peerSendsSealed({"PTTON"});
        ASSERT_EQ(st.fs.DTREnable(), c.keyed);
        // Records how many events there were before the role change, so only events caused by the
        // change are checked.
        const qsizetype before = st.fs.events.size();
        QStringList said;
        const form::Subscription status = st.form().lblStatus.subscribe([&] { said << st.form().status(); });
        st.program().menuItemClicked(st.form().mnuClient);
        const QStringList after = st.fs.events.mid(before);
        EXPECT_FALSE(after.contains(QStringLiteral("DTR 1"))) << after.join(QLatin1Char(',')).toStdString();
        EXPECT_FALSE(st.fs.DTREnable());
        EXPECT_FALSE(st.program().transmitTimeout().timer().enabled());
        EXPECT_TRUE(st.form().isOperator());
        // The reason DTR stays low is shown on the status line exactly once.
        EXPECT_EQ(said.filter(QStringLiteral("Remote Operator: the FS port keeps DTR low")).size(), 1);
        // Still low a while on: no timer of the station's brings it up again.
        st.clock.advance(5000);
        EXPECT_FALSE(st.fs.DTREnable());
    }
}

TEST(RoleChange, LeavingTheOperatorRoleReleasesItsHeldPtt)
{
    ProgramRig op{
        {"mode", "0"}, {"netmode", "0"}, {"FSEnabled", "1"}, {"com port", "2"}, {"debouncetime", "0"}};
    op.socket.connected();
    op.fs.setDsr(true);
    // The 10 ms step lets the footswitch press take effect before keyed() is checked.
    op.clock.advance(10);
    ASSERT_TRUE(op.program().operatorPtt().keyed());
    op.program().menuItemClicked(op.form().mnuServer);
    EXPECT_FALSE(op.program().pttHold().held());
    // Filtering on "PTTO" keeps both PTTON and PTTOFF. Exactly one of each shows that switching to
    // station role released the held PTT.
    EXPECT_EQ(op.sentOpened().filter(QStringLiteral("PTTO")), (QStringList{"PTTON", "PTTOFF"}));
    EXPECT_FALSE(op.program().transmitTimeout().timer().enabled());
    EXPECT_FALSE(op.fs.DTREnable()) << "a station's DTR is its PTT line";
    // Counts the messages sent up to the release. Any keep-alive beyond that count after 2000 ms
    // more would mean they went on.
    const qsizetype sent = op.sentOpened().size();
    op.clock.advance(2000);
    EXPECT_EQ(op.sentOpened().filter(QString(link::messages::kPttKeepAlive)).size(),
              op.sentOpened().mid(0, sent).filter(QString(link::messages::kPttKeepAlive)).size())
        << "keep-alives went on after the release";
}
