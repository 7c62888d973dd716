#include "cat/shuttlekeys.h"
#include "fakes/programrig.h"
#include "platform/timer.h"

#include <gtest/gtest.h>

using fakes::ProgramRig;

namespace {

ProgramRig::Settings kOperator{{"mode", "0"}, {"netmode", "0"}};

// An operator with the shuttle timer running; every status text shown is recorded.
struct Operator : ProgramRig {
    explicit Operator(bool connect = true) : ProgramRig(kOperator)
    {
        if (connect)
            socket.connected();
        watch = form().lblStatus.subscribe([this] { statuses << form().status(); });
    }
    // One tick of the key timer.
    void tick() { clock.advance(5); }
    QStringList commands() const
    {
        QStringList out = sentOpened();
        out.removeAll(QStringLiteral("<:HB:>"));
        out.removeAll(QStringLiteral("PWRASK")); // the connection's question on the radio's power
        return out;
    }
    QStringList statuses;
    form::Subscription watch;
};

} // namespace

TEST(ShuttleKeys, EachTableKeySendsItsCommandOnceWithItsStatusTexts)
{
    struct Case {
        int code;
        const char *command;
        QStringList statuses;
    } cases[] = {
        {124, "SWT18;", {"Mode Up sent to station"}},
        {135, "SWT11;", {"A/B sent to station"}},
        {134, "SWT13;", {"A>B sent to station"}},
        {133, "SWH13;", {"Split sent to station"}},
        {132, "UP1;", {"Shuttle Jog Right - UP 10", "UP 10 sent to station"}},
        {131, "DN1;", {"Shuttle Jog Left - DN 10", "DN 10 sent to station"}},
        {130, "UP8;", {"Shuttle Ring Right 1-3 - UP 100", "UP 100 sent to station"}},
        {129, "DN8;", {"Shuttle Ring Left 1-3 - DN 100", "DN 100 sent to station"}},
        {128, "UP4;", {"Shuttle Ring Right 4-6 - UP 1000", "UP 1000 sent to station"}},
        {127, "DN4;", {"Shuttle Ring Left 4-6 - DN 1000", "DN 1000 sent to station"}},
        {126, "UP7;", {"UP 5000 sent to station"}},
        {125, "DN7;", {"DN 5000 sent to station"}},
    };
    Operator op;
    for (const auto &c : cases) {
        op.socket.sent.clear();
        op.statuses.clear();
        op.keys.keyDown(c.code);
        op.tick();
        op.keys.keyUp(c.code);
        EXPECT_EQ(op.commands(), QStringList{QLatin1String(c.command)}) << c.code;
        EXPECT_EQ(op.statuses, c.statuses) << c.code;
        ASSERT_FALSE(op.socket.sent.isEmpty()) << c.code;
        EXPECT_TRUE(op.socket.sent.first().startsWith(QLatin1String("U2FsdGVkX1"))) << c.code;
    }
}

TEST(ShuttleKeys, AKeyHeldOrRepeatedIsSentOnceAndATapBetweenTicksIsNotMissed)
{
    Operator op;
    op.keys.keyDown(132);
    for (int i = 0; i < 200; ++i) {
        op.tick();
        op.keys.keyDown(132); // the keyboard's auto-repeat
    }
    op.keys.keyUp(132);
    op.tick();
    EXPECT_EQ(op.commands(), QStringList{"UP1;"});
    EXPECT_EQ(op.form().status(), QStringLiteral("UP 10 sent to station"));

    // Down and up again within one tick: still one step.
    op.keys.keyDown(131);
    op.keys.keyUp(131);
    op.tick();
    op.tick();
    EXPECT_EQ(op.commands(), (QStringList{"UP1;", "DN1;"}));
}

TEST(ShuttleKeys, BetweenPressesTheTimerRestsAndEachPressWakesItForOneScan)
{
    Operator op;
    const platform::Timer &timer = op.program().shuttleKeys().timer();
    op.tick();
    EXPECT_TRUE(timer.enabled());
    EXPECT_TRUE(timer.asleep());
    op.clock.advance(10000);

    // A press wakes it; the scan a full interval later sends, then it rests again. A release
    // or a repeat of the held key wakes nothing.
    op.keys.keyDown(130);
    EXPECT_FALSE(timer.asleep());
    op.clock.advance(4);
    EXPECT_TRUE(op.commands().isEmpty());
    op.clock.advance(1);
    EXPECT_EQ(op.commands(), QStringList{"UP8;"});
    EXPECT_TRUE(timer.asleep());
    op.keys.keyDown(130);
    op.keys.keyUp(130);
    EXPECT_TRUE(timer.asleep());

    // Presses in quick succession: the first one's interval is not put off by the second.
    op.keys.keyDown(129);
    op.clock.advance(3);
    op.keys.keyUp(129);
    op.keys.keyDown(128);
    op.clock.advance(2);
    EXPECT_EQ(op.commands(), (QStringList{"UP8;", "DN8;"})); // 129 outranks 128 in one scan
    op.keys.keyUp(128);

    // Switched off by the mode menu and on again, it scans from the start.
    op.program().menuItemClicked(op.form().mnuServer);
    EXPECT_FALSE(timer.enabled());
    op.program().menuItemClicked(op.form().mnuClient);
    EXPECT_FALSE(timer.asleep());
}

// A key state that cannot tell of presses, as a source read by sampling would be.
class SampledKeys : public platform::KeyState {
public:
    int16_t GetAsyncKeyState(int vk) override
    {
        return vk == 126 && m_pressed ? int16_t(0x8001) : int16_t(0);
    }
    bool m_pressed = false;
};

TEST(ShuttleKeys, AKeyStateThatCannotTellOfPressesIsScannedEveryTick)
{
    Operator op;
    SampledKeys keys;
    cat::ShuttleKeys shuttle(op.form(), op.program().sender(), keys);
    shuttle.apply(); // its own timer, beside the program's, which finds no press on its keys
    for (int i = 0; i < 3; ++i)
        op.tick();
    EXPECT_FALSE(shuttle.timer().asleep());
    keys.m_pressed = true;
    op.tick();
    EXPECT_EQ(op.commands(), QStringList{"UP7;"});
}

TEST(ShuttleKeys, InOneTickOnlyTheHighestNewlyPressedCodeCounts)
{
    struct Case {
        QList<int> pressed;
        QStringList sent;
    } cases[] = {
        {{124, 135}, {"SWT11;"}}, {{135, 124}, {"SWT11;"}},
        {{127, 160}, {}},                                 // a shift pressed with it hides the table key
        {{127, 191}, {}},         {{123, 127}, {"DN4;"}}, // a lower key does not
    };
    Operator op;
    for (const auto &c : cases) {
        op.socket.sent.clear();
        for (int code : c.pressed)
            op.keys.keyDown(code);
        op.tick();
        op.tick(); // the lost press does not come later
        for (int code : c.pressed)
            op.keys.keyUp(code);
        QStringList label;
        for (int code : c.pressed)
            label << QString::number(code);
        EXPECT_EQ(op.commands(), c.sent) << label.join('+').toStdString();
    }
}

TEST(ShuttleKeys, KeysOutsideTheTableSendNothingAndLeaveTheStatus)
{
    Operator op;
    op.form().setStatus(QStringLiteral("Network connected"));
    op.statuses.clear();
    for (int code : {1, 32, 65, 112, 123, 136, 160, 255}) {
        op.keys.keyDown(code);
        op.tick();
        op.keys.keyUp(code);
    }
    op.clock.advance(100);
    EXPECT_TRUE(op.commands().isEmpty());
    EXPECT_TRUE(op.statuses.isEmpty());
}

TEST(ShuttleKeys, AStationActsOnNoKey)
{
    ProgramRig st{{"mode", "1"}, {"netmode", "1"}};
    st.socket.peerConnects(1);
    EXPECT_FALSE(st.program().shuttleKeys().timer().enabled());
    st.keys.keyDown(124);
    st.clock.advance(100);
    EXPECT_TRUE(st.socket.sent.isEmpty());

    // Even a tick that does come sends nothing from a station.
    cat::ShuttleKeys shuttle(st.form(), st.program().sender(), st.keys);
    st.keys.keyUp(124);
    st.keys.keyDown(124);
    shuttle.tmrKeycheck_Timer();
    EXPECT_TRUE(st.socket.sent.isEmpty());
}

TEST(ShuttleKeys, APressWhileTheLinkIsDownIsDroppedAndSaidSo)
{
    Operator op(false);
    op.keys.keyDown(132);
    op.tick();
    EXPECT_TRUE(op.socket.sent.isEmpty());
    EXPECT_EQ(op.form().status(), QStringLiteral("com send failed, client not connected"));
    EXPECT_TRUE(op.dialogs.messages.empty());
    EXPECT_TRUE(op.program().shuttleKeys().timer().enabled());

    // The dropped step is not sent later; the next press is.
    op.keys.keyUp(132);
    op.socket.connected();
    op.clock.advance(100);
    EXPECT_TRUE(op.commands().isEmpty());
    op.keys.keyDown(133);
    op.tick();
    EXPECT_EQ(op.commands(), QStringList{"SWH13;"});
}
