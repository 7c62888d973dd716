// The PTT keep-alive at the operator and the dead-man at the station, on the manual clock.
#include "cat/k3answers.h"
#include "fakes/programrig.h"
#include "link/messages.h"
#include "link/presealed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

using fakes::ProgramRig;
namespace messages = link::messages;

namespace {

// kKeepAlive is what an operator sends at each interval while PTT is held. kNotice is what a
// station sends back when its dead-man releases the radio. The tests below compare logged texts
// against both.
const QString kKeepAlive = messages::kPttKeepAlive;
const QString kNotice = messages::kDeadManRelease;

// A message that went out on the link and when, in ms after the recorder started.
struct Sent {
    // Milliseconds since the Recorder was built, read from the fake clock when collect() sees the
    // message. Because runTo() collects after every 1 ms step, this is the exact millisecond the
    // message went out.
    int64_t at;
    QString text;
    // Comparing time and text lets EXPECT_EQ check a whole log vector at once.
    bool operator==(const Sent &o) const { return at == o.at && text == o.text; }
};

// gtest uses this to print each Sent when a log comparison fails.
std::ostream &operator<<(std::ostream &os, const Sent &s)
{
    return os << s.at << " " << s.text.toStdString();
}

// Notes each message the rig sends with its time, running the clock in 1 ms steps.
class Recorder {
public:
    // m_seen starts at the number of messages already in socket.sent, so anything the rig sent
    // before the Recorder existed is never logged. m_rig is a reference, so the rig must outlive
    // the Recorder.
    explicit Recorder(ProgramRig &rig) : m_rig(rig), m_start(rig.clock.now()), m_seen(rig.socket.sent.size())
    {
    }

    // The clock runs until `at` ms after the start.
    void runTo(int64_t at)
    {
        // Steps one millisecond at a time and collects after each step, so runTo(1100) from the
        // start makes 1100 steps. If the clock is already at or past `at`, nothing happens.
        while (m_rig.clock.now() - m_start < at) {
            m_rig.clock.advance(1);
            collect();
        }
    }
    // Returns at once while socket.sent still holds m_seen entries. Otherwise it logs every opened
    // text past index m_seen at the current time. Tests call it right after a press or release,
    // because those send without the clock moving and runTo() only collects after a step.
    void collect()
    {
        if (m_seen == m_rig.socket.sent.size())
            return;
        const QStringList opened = m_rig.sentOpened();
        for (int i = m_seen; i < opened.size(); ++i)
            log.push_back({m_rig.clock.now() - m_start, opened[i]});
        m_seen = opened.size();
    }

    std::vector<Sent> log;

private:
    ProgramRig &m_rig;
    int64_t m_start;
    int m_seen;
};

// An operator connected to its station, its texts sealed ahead as at rest; the footswitch acts on
// its edges at once.
struct Operator : ProgramRig {
    // keepAlive becomes the pttkeepalive setting, with 250 ms by default. A debouncetime of 0 is
    // what lets the footswitch act on its edges at once.
    explicit Operator(const char *keepAlive = "250")
        : ProgramRig({{"mode", "0"},
                      {"netmode", "0"},
                      {"FSEnabled", "1"},
                      {"com port", "2"},
                      {"debouncetime", "0"},
                      {"pttkeepalive", keepAlive}})
    {
        socket.state = platform::Socket::Connected;
        // Advancing ten idle delays lets the rig's idle-time work happen before the test starts.
        // Clearing sent then leaves only the test's own messages to check.
        clock.advance(10 * link::PreSealed::kIdleDelayMs);
        socket.sent.clear();
    }
};

// A station keying its radio on DTR, with an operator connected.
struct Station : ProgramRig {
    // The defaults are a 250 ms keep-alive, a 1000 ms dead-man and netmode "1". The constructor
    // connects peer 1, so every Station starts with an operator on the link.
    Station(const char *keepAlive = "250", const char *deadMan = "1000", const char *netmode = "1")
        : ProgramRig({{"mode", "1"},
                      {"netmode", netmode},
                      {"FSEnabled", "1"},
                      {"com port", "1"},
                      {"timeout", "30000"},
                      {"pttkeepalive", keepAlive},
                      {"pttdeadman", deadMan}})
    {
        peerArrives(1);
    }
    void peerArrives(int32_t id)
    {
        // A server form waits for a peer to connect with an id, while a client's socket connects
        // itself. ANewConnectionStartsUnarmed runs both netmodes through this.
        if (form().isServer())
            socket.peerConnects(id);
        else
            socket.connected();
    }
    // The station's DTR line is its radio's PTT, so keyed means DTR is high.
    bool keyed() const { return fs.DTREnable(); }
    // The operator holds PTT for ms, with a keep-alive every 250 ms.
    void holdWithKeepAlives(int ms)
    {
        // Sends one keep-alive at each 250 ms boundary up to ms. For example, 1000 sends them at
        // 250, 500, 750 and 1000, while any ms below 250 (such as 0) sends none and leaves the
        // clock where it was.
        for (int t = 250; t <= ms; t += 250) {
            clock.advance(250);
            peerSendsSealed({kKeepAlive});
        }
    }
};

// One way of keying PTT at the operator, as a pair of actions on the rig.
struct Source {
    const char *name;
    std::function<void(ProgramRig &)> press, release;
    int releaseDelay; // the footswitch's release runs its debounce timer
};

// The footswitch keys on DSR edges; its release goes through the debounce timer, so its PTTOFF
// comes 10 ms after the release. The button and the spacebar act with no delay.
const Source kSources[] = {
    {"footswitch", [](ProgramRig &r) { r.fs.setDsr(true); }, [](ProgramRig &r) { r.fs.setDsr(false); }, 10},
    {"PTT button", [](ProgramRig &r) { r.program().pttMouseDown(); },
     [](ProgramRig &r) { r.program().pttMouseUp(); }, 0},
    {"spacebar", [](ProgramRig &r) { r.program().spaceKeyDown(); },
     [](ProgramRig &r) { r.program().spaceKeyUp(); }, 0},
};

} // namespace

TEST(PttKeepAlive, EverySourceSendsOneEachIntervalWhileHeldAndNoneAfterTheRelease)
{
    for (const Source &source : kSources) {
        SCOPED_TRACE(source.name);
        Operator op;
        Recorder rec(op);
        source.press(op);
        // Collected before any step, so the PTTON sent by the press logs at 0.
        rec.collect();
        // Held to 1100 ms: keep-alives at 250, 500, 750 and 1000. The one due at 1250 never goes
        // out because the release comes first.
        rec.runTo(1100);
        source.release(op);
        rec.collect();
        rec.runTo(3000);
        // For the footswitch this is 1100 + 10 = 1110; for the other sources it is 1100.
        const int off = 1100 + source.releaseDelay;
        EXPECT_EQ(rec.log, (std::vector<Sent>{{0, "PTTON"},
                                              {250, kKeepAlive},
                                              {500, kKeepAlive},
                                              {750, kKeepAlive},
                                              {1000, kKeepAlive},
                                              {off, "PTTOFF"}}));
        EXPECT_FALSE(op.program().pttHold().held());
        EXPECT_TRUE(op.dialogs.messages.empty());
    }
}

TEST(PttKeepAlive, TheIntervalIsTheSettingAndZeroSendsNone)
{
    struct Case {
        const char *setting;
        std::vector<int> keepAlivesAt;
    } cases[] = {
        {"100", {100, 200, 300, 400, 500}},
        {"400", {400}},
        {"0", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("pttkeepalive ") + c.setting);
        Operator op(c.setting);
        Recorder rec(op);
        op.program().pttMouseDown();
        rec.collect();
        rec.runTo(550);
        op.program().pttMouseUp();
        rec.collect();
        rec.runTo(2000);
        std::vector<Sent> expected{{0, "PTTON"}};
        for (int at : c.keepAlivesAt)
            expected.push_back({at, kKeepAlive});
        expected.push_back({550, "PTTOFF"});
        EXPECT_EQ(rec.log, expected);
    }
}

TEST(PttKeepAlive, KeepAlivesNeverRestartTheOperatorsTransmitTimeout)
{
    Operator op;
    // With a 1000 ms timeout, keep-alives at 250, 500 and 750 would push the timeout past 1000 if
    // they restarted it. Instead it fires exactly 1000 ms after the press.
    op.form().timeout = std::chrono::milliseconds(1000);
    Recorder rec(op);
    op.fs.setDsr(true);
    rec.runTo(999);
    EXPECT_TRUE(op.program().transmitTimeout().timer().enabled());
    EXPECT_NE(op.form().status(), QStringLiteral("timeout occured!"));
    rec.runTo(1000);
    EXPECT_EQ(op.form().status(), QStringLiteral("timeout occured!"));
    // At least the three keep-alives at 250, 500 and 750 went out before the timeout, so they
    // really were sent and still did not restart it.
    EXPECT_GE(
        std::count_if(rec.log.begin(), rec.log.end(), [](const Sent &s) { return s.text == kKeepAlive; }), 3);
}

TEST(PttKeepAlive, AtTheEndOfTheLinkTheyStopAndANewLinkDoesNotStartThem)
{
    Operator op;
    op.fs.setDsr(true);
    op.clock.advance(300);
    // The link drops 300 ms into the hold and a new one comes up while DSR is still high. The held
    // PTT carries over, but its keep-alives do not.
    op.socket.peerCloses();
    op.socket.connected();
    op.socket.sent.clear();
    op.clock.advance(2000);
    EXPECT_TRUE(op.socket.sent.isEmpty());
    op.fs.setDsr(false);
    // The footswitch release waits out its 10 ms debounce before PTTOFF goes out on the new link.
    op.clock.advance(10);
    EXPECT_EQ(op.sentOpened(), QStringList{"PTTOFF"});
}

TEST(PttKeepAlive, TheOperatorShowsTheStationsDeadManAndItsReleaseStillSendsPttoff)
{
    Operator op;
    op.fs.setDsr(true);
    op.clock.advance(600);
    // The station's notice arrives 600 ms into the hold. It ends the hold at the operator and
    // stops the keep-alives, but not the footswitch.
    op.peerSendsSealed({kNotice});
    EXPECT_EQ(op.form().status(), QStringLiteral("station released PTT: keep-alive lost"));
    EXPECT_FALSE(op.program().pttHold().held());
    op.socket.sent.clear();
    op.clock.advance(2000);
    EXPECT_TRUE(op.socket.sent.isEmpty()) << "keep-alives for a radio the station released";

    op.fs.setDsr(false);
    op.clock.advance(10);
    EXPECT_EQ(op.sentOpened(), QStringList{"PTTOFF"});
    // Releasing the footswitch after the notice still sends PTTOFF, and the status reports it
    // instead of raising a dialog.
    EXPECT_EQ(op.form().status(), QStringLiteral("PTTOFF sent to station"));
    EXPECT_TRUE(op.dialogs.messages.empty());
}

TEST(PttKeepAlive, TheLastHoldsLateDeadManNoticeDoesNotStopANewHoldsKeepAlives)
{
    Operator op;
    op.program().pttMouseDown();
    op.clock.advance(600);
    op.program().pttMouseUp();
    // Pressed again before the station's notice for the first hold, held back by a lost
    // segment, comes in.
    op.clock.advance(200);
    op.program().pttMouseDown();
    op.clock.advance(300);
    // This notice arrives only 300 ms into the second hold, too soon to belong to it, so the hold
    // goes on.
    op.peerSendsSealed({kNotice});
    EXPECT_TRUE(op.program().pttHold().held());
    op.socket.sent.clear();
    op.clock.advance(1000);
    // Four keep-alives in 1000 ms at the 250 ms interval show the late notice stopped nothing.
    EXPECT_EQ(op.sentOpened(), QStringList(4, kKeepAlive));
    // One after a dead-man interval is this hold's own.
    op.peerSendsSealed({kNotice});
    EXPECT_FALSE(op.program().pttHold().held());
    EXPECT_EQ(op.form().status(), QStringLiteral("station released PTT: keep-alive lost"));
}

// What an operator gets from the station shows as CAT text unless the operator knows it: the
// new texts must leave an operator's displays as they were, ours or one that does not know them.
TEST(PttKeepAlive, TheNewTextsLeaveTheOperatorsDisplaysAlone)
{
    Operator op;
    // Feeds the operator IF and FB answers so both VFO displays hold values to compare against.
    op.peerSendsSealed({cat::ifAnswer("00014074000", {{29, '1'}, {30, '2'}}), cat::fbAnswer("00007074000")});
    const QString vfoA = op.form().txtVFOA.text(), vfoB = op.form().txtVFOB.text();
    ASSERT_FALSE(vfoA.isEmpty());
    // Snapshots every lamp's colour and fill style, so any change to any lamp shows.
    const auto lamps = [&] {
        std::vector<std::pair<uint32_t, int>> out;
        for (form::Lamp *lamp : op.form().lamps())
            out.emplace_back(lamp->FillColor(), lamp->FillStyle());
        return out;
    };
    const auto before = lamps();
    const QString status = op.form().status();

    op.peerSendsSealed({kKeepAlive}); // an echo of our own
    EXPECT_EQ(op.form().status(), status);
    for (const QString &text : {kKeepAlive, kNotice})
        op.program().catDisplay().update(text); // as an operator that does not know them shows them
    EXPECT_EQ(op.form().txtVFOA.text(), vfoA);
    EXPECT_EQ(op.form().txtVFOB.text(), vfoB);
    EXPECT_EQ(lamps(), before);
    EXPECT_TRUE(op.launcher.started.empty());

    // Nor do they hold anything a station or an operator acts on.
    for (const QString &text : {kKeepAlive, kNotice})
        for (const char *acted :
             {"PTTON", "PTTOFF", ";", "MCONNECT", "SBCONNECT", "MDISCONNECT", "SBDISCONNECT", "IF", "FB"})
            EXPECT_FALSE(text.contains(QLatin1String(acted))) << text.toStdString() << " holds " << acted;
}

TEST(DeadMan, APeerThatNeverSentAKeepAliveKeepsTheRadioKeyedUntilItsPttoff)
{
    // The dead-man arms only after a keep-alive. Without one, the radio stays keyed through 10 s
    // of silence and no notice goes back.
    Station st;
    st.peerSendsSealed({"PTTON"});
    st.clock.advance(10000);
    EXPECT_TRUE(st.keyed());
    EXPECT_FALSE(st.program().deadMan().armed());
    st.peerSendsSealed({"PTTOFF"});
    EXPECT_FALSE(st.keyed());
    EXPECT_TRUE(st.socket.sent.isEmpty());
}

TEST(DeadMan, AfterAKeepAliveTheRadioIsReleasedWhenTheyStopAndTheOperatorIsTold)
{
    struct Case {
        const char *name;
        std::function<void(Station &)> beforePress;
        int holdMs; // with keep-alives
    } cases[] = {
        {"keep-alives through the press", [](Station &) {}, 5000},
        // A keep-alive of an earlier press arms it: a "PTTON" alone then counts as one.
        {"silent from the PTTON on",
         [](Station &s) {
             // A complete earlier press with a keep-alive arms the dead-man. sent is cleared so
             // only the notice from the later press is counted.
             s.peerSendsSealed({"PTTON", kKeepAlive, "PTTOFF"});
             s.socket.sent.clear();
         },
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Station st;
        c.beforePress(st);
        st.peerSendsSealed({"PTTON"});
        st.holdWithKeepAlives(c.holdMs);
        EXPECT_TRUE(st.keyed());
        EXPECT_TRUE(st.program().deadMan().armed());

        // The dead-man counts from the last keep-alive, or from the PTTON when holdMs is 0. The
        // radio is still keyed at 999 ms and released at exactly 1000 ms.
        st.clock.advance(999);
        EXPECT_TRUE(st.keyed());
        st.clock.advance(1);
        EXPECT_FALSE(st.keyed());
        EXPECT_EQ(st.fs.events.last(), QStringLiteral("DTR 0"));
        EXPECT_EQ(st.form().status(), QStringLiteral("PTT released: no keep-alive for 1000 ms"));
        // The release also stops the transmit timeout, turns the PTT lamp green and sends exactly
        // one notice.
        EXPECT_FALSE(st.program().transmitTimeout().timer().enabled());
        EXPECT_EQ(st.form().shpDTR.FillColor(), form::colour::kGreen);
        EXPECT_EQ(st.sentOpened(), QStringList{kNotice});

        // Late keep-alives do not key again; the operator's "PTTOFF" changes nothing more.
        st.peerSendsSealed({kKeepAlive});
        EXPECT_FALSE(st.keyed());
        st.peerSendsSealed({"PTTOFF"});
        st.clock.advance(5000);
        EXPECT_FALSE(st.keyed());
        EXPECT_EQ(st.sentOpened(), QStringList{kNotice});
        EXPECT_TRUE(st.dialogs.messages.empty());
    }
}

TEST(DeadMan, KeepAlivesNeverRestartTheStationsTransmitTimeout)
{
    Station st;
    st.form().timeout = std::chrono::milliseconds(2000);
    st.peerSendsSealed({"PTTON"});
    st.holdWithKeepAlives(1750);
    EXPECT_TRUE(st.keyed());
    st.clock.advance(250); // 2000 ms after the PTTON
    EXPECT_FALSE(st.keyed());
    EXPECT_EQ(st.form().status(), QStringLiteral("timeout occured!"));

    // Keep-alives of a PTT still held, then silence: the line is down already, nothing to tell.
    st.holdWithKeepAlives(1000);
    st.clock.advance(3000);
    EXPECT_EQ(st.form().status(), QStringLiteral("timeout occured!"));
    EXPECT_TRUE(st.socket.sent.isEmpty());
    EXPECT_EQ(st.fs.events, (QStringList{"DTR 1", "DTR 0"}));
}

TEST(DeadMan, ANewConnectionStartsUnarmed)
{
    // Netmode "1" makes the station accept a peer and "0" makes it connect as a client. A new
    // connection must start unarmed either way.
    for (const char *netmode : {"1", "0"}) {
        SCOPED_TRACE(std::string("netmode ") + netmode);
        Station st("250", "1000", netmode);
        st.peerSendsSealed({"PTTON", kKeepAlive});
        ASSERT_TRUE(st.program().deadMan().armed());
        st.socket.peerCloses();
        EXPECT_FALSE(st.keyed());
        // A second peer, with id 2, arrives after the first closes. Its PTTON alone must not
        // inherit the arming from the first connection.
        st.peerArrives(2);

        st.peerSendsSealed({"PTTON"});
        st.clock.advance(10000);
        EXPECT_TRUE(st.keyed()) << "judged by the keep-alives of the last connection";
        EXPECT_FALSE(st.program().deadMan().armed());
    }
}

TEST(DeadMan, ZeroAtTheStationSwitchesItOff)
{
    struct Case {
        const char *keepAlive, *deadMan;
    } cases[] = {{"0", "1000"}, {"250", "0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("pttkeepalive ") + c.keepAlive + ", pttdeadman " + c.deadMan);
        Station st(c.keepAlive, c.deadMan);
        st.peerSendsSealed({"PTTON"});
        st.holdWithKeepAlives(1000);
        st.clock.advance(10000);
        EXPECT_TRUE(st.keyed());
        EXPECT_EQ(st.form().status(), QStringLiteral("PTT - DTR on"));
        EXPECT_TRUE(st.socket.sent.isEmpty());
        EXPECT_TRUE(st.vfo.written.isEmpty());
    }
}

TEST(DeadMan, TheLimitIsTheSetting)
{
    Station st("250", "600");
    // A keep-alive before the PTTON arms the dead-man, so the 600 ms limit runs from the PTTON.
    st.peerSendsSealed({kKeepAlive, "PTTON"});
    st.clock.advance(599);
    EXPECT_TRUE(st.keyed());
    st.clock.advance(1);
    EXPECT_FALSE(st.keyed());
    EXPECT_EQ(st.form().status(), QStringLiteral("PTT released: no keep-alive for 600 ms"));
}

TEST(DeadMan, AStationWithItsFsPortOffIgnoresKeepAlives)
{
    // FSEnabled "0" switches off the FS port, with the radio reached on vfoport instead.
    fakes::ProgramRig st{
        {"mode", "1"}, {"netmode", "1"}, {"FSEnabled", "0"}, {"VFOEnabled", "1"}, {"vfoport", "2"}};
    st.socket.peerConnects(1);
    const QString status = st.form().status();
    st.peerSendsSealed({"PTTON", kKeepAlive});
    st.clock.advance(5000);
    EXPECT_EQ(st.form().status(), status);
    // Only the station's own questions on the radio's power reach the radio.
    EXPECT_EQ(QString(st.vfo.written).remove(QStringLiteral("PS;")), QString());
    EXPECT_TRUE(st.fs.events.isEmpty());
    EXPECT_TRUE(st.socket.sent.isEmpty());
}

TEST(PttKeepAlive, TheOperatorsTransmitTimeoutStopsTheKeepAlivesAndTheReleaseStillSendsPttoff)
{
    for (const char *source : {"footswitch", "rig control client"}) {
        SCOPED_TRACE(source);
        ProgramRig op({{"mode", "0"},
                       {"netmode", "0"},
                       {"FSEnabled", "1"},
                       {"com port", "2"},
                       {"debouncetime", "0"},
                       {"pttkeepalive", "250"},
                       {"timeout", "900"}});
        op.socket.state = platform::Socket::Connected;
        // The rig control client connects before any keying so it can send its T commands. In the
        // rigctl protocol, "T 1" sets PTT and "T 0" clears it.
        const int32_t client = op.rigctlServer.clientConnects();
        const bool footswitch = QLatin1String(source) == QLatin1String("footswitch");
        Recorder rec(op);
        if (footswitch)
            op.fs.setDsr(true);
        else
            op.rigctlServer.clientSends(client, "T 1\n");
        rec.collect();
        // The 900 ms timeout falls after the keep-alives at 250, 500 and 750. It stops them, so
        // none goes out at 1000 or later.
        rec.runTo(3000);
        EXPECT_EQ(op.form().status(), QStringLiteral("timeout occured!"));
        EXPECT_FALSE(op.program().pttHold().held());
        if (footswitch)
            op.fs.setDsr(false);
        else
            op.rigctlServer.clientSends(client, "T 0\n");
        rec.collect();
        rec.runTo(3100);
        EXPECT_EQ(rec.log, (std::vector<Sent>{{0, "PTTON"},
                                              {250, kKeepAlive},
                                              {500, kKeepAlive},
                                              {750, kKeepAlive},
                                              {footswitch ? 3010 : 3000, "PTTOFF"}}));
    }
}
