/*
 * Drives the program's footswitch handling end to end through fakes::ProgramRig, which is built
 * from setting pairs and supplies a manual clock, a socket, a footswitch serial port and dialog
 * capture. Operator-side tests press and release the footswitch by setting DSR and advancing the
 * clock. They then read the PTT messages the link sent, the DSR lamp, the window icon, the status
 * text and the transmit-timeout timer. Options tests click the footswitch and PTT-line menu items
 * and check stored settings, check marks, lamps and the port actions recorded on the fake port.
 * The last group covers losing the port and a footswitch already down when its port opens.
 */
#include "crypto/cipher.h"
#include "fakes/programrig.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

using form::Lamp;
namespace colour = form::colour;

namespace {

// Resource path of a window icon, in the form iconFile() reports it.
QString iconPath(const fakes::Rig &, const char *file)
{
    return QStringLiteral(":/icons/") + QLatin1String(file);
}

// Reads a key from the settings section, with "<absent>" passed as the fallback, so a key that was
// never written does not pass for an empty or stored value.
QString stored(const fakes::Rig &rig, const char *key)
{
    return rig.settings.GetSetting(QStringLiteral("settings"), QString::fromLatin1(key),
                                   QStringLiteral("<absent>"));
}

// Colour and fill style together, so one EXPECT_EQ compares a lamp's whole look.
std::pair<uint32_t, int> look(const Lamp &lamp)
{
    return {lamp.FillColor(), lamp.FillStyle()};
}

// A message that went out on the link and when, in ms after the key-down.
struct Sent {
    int64_t at;
    QString text;
    // EXPECT_EQ on std::vector<Sent> needs this equality, and the stream operator below lets gtest
    // print a mismatch.
    bool operator==(const Sent &o) const { return at == o.at && text == o.text; }
};

std::ostream &operator<<(std::ostream &os, const Sent &s)
{
    return os << s.at << " " << s.text.toStdString();
}

// Holds the footswitch down for downMs, watching the link for watchMs in 1 ms steps.
std::vector<Sent> pressFor(fakes::ProgramRig &rig, int downMs, int watchMs)
{
    std::vector<Sent> out;
    const int64_t start = rig.clock.now();
    // Only messages beyond those already recorded are stamped, with the offset since the press.
    // When the count of recorded entries equals the socket's send count, there is nothing new to
    // read.
    auto collect = [&] {
        if (static_cast<int>(out.size()) == rig.socket.sent.size())
            return;
        const QStringList opened = rig.sentOpened();
        for (int i = static_cast<int>(out.size()); i < opened.size(); ++i)
            out.push_back({rig.clock.now() - start, opened[i]});
    };
    // The press is at offset 0 and collected at once, so a zero debounce shows its PTTON at 0.
    rig.fs.setDsr(true);
    collect();
    for (int t = 1; t <= watchMs; ++t) {
        rig.clock.advance(1);
        // The release comes after the clock reaches downMs, so its offset is exactly downMs.
        if (t == downMs)
            rig.fs.setDsr(false);
        collect();
    }
    return out;
}

} // namespace

TEST(FootswitchTest, ConnectedOperatorSendsEachEdgeOnceItsDebounceHasRun)
{
    fakes::ProgramRig rig{
        {"mode", "0"}, {"netmode", "0"}, {"FSEnabled", "1"}, {"com port", "2"}, {"timeout", "25000"}};
    rig.socket.state = platform::Socket::Connected;
    auto &form = rig.form();

    rig.fs.setDsr(true);
    // At 9 ms nothing has gone out and the lamp is still green. The 10th millisecond sends PTTON,
    // turns the lamp red and arms the transmit timeout with the stored 25000.
    rig.clock.advance(9);
    EXPECT_TRUE(rig.socket.sent.isEmpty());
    EXPECT_EQ(form.shpDSR.FillColor(), colour::kGreen);
    rig.clock.advance(1);
    EXPECT_EQ(rig.sentOpened(), QStringList{"PTTON"});
    EXPECT_EQ(form.shpDSR.FillColor(), colour::kRed);
    EXPECT_TRUE(rig.program().transmitTimeout().timer().enabled());
    EXPECT_EQ(rig.program().transmitTimeout().timer().interval(), 25000);
    EXPECT_EQ(form.status(), QStringLiteral("PTTON sent to station"));
    EXPECT_EQ(form.window.iconFile(), iconPath(rig, "Ostrel.ico"));

    rig.clock.advance(500); // held: the key timer is a one-shot
    rig.fs.setDsr(false);
    rig.clock.advance(9);
    // Keep-alives sent while the switch was held are filtered out; PTTOFF follows 10 ms after the
    // release, as PTTON did after the press.
    EXPECT_EQ(rig.sentWithoutKeepAlives(), QStringList{"PTTON"});
    rig.clock.advance(1);
    EXPECT_EQ(rig.sentWithoutKeepAlives(), (QStringList{"PTTON", "PTTOFF"}));
    EXPECT_EQ(form.shpDSR.FillColor(), colour::kGreen);
    EXPECT_FALSE(rig.program().transmitTimeout().timer().enabled());
    EXPECT_EQ(form.status(), QStringLiteral("PTTOFF sent to station"));
    EXPECT_EQ(form.window.iconFile(), iconPath(rig, "Ostrel1.ico"));

    // A further second sends nothing and leaves both debounce timers off, so nothing repeats after
    // the release.
    const int sent = rig.socket.sent.size();
    rig.clock.advance(1000);
    EXPECT_EQ(rig.socket.sent.size(), sent);
    EXPECT_FALSE(rig.program().footswitch().keyDebounce().enabled());
    EXPECT_FALSE(rig.program().footswitch().dekeyDebounce().enabled());
    EXPECT_TRUE(rig.dialogs.messages.empty());
}

TEST(FootswitchTest, WithoutTheLinkTheEdgesOnlyShowOnTheLampAndIcon)
{
    // The socket is never set Connected here, so the edges change lamp and icon but start no
    // transmit timeout and send nothing.
    fakes::ProgramRig rig{{"mode", "0"}, {"netmode", "0"}, {"FSEnabled", "1"}, {"com port", "2"}};
    auto &form = rig.form();
    const QString status = form.status();

    rig.fs.setDsr(true);
    rig.clock.advance(10);
    EXPECT_EQ(form.shpDSR.FillColor(), colour::kRed);
    EXPECT_EQ(form.window.iconFile(), iconPath(rig, "Ostrel.ico"));
    EXPECT_FALSE(rig.program().transmitTimeout().timer().enabled());

    rig.fs.setDsr(false);
    rig.clock.advance(10);
    EXPECT_EQ(form.shpDSR.FillColor(), colour::kGreen);
    EXPECT_EQ(form.window.iconFile(), iconPath(rig, "Ostrel1.ico"));

    rig.clock.advance(100); // a failing tick would stay enabled and come again
    EXPECT_TRUE(rig.socket.sent.isEmpty());
    EXPECT_TRUE(rig.dialogs.messages.empty());
    EXPECT_EQ(form.status(), status);
    EXPECT_FALSE(rig.program().footswitch().keyDebounce().enabled());
    EXPECT_FALSE(rig.program().footswitch().dekeyDebounce().enabled());
}

TEST(FootswitchTest, AtTheStationDsrChangesDoNothing)
{
    // Mode 1 with netmode 1 is the station end. Neither debounce timer starts on a DSR edge, and
    // the lamp, icon, status, timeout and port lines keep what start-up gave them.
    fakes::ProgramRig rig{{"mode", "1"}, {"netmode", "1"}, {"FSEnabled", "1"}, {"com port", "2"}};
    rig.socket.state = platform::Socket::Connected;
    auto &form = rig.form();
    const auto dsrLamp = look(form.shpDSR);
    const QString icon = form.window.iconFile();
    const QString status = form.status();

    rig.fs.setDsr(true);
    EXPECT_FALSE(rig.program().footswitch().keyDebounce().enabled());
    rig.clock.advance(50);
    rig.fs.setDsr(false);
    EXPECT_FALSE(rig.program().footswitch().dekeyDebounce().enabled());
    rig.clock.advance(50);

    EXPECT_TRUE(rig.socket.sent.isEmpty());
    EXPECT_EQ(look(form.shpDSR), dsrLamp);
    EXPECT_EQ(form.window.iconFile(), icon);
    EXPECT_EQ(form.status(), status);
    EXPECT_FALSE(rig.program().transmitTimeout().timer().enabled());
    EXPECT_TRUE(rig.fs.events.isEmpty());
}

TEST(FootswitchTest, EachEdgeActsAfterItsOwnDebounceSoTheLastMessageDecides)
{
    // In every case the release acts 10 ms after it, whatever debouncetime says: 50 to 60, 5 to
    // 15, 20 to 30, 3 to 13 and 100 to 110. Only the press follows debouncetime.
    struct Case {
        const char *debounce;
        int downMs;
        std::vector<Sent> expected;
        bool endsKeyed;
    } cases[] = {
        {"10", 50, {{10, "PTTON"}, {60, "PTTOFF"}}, false},
        // Released before the key-down debounce ran out: both edges still go, in time order.
        {"10", 5, {{10, "PTTON"}, {15, "PTTOFF"}}, false},
        // The release's 10 ms run out first: the press that follows it with the footswitch up
        // would leave the station keyed, so it is dropped.
        {"40", 20, {{30, "PTTOFF"}}, false},
        // No debounce: the key-down acts at once.
        {"0", 3, {{0, "PTTON"}, {13, "PTTOFF"}}, false},
        {"0", 100, {{0, "PTTON"}, {110, "PTTOFF"}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("debounce ") + c.debounce + ", down " + std::to_string(c.downMs) + " ms");
        fakes::ProgramRig rig{{"mode", "0"},
                              {"netmode", "0"},
                              {"FSEnabled", "1"},
                              {"com port", "2"},
                              {"debouncetime", c.debounce}};
        rig.socket.state = platform::Socket::Connected;

        // Watching 60 ms past the release leaves room for its 10 ms debounce and for a late press
        // to show; the session must end unkeyed with no dialog.
        EXPECT_EQ(pressFor(rig, c.downMs, c.downMs + 60), c.expected);
        EXPECT_EQ(rig.program().transmitTimeout().timer().enabled(), c.endsKeyed);
        EXPECT_EQ(rig.form().shpDSR.FillColor(), c.endsKeyed ? colour::kRed : colour::kGreen);
        EXPECT_FALSE(rig.program().footswitch().keyDebounce().enabled());
        EXPECT_TRUE(rig.dialogs.messages.empty());
    }
}

TEST(FootswitchTest, AReleaseThatBouncesNeverLeavesTheStationKeyedWithTheFootswitchUp)
{
    // An old footswitch at 40 ms: the contact bounces once as it opens.
    fakes::ProgramRig rig{
        {"mode", "0"}, {"netmode", "0"}, {"FSEnabled", "1"}, {"com port", "2"}, {"debouncetime", "40"}};
    rig.socket.state = platform::Socket::Connected;
    // Pressed at 0 and released at 500, then the contact bounces closed at 502 and open again at
    // 505.
    const std::map<int, bool> edges{{0, true}, {500, false}, {502, true}, {505, false}};
    std::vector<Sent> out;
    qsizetype seen = 0;
    for (int t = 0; t <= 700; ++t) {
        // Edges are applied before the step's messages are read, and the clock advances
        // afterwards, so each entry is stamped with the clock offset at which it was sent.
        if (const auto edge = edges.find(t); edge != edges.end())
            rig.fs.setDsr(edge->second);
        const QStringList opened = rig.sentOpened();
        for (qsizetype i = seen; i < opened.size(); ++i)
            if (opened[i] != QLatin1String("PTTHELD")) // the keep-alives while held
                out.push_back({t, opened[i]});
        seen = opened.size();
        rig.clock.advance(1);
    }
    // PTTON comes 40 ms after the press and a single PTTOFF at 510 ms. There is no PTTON from the
    // 502 bounce, which would have acted at 542 with the footswitch up.
    EXPECT_EQ(out, (std::vector<Sent>{{40, "PTTON"}, {510, "PTTOFF"}}));
    EXPECT_FALSE(rig.program().transmitTimeout().timer().enabled());
    EXPECT_EQ(rig.form().shpDSR.FillColor(), colour::kGreen);
}

TEST(FootswitchTest, ZeroDebounceKeysOnTheEdgeItself)
{
    fakes::ProgramRig rig{
        {"mode", "0"}, {"netmode", "0"}, {"FSEnabled", "1"}, {"com port", "2"}, {"debouncetime", "0"}};
    rig.socket.state = platform::Socket::Connected;

    // With debouncetime 0, setDsr alone sends PTTON, without the clock moving.
    rig.fs.setDsr(true);
    EXPECT_EQ(rig.sentOpened(), QStringList{"PTTON"});
    EXPECT_EQ(rig.form().shpDSR.FillColor(), colour::kRed);
    EXPECT_TRUE(rig.program().transmitTimeout().timer().enabled());
    EXPECT_EQ(rig.form().window.iconFile(), iconPath(rig, "Ostrel.ico"));
}

TEST(FootswitchOptionsTest, TurningFsOnShowsTheEndItServesThenAsksForThePort)
{
    struct Case {
        const char *mode;
        const char *status; // nullptr: status and lamps untouched
        int dsrStyle, fsEnabledStyle, dtrStyle;
    } cases[] = {
        {"0", "local FS enabled", Lamp::kSolid, Lamp::kTransparent, Lamp::kTransparent},
        {"1", "remote FS enabled", Lamp::kTransparent, Lamp::kSolid, Lamp::kSolid},
        {"", nullptr, 0, 0, 0},
    };
    // Mode 0 lights the DSR lamp solid and mode 1 the FS-enabled and DTR lamps, while an empty
    // mode leaves status and lamps as they were. With no com port among its settings, each mode
    // still asks for one and opens nothing.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("mode '") + c.mode + "'");
        fakes::ProgramRig rig{{"mode", c.mode}, {"FSEnabled", "0"}};
        auto &form = rig.form();
        // Dialogs raised while the rig started are cleared, so that exactly the one from the click
        // is counted.
        rig.dialogs.messages.clear();
        // Marked so that an untouched lamp shows.
        for (Lamp *lamp : {&form.shpDSR, &form.shpFSEnabled, &form.shpDTR}) {
            lamp->setFillColor(colour::kYellow);
            lamp->setFillStyle(Lamp::kSolid);
        }
        form.setStatus(QStringLiteral("before"));

        rig.program().footswitch().mnuFSEnabled_Click();

        EXPECT_TRUE(form.FSEnabled);
        EXPECT_EQ(stored(rig, "FSEnabled"), QStringLiteral("1"));
        EXPECT_TRUE(form.mnuFSEnabled.Checked());
        if (c.status) {
            EXPECT_EQ(form.status(), QString::fromLatin1(c.status));
            EXPECT_EQ(look(form.shpDSR), std::make_pair(colour::kGreen, c.dsrStyle));
            EXPECT_EQ(look(form.shpFSEnabled), std::make_pair(colour::kGreen, c.fsEnabledStyle));
            EXPECT_EQ(look(form.shpDTR), std::make_pair(colour::kGreen, c.dtrStyle));
        } else {
            EXPECT_EQ(form.status(), QStringLiteral("before"));
            for (Lamp *lamp : {&form.shpDSR, &form.shpFSEnabled, &form.shpDTR})
                EXPECT_EQ(look(*lamp), std::make_pair(colour::kYellow, Lamp::kSolid))
                    << lamp->name().toStdString();
        }
        ASSERT_EQ(rig.dialogs.messages.size(), 1u);
        EXPECT_EQ(
            rig.dialogs.messages[0].text,
            QStringLiteral("Please select a FS Com port first - Remote Operator port FS is connected to, "
                           "Remote Station virtual serial port pair that connects to N1MM."));
        EXPECT_EQ(rig.dialogs.messages[0].title, QStringLiteral("FS Com Port error"));
        EXPECT_EQ(rig.fs.opens, 0);
    }
}

TEST(FootswitchOptionsTest, TurningFsOnOpensOnlyAWholeStoredPortNumber)
{
    struct Case {
        const char *comport;
        int16_t opened; // 0: none
    } cases[] = {{"3", 3}, {"16", 16}, {"17", 0}, {"0", 0}, {"2.5", 0}, {"abc", 0}};
    // 3 and 16 open their port, while 17, 0, 2.5 and abc open nothing and show no dialog. An
    // opened port records open, DTR 1 and RTS 0 in that order, and checks menu item n-1 of the
    // zero-based array.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("com port ") + c.comport);
        fakes::ProgramRig rig{{"mode", "0"}, {"netmode", "0"}, {"FSEnabled", "0"}, {"com port", c.comport}};
        rig.fs.present.push_back(16);

        rig.program().footswitch().mnuFSEnabled_Click();

        if (c.opened) {
            EXPECT_EQ(rig.fs.events,
                      (QStringList{QStringLiteral("open %1").arg(c.opened), "DTR 1", "RTS 0"}));
            EXPECT_TRUE(rig.form().mnuPortsCom[c.opened - 1]->Checked());
        } else {
            EXPECT_TRUE(rig.fs.events.isEmpty());
        }
        EXPECT_EQ(rig.fs.PortOpen(), c.opened != 0);
        EXPECT_TRUE(rig.dialogs.messages.empty());
    }
}

TEST(FootswitchOptionsTest, TurningFsOffDarkensTheLampsAndLeavesThePortOpen)
{
    struct Case {
        const char *mode;
        const char *status;
    } cases[] = {{"0", "local FS disabled"}, {"1", "remote FS disabled"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode);
        // Turning FS off in either mode stores 0, unchecks the menu, sets all three lamps green
        // and transparent, and writes nothing to the port, which stays open.
        fakes::ProgramRig rig{{"mode", c.mode}, {"FSEnabled", "1"}, {"com port", "2"}};
        auto &form = rig.form();
        ASSERT_TRUE(rig.fs.PortOpen());

        rig.program().footswitch().mnuFSEnabled_Click();

        EXPECT_FALSE(form.FSEnabled);
        EXPECT_EQ(stored(rig, "FSEnabled"), QStringLiteral("0"));
        EXPECT_FALSE(form.mnuFSEnabled.Checked());
        EXPECT_EQ(form.status(), QString::fromLatin1(c.status));
        for (Lamp *lamp : {&form.shpDSR, &form.shpFSEnabled, &form.shpDTR})
            EXPECT_EQ(look(*lamp), std::make_pair(colour::kGreen, Lamp::kTransparent))
                << lamp->name().toStdString();
        EXPECT_TRUE(rig.fs.PortOpen());
        EXPECT_TRUE(rig.fs.events.isEmpty());
        EXPECT_TRUE(rig.dialogs.messages.empty());
    }
}

TEST(FootswitchOptionsTest, AnFsEnabledThatDoesNotReadIsOffAndKeptUntilTheMenuChangesIt)
{
    // FSEnabled 2 reads as off at start-up and the port stays closed, yet the stored 2 is left as
    // it is. The click then treats it as off, so it turns FS on, stores 1 and opens the port once.
    fakes::ProgramRig rig{{"mode", "0"}, {"FSEnabled", "2"}, {"com port", "2"}};
    auto &form = rig.form();
    EXPECT_FALSE(form.FSEnabled);
    EXPECT_FALSE(form.mnuFSEnabled.Checked());
    EXPECT_EQ(rig.fs.opens, 0);
    EXPECT_EQ(stored(rig, "FSEnabled"), QStringLiteral("2"));

    rig.program().footswitch().mnuFSEnabled_Click();

    EXPECT_TRUE(form.FSEnabled);
    EXPECT_EQ(stored(rig, "FSEnabled"), QStringLiteral("1"));
    EXPECT_TRUE(form.mnuFSEnabled.Checked());
    EXPECT_EQ(form.status(), QStringLiteral("local FS enabled"));
    EXPECT_EQ(rig.fs.opens, 1);
}

TEST(FootswitchOptionsTest, PttLineItemsSaveTheChoiceAndMoveTheCheckMark)
{
    fakes::ProgramRig rig{{"mode", "1"}, {"FSEnabled", "1"}, {"com port", "2"}};
    auto &form = rig.form();
    auto &footswitch = rig.program().footswitch();

    // DTRPTT is stored as 1 for the RTS line and 0 for DTR, and only one of the two menu items is
    // checked at a time.
    footswitch.mnuRTSPTT_Click();
    EXPECT_EQ(form.DTRPTT, form::PttLine::Rts);
    EXPECT_EQ(stored(rig, "DTRPTT"), QStringLiteral("1"));
    EXPECT_FALSE(form.mnuDTRPTT.Checked());
    EXPECT_TRUE(form.mnuRTSPTT.Checked());

    footswitch.mnuDTRPTT_Click();
    EXPECT_EQ(form.DTRPTT, form::PttLine::Dtr);
    EXPECT_EQ(stored(rig, "DTRPTT"), QStringLiteral("0"));
    EXPECT_TRUE(form.mnuDTRPTT.Checked());
    EXPECT_FALSE(form.mnuRTSPTT.Checked());

    EXPECT_TRUE(rig.fs.events.isEmpty()); // the choice acts at the next keying
}

TEST(FootswitchOptionsTest, SwitchingTheLineWhileKeyedLeavesTheOldLineAsserted)
{
    fakes::ProgramRig rig{
        {"mode", "1"}, {"netmode", "1"}, {"FSEnabled", "1"}, {"com port", "2"}, {"DTRPTT", "0"}};

    // A sealed PTTON from the peer keys the station on DTR. Because the line is switched to RTS
    // before PTTOFF, only RTS is dropped, so the port records DTR 1 then RTS 0 and DTR stays
    // enabled.
    rig.peerSendsSealed({"PTTON"});
    rig.program().footswitch().mnuRTSPTT_Click();
    rig.peerSendsSealed({"PTTOFF"});

    EXPECT_EQ(rig.fs.events, (QStringList{"DTR 1", "RTS 0"}));
    EXPECT_TRUE(rig.fs.DTREnable());
    EXPECT_EQ(rig.form().status(), QStringLiteral("PTT - RTS off"));
}

namespace {

// An operator linked to its station, FS on port 2, the footswitch acting on its edges at once,
// a keep-alive every 250 ms while PTT is held; every status text shown is recorded.
struct LinkedOperator : fakes::ProgramRig {
    // debouncetime 0 makes each DSR edge act at once, and pttkeepalive 250 makes a held key send
    // keep-alives, which the port-loss test checks stop.
    LinkedOperator()
        : ProgramRig({{"mode", "0"},
                      {"netmode", "0"},
                      {"FSEnabled", "1"},
                      {"com port", "2"},
                      {"debouncetime", "0"},
                      {"pttkeepalive", "250"}})
    {
        socket.state = platform::Socket::Connected;
        // Each change of the status label appends the text now shown, so statuses that were
        // replaced later can still be checked.
        watch = form().lblStatus.subscribe([this] { statuses << form().status(); });
    }
    QStringList statuses;
    form::Subscription watch;
};

} // namespace

TEST(FootswitchPortTest, APortLostWhileTheFootswitchHoldsPttReleasesItAtOnce)
{
    LinkedOperator op;
    op.fs.setDsr(true);
    ASSERT_EQ(op.sentOpened(), QStringList{"PTTON"});
    ASSERT_TRUE(op.program().operatorPtt().keyed());

    // Unplugging the port while keyed sends PTTOFF at once, without any debounce; it also stops
    // the transmit timeout and restores the unkeyed icon.
    op.fs.unplug();
    EXPECT_EQ(op.sentOpened(), (QStringList{"PTTON", "PTTOFF"}));
    EXPECT_TRUE(op.statuses.contains(QStringLiteral("PTT released: FS port lost")));
    EXPECT_FALSE(op.program().operatorPtt().keyed());
    EXPECT_FALSE(op.program().transmitTimeout().timer().enabled());
    EXPECT_EQ(op.form().window.iconFile(), iconPath(op, "Ostrel1.ico"));
    op.clock.advance(2000);
    EXPECT_EQ(op.sentOpened(), (QStringList{"PTTON", "PTTOFF"})) << "no keep-alive after the release";
}

TEST(FootswitchPortTest, APortLostWithTheFootswitchUpOrItsPressNotYetDebouncedSendsNothing)
{
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "press debouncing" : "footswitch up");
        LinkedOperator op;
        // A 40 ms press debounce, set after start-up, keeps the pending press from acting before
        // the unplug; with nothing keyed, losing the port sends nothing in the next second.
        op.form().debouncetime = std::chrono::milliseconds(40);
        if (pending)
            op.fs.setDsr(true);
        op.fs.unplug();
        op.clock.advance(1000);
        EXPECT_TRUE(op.sentOpened().isEmpty());
        EXPECT_FALSE(op.statuses.contains(QStringLiteral("PTT released: FS port lost")));
    }
}

TEST(FootswitchPortTest, AFootswitchFoundPressedWhenItsPortOpensKeysOnlyAfterAReleaseAndAFreshPress)
{
    struct Case {
        const char *name;
        bool downAtStart;
        bool reopen; // by the port menu, the footswitch pressed by then
    } cases[] = {{"start-up", true, false}, {"the port menu", false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakes::Rig rig;
        // The link key is saved sealed with the rig's store key, before the Program exists,
        // alongside the plain settings below.
        rig.settings.SaveSetting(QStringLiteral("settings"), QStringLiteral("Password"),
                                 crypto::SealText(QStringLiteral("rig link key"), rig.storeKey));
        for (const auto &[key, value] : {std::pair{"mode", "0"},
                                         {"netmode", "0"},
                                         {"FSEnabled", "1"},
                                         {"com port", "2"},
                                         {"debouncetime", "0"}})
            rig.settings.SaveSetting(QStringLiteral("settings"), QString::fromLatin1(key),
                                     QString::fromLatin1(value));
        rig.socket.state = platform::Socket::Connected;
        // In the start-up case DSR is already high when load() opens the port; in the menu case it
        // goes high before port 3 is chosen.
        rig.fs.dsr = c.downAtStart;
        app::Program program(rig.environment());
        QStringList statuses;
        // Subscribed before load(), so statuses shown during start-up are recorded too.
        const form::Subscription watch =
            program.form().lblStatus.subscribe([&] { statuses << program.form().status(); });
        program.load();
        if (c.reopen) {
            rig.fs.dsr = true;
            program.portMenus().mnuPortsCom_Click(3);
        }
        ASSERT_TRUE(rig.fs.PortOpen());
        EXPECT_TRUE(
            statuses.contains(QStringLiteral("footswitch found pressed: release it and press again")));

        // Whatever makes the port speak while the switch stays down keys nothing.
        rig.fs.receive(QStringLiteral("x"));
        // Received data and a repeated DSR high while the switch never came up key nothing in 100
        // ms.
        rig.fs.setDsr(true);
        rig.clock.advance(100);
        EXPECT_FALSE(program.operatorPtt().keyed());
        EXPECT_FALSE(statuses.contains(QStringLiteral("PTTON sent to station")));

        // A release and then a fresh press 20 ms later, with zero debounce, are what finally send
        // PTTON.
        rig.fs.setDsr(false);
        rig.clock.advance(20);
        rig.fs.setDsr(true);
        rig.clock.advance(20);
        EXPECT_TRUE(program.operatorPtt().keyed());
        EXPECT_TRUE(statuses.contains(QStringLiteral("PTTON sent to station")));
    }
}
