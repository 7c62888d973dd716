/*
 * Tests of the rig control server that the operator runs for Hamlib-style clients. Clients connect
 * and send text lines through a fake line server, and the test collects what each client got back.
 * The fixture starts an operator with its socket marked connected. stationAnswers plays the
 * station's radio by sealing K3 IF, FB and BW answers built with the helpers. linkSent returns
 * only messages sent since its last call, so each check sees just what one step caused. The tests
 * cover the listening switch, reads served from held answers or fetched over the link, sets, PTT,
 * refusals, timeouts and limits on connections and input.
 */
#include "cat/k3answers.h"
#include "cat/rigctllog.h"
#include "fakes/loglines.h"
#include "fakes/programrig.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using cat::fbAnswer;
using cat::ifAnswer;
using cat::RigControlServer;
namespace colour = form::colour;

namespace {

using LogLines = cattest::RigctlLog;
using cattest::kListening;

// A started operator, linked to its station, whose radio sits on 14.074 MHz USB, VFO B 7.1 MHz.
class RigControlServerTest : public ::testing::Test {
protected:
    RigControlServerTest()
    {
        // With rttyoffset on at -2.1, the form shows each VFO 2.1 kHz below the radio, while
        // clients get the radio's own value. The 25000 ms timeout is the transmit timeout that
        // ends keying later on.
        rig = std::make_unique<fakes::ProgramRig>(fakes::ProgramRig::Settings{{"mode", "0"},
                                                                              {"netmode", "0"},
                                                                              {"timeout", "25000"},
                                                                              {"rttyoffset", "1"},
                                                                              {"rttyoffsetvalue", "-2.1"}});
        // This sets the socket state directly; tests set Closed the same way to take the link
        // down.
        rig->socket.state = platform::Socket::Connected;
    }

    fakes::FakeLineServer &clients() { return rig->rigctlServer; }
    form::frmQuenlar &form() { return rig->form(); }
    // What went out on the link since the last look.
    QStringList linkSent()
    {
        const QStringList all = rig->sentOpened();
        // m_seen counts the messages already returned. mid(m_seen) yields only the newer ones, and
        // m_seen then moves to the end.
        const QStringList fresh = all.mid(m_seen);
        m_seen = static_cast<int>(all.size());
        return fresh;
    }
    // The station's radio answers as it would a poll, and its filter's width (BW, 10 Hz).
    void stationAnswers(const char *vfoA = "00014074000", char mode = '2', const char *vfoB = "00007100000",
                        const char *width = "0270")
    {
        // The mode goes at IF column 30: '2' is read as USB and '6' as PKTUSB. BW 0270 in 10 Hz
        // units is served as 2700. Calling linkSent afterwards discards earlier traffic, so the
        // next check starts clean.
        rig->peerSendsSealed({ifAnswer(vfoA, {{30, mode}}) + fbAnswer(vfoB) + QStringLiteral("BW") +
                              QLatin1String(width) + QLatin1Char(';')});
        linkSent();
    }
    QByteArray ask(int32_t id, const QByteArray &lines)
    {
        // An empty result means the client's read is still waiting for the station.
        clients().clientSends(id, lines);
        return clients().take(id);
    }

    std::unique_ptr<fakes::ProgramRig> rig;

private:
    int m_seen = 0;
};

} // namespace

TEST(RigControlServerSwitch, RunsAtTheOperatorWhileSwitchedOnAndTheModeAndMenuStartAndStopIt)
{
    LogLines log;
    fakes::ProgramRig rig{{"mode", "0"}, {"netmode", "0"}};
    auto &form = rig.form();
    auto click = [&](const form::MenuItem &item) { rig.program().menuItemClicked(item); };
    EXPECT_EQ(rig.rigctlServer.calls, QStringList{"listen 127.0.0.1:4532"});
    EXPECT_TRUE(log.has(QString::fromLatin1(kListening))) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(form.mnuRigctl.Checked());
    EXPECT_EQ(form.mnuRigctl.caption(), QStringLiteral("&Hamlib Rig Control Server"));
    EXPECT_EQ(form.menus[4].items.back(), &form.mnuRigctl);
    EXPECT_EQ(form.status(), QStringLiteral("winsock closed")) << "the link's status is left in view";

    click(form.mnuRigctl);
    EXPECT_FALSE(rig.rigctlServer.isListening());
    EXPECT_FALSE(form.mnuRigctl.Checked());
    // Each toggle is saved under "rigctl", as 0 and then 1.
    EXPECT_EQ(rig.settings.GetSetting("settings", "rigctl"), QStringLiteral("0"));
    EXPECT_EQ(form.status(), QStringLiteral("Hamlib rig control server stopped"));

    click(form.mnuRigctl);
    EXPECT_TRUE(rig.rigctlServer.isListening());
    EXPECT_EQ(rig.settings.GetSetting("settings", "rigctl"), QStringLiteral("1"));

    // Another menu leaves a running server alone; the Mode menu stops and starts it.
    const qsizetype calls = rig.rigctlServer.calls.size();
    // An unrelated menu makes no server call. mnuServer switches to station mode and stops the
    // server, and toggling it there does not start it again and says why. mnuClient returns to
    // operator mode and starts it again.
    click(form.mnuRTTYOffset);
    EXPECT_EQ(rig.rigctlServer.calls.size(), calls);
    click(form.mnuServer);
    EXPECT_FALSE(rig.rigctlServer.isListening());
    click(form.mnuRigctl); // off, then on again: at the station it says why nothing listens
    click(form.mnuRigctl);
    EXPECT_FALSE(rig.rigctlServer.isListening());
    EXPECT_EQ(form.status(), QStringLiteral("Hamlib rig control server runs at the Remote Operator only"));
    click(form.mnuClient);
    EXPECT_TRUE(rig.rigctlServer.isListening());
    EXPECT_TRUE(rig.dialogs.messages.empty());
}

TEST(RigControlServerSwitch, SaysWhyItDoesNotListenAndWarnsOfAnAddressBeyondThisComputer)
{
    struct Case {
        const char *port, *address, *refuse;
        const char *status; // the log's status line at start
        bool listens, warns;
    } cases[] = {
        {"4532", "127.0.0.1", "The bound address is already in use",
         "Hamlib rig control server cannot listen on 127.0.0.1:4532: The bound address is already in use",
         false, false},
        // A port that does not read was read as the default at start, and the log says so.
        {"45x", "127.0.0.1", "", "Hamlib rig control server listening on 127.0.0.1:4532", true, false},
        {"65536", "127.0.0.1", "", "Hamlib rig control server listening on 127.0.0.1:4532", true, false},
        {"4533", "0.0.0.0", "", "Hamlib rig control server listening on 0.0.0.0:4533", true, true},
        {"4533", "192.0.2.10", "", "Hamlib rig control server listening on 192.0.2.10:4533", true, true},
        {"4533", "::1", "", "Hamlib rig control server listening on [::1]:4533", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        LogLines log;
        fakes::Rig rig;
        const std::pair<const char *, const char *> settings[] = {
            {"mode", "0"}, {"netmode", "0"}, {"rigctlport", c.port}, {"rigctladdress", c.address}};
        for (const auto &[key, value] : settings)
            rig.settings.SaveSetting("settings", QString::fromLatin1(key), QString::fromLatin1(value));
        rig.rigctlServer.refuse = QString::fromLatin1(c.refuse);
        // The program is built after the settings are saved, so load reads them.
        app::Program program(rig.environment());
        program.load();
        EXPECT_TRUE(log.has(QStringLiteral("ostrel.status: ") + QString::fromLatin1(c.status)))
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(rig.rigctlServer.isListening(), c.listens);
        EXPECT_EQ(log.hasWarning(QStringLiteral("no authentication")), c.warns);
        // A port that did not read is told with the settings file's findings, and nothing else is.
        const QStringList shown = rig.dialogs.texts();
        const bool unread = QString::fromLatin1(c.port) == QLatin1String("45x") ||
                            QString::fromLatin1(c.port) == QLatin1String("65536");
        EXPECT_EQ(shown.size(), unread ? 1 : 0) << shown.join('\n').toStdString();
        if (unread) {
            EXPECT_TRUE(shown.first().contains(QStringLiteral("rigctlport \"%1\" is not").arg(c.port)));
        }
        // Only the refused case goes on from here, because it is the only one that does not
        // listen.
        if (c.listens)
            continue;
        // Other menus leave it be; switching it off and on tries again.
        const qsizetype calls = rig.rigctlServer.calls.size();
        program.menuItemClicked(program.form().mnuRTTYOffset);
        EXPECT_EQ(rig.rigctlServer.calls.size(), calls);
        EXPECT_NE(program.form().status().left(25), QStringLiteral("Hamlib rig control server"));
        rig.rigctlServer.refuse.clear();
        program.menuItemClicked(program.form().mnuRigctl);
        program.menuItemClicked(program.form().mnuRigctl);
        // Toggling off and on retries the listen, which now succeeds because the refusal text was
        // cleared.
        EXPECT_EQ(rig.rigctlServer.isListening(), QString::fromLatin1(c.refuse).size() > 0);
    }
}

TEST_F(RigControlServerTest, ReadsAreAnsweredFromTheHeldAnswersRawWithoutALinkRoundTrip)
{
    stationAnswers();
    // The display shows the RTTY offset; the clients get the radio's own frequency.
    EXPECT_EQ(form().txtVFOA.text(), QStringLiteral("014071.90"));
    const int32_t id = clients().clientConnects();
    // Replies in order: f is 14074000; m is USB and 2700; s is 0 and VFOA; i is VFO B, 7100000; t
    // is 0; v is VFOA.
    EXPECT_EQ(ask(id, "f\nm\ns\ni\nt\nv\n"), "14074000\nUSB\n2700\n0\nVFOA\n7100000\n0\nVFOA\n");
    EXPECT_EQ(ask(id, "+f\n"), "get_freq:\nFrequency: 14074000\nRPRT 0\n");
    EXPECT_TRUE(linkSent().isEmpty());
    EXPECT_EQ(form().txtVFOA.text(), QStringLiteral("014071.90"));
    EXPECT_EQ(form().txtVFOB.text(), QStringLiteral("007097.90"));

    // A later answer replaces the held one; one that is cut short does not count.
    stationAnswers("00007074000", '6');
    // The IF answer is cut to 20 of its 38 characters and is ignored, so the 7074000 PKTUSB answer
    // stays held.
    rig->peerSendsSealed({ifAnswer("0000707", {{30, '2'}}).left(20)});
    EXPECT_EQ(ask(id, "f\nm\n"), "7074000\nPKTUSB\n2700\n");
}

TEST_F(RigControlServerTest, WithoutPollingStaleAnswersAreAskedForOnceAndTheReplyServesEveryWaitingRead)
{
    const int32_t a = clients().clientConnects();
    const int32_t b = clients().clientConnects();
    EXPECT_EQ(ask(a, "f\n"), "");
    EXPECT_EQ(ask(b, "m\n"), "");
    // With no answers held and no polling, both reads wait. A single IF;FB; serves them both, and
    // m also asks BW; for the width.
    EXPECT_EQ(linkSent(), (QStringList{"IF;FB;", "BW;"}))
        << "IF and FB asked once for both, the filter for m";
    stationAnswers();
    EXPECT_EQ(clients().take(a), "14074000\n");
    EXPECT_EQ(clients().take(b), "USB\n2700\n");

    // Held answers serve for kFreshWithoutPollingMs. One ms short of that they are still served;
    // at the limit they are asked for again.
    rig->clock.advance(RigControlServer::kFreshWithoutPollingMs - 1);
    EXPECT_EQ(ask(a, "f\n"), "14074000\n");
    rig->clock.advance(1);
    EXPECT_EQ(ask(a, "f\n"), "");
    EXPECT_EQ(linkSent(), QStringList{"IF;FB;"});
    // No reply: the read times out within the session's wait, and the client hears it.
    rig->clock.advance(3000);
    // After 3000 ms with no reply, the waiting read ends with RPRT -5.
    EXPECT_EQ(clients().take(a), "RPRT -5\n");
}

TEST_F(RigControlServerTest, WithPollingTheHeldAnswersServeForSeveralPollsAndAShortLinkBreak)
{
    rig->form().poll = true;
    rig->form().polltime = std::chrono::milliseconds(1000);
    stationAnswers();
    const int32_t id = clients().clientConnects();
    // With a 1000 ms poll, the held answer still serves at 2999 ms, even with the link closed. At
    // 3000 ms it is stale, and with no link the client gets RPRT -6.
    rig->clock.advance(2999);
    rig->socket.state = platform::Socket::Closed;
    EXPECT_EQ(ask(id, "f\n"), "14074000\n");
    EXPECT_TRUE(linkSent().isEmpty());
    rig->clock.advance(1);
    EXPECT_EQ(ask(id, "f\n"), "RPRT -6\n") << "stale, and the station cannot be asked";
}

TEST_F(RigControlServerTest, SetsGoOutAsK3CommandsAndTheReadAfterShowsThem)
{
    stationAnswers();
    const int32_t id = clients().clientConnects();
    EXPECT_EQ(ask(id, "F 7074000.000000\n"), "RPRT 0\n");
    // The frequency goes out as FA with 11 digits, and an IF;FB; follows so the radio can confirm
    // it.
    EXPECT_EQ(linkSent(), (QStringList{"FA00007074000;", "IF;FB;"}));
    EXPECT_EQ(ask(id, "f\n"), "") << "waits for the radio to show it";
    stationAnswers("00007074000");
    EXPECT_EQ(clients().take(id), "7074000\n");

    // Another client's read after a set waits for it too, past an answer asked for before it.
    const int32_t other = clients().clientConnects();
    EXPECT_EQ(ask(id, "F 7075000\n"), "RPRT 0\n");
    EXPECT_EQ(ask(other, "f\n"), "");
    // This answer reflects the state from before the set, so other keeps waiting until an answer
    // shows 7075000.
    stationAnswers("00007074000");
    EXPECT_EQ(clients().take(other), "");
    stationAnswers("00007075000");
    EXPECT_EQ(clients().take(other), "7075000\n");
    // A set the radio refuses holds the reads no longer than the session's settle time; the
    // station is asked again for what it shows by then.
    EXPECT_EQ(ask(id, "F 7076000\n"), "RPRT 0\n");
    EXPECT_EQ(ask(other, "f\n"), "");
    stationAnswers("00007075000");
    // The radio never shows 7076000. After 1500 ms the hold ends, IF;FB; is asked again, and its
    // reply is served as it stands.
    rig->clock.advance(1500);
    EXPECT_EQ(linkSent(), QStringList{"IF;FB;"});
    stationAnswers("00007075000");
    EXPECT_EQ(clients().take(other), "7075000\n");

    // A set right after a request still asks again: the earlier answer cannot show it.
    EXPECT_EQ(ask(id, "M PKTUSB 0\nI 7075000\nS 1 VFOB\n"), "RPRT 0\nRPRT 0\nRPRT 0\n");
    EXPECT_EQ(linkSent(), (QStringList{"MD6;", "IF;FB;", "FB00007075000;", "IF;FB;", "FT1;", "IF;FB;"}));

    rig->socket.state = platform::Socket::Closed;
    EXPECT_EQ(ask(id, "F 7000000\n"), "RPRT -6\n");
    EXPECT_TRUE(linkSent().isEmpty());
}

TEST_F(RigControlServerTest, EachQuestionToTheStationIsSpacedOnItsOwnAndASetMakesEveryOneDueAgain)
{
    stationAnswers();
    const int32_t a = clients().clientConnects();
    const int32_t b = clients().clientConnects();
    EXPECT_EQ(ask(a, "x\n"), "");
    // x is asked as IF;FB; together with MD$ and BW$ in one message.
    EXPECT_EQ(linkSent(), QStringList{"IF;FB;MD$;BW$;"});
    EXPECT_EQ(ask(b, "l STRENGTH\n"), "");
    // b's level read adds only SM;, because the IF and FB questions are already pending.
    EXPECT_EQ(linkSent(), QStringList{"SM;"}) << "IF and FB are on their way already";
    rig->peerSendsSealed({QStringLiteral("MD$6;BW$0270;")});
    EXPECT_EQ(clients().take(a), "PKTUSB\n2700\n");
    // The MD$/BW$ answer serves a. b's SM; question was sent less than kRequestSpacingMs ago, so
    // it is not sent again.
    EXPECT_TRUE(linkSent().isEmpty()) << "the S-meter was asked for just now";

    // The read still waiting asks again once a second has gone by.
    rig->clock.advance(RigControlServer::kRequestSpacingMs);
    rig->peerSendsSealed({QStringLiteral("MD$6;BW$0270;")});
    // Once the spacing has passed, the next incoming message makes the still-waiting reads ask
    // again.
    EXPECT_EQ(linkSent(), QStringList{"IF;FB;SM;"});
    EXPECT_EQ(ask(a, "X USB 0\n"), "RPRT 0\n");
    // X USB 0 sends MD$2;, and then every question goes out again.
    EXPECT_EQ(linkSent(), (QStringList{"MD$2;", "IF;FB;MD$;"})) << "after a set, every question goes again";
    rig->peerSendsSealed({QStringLiteral("SM0009;")});
    EXPECT_EQ(clients().take(b), "20\n");
    EXPECT_TRUE(linkSent().isEmpty());
}

TEST_F(RigControlServerTest, ARefusalFromTheRadioEndsTheReadsWaitingOnItAtOnceAfterThoseItsAnswersServe)
{
    stationAnswers();
    const int32_t a = clients().clientConnects();
    const int32_t b = clients().clientConnects();
    EXPECT_EQ(ask(a, "l RF\nf\n"), "");
    // a's "l RF" asks RG; while its "f" shares the IF;FB;. After the freshness limit, b's f asks
    // IF;FB; again.
    EXPECT_EQ(linkSent(), QStringList{"IF;FB;RG;"});
    rig->clock.advance(RigControlServer::kFreshWithoutPollingMs);
    EXPECT_EQ(ask(b, "f\n"), "");
    EXPECT_EQ(linkSent(), QStringList{"IF;FB;"});
    // The poll's answers, and "?;" for RG: b's read is served, a's hears the refusal.
    rig->peerSendsSealed(
        {ifAnswer("00014074000", {{30, '2'}}) + fbAnswer("00007100000") + QStringLiteral("?;")});
    EXPECT_EQ(clients().take(b), "14074000\n");
    // The "?;" refuses RG, so a's level read ends with RPRT -9, while its f is still served from
    // the IF answer in the same reply.
    EXPECT_EQ(clients().take(a), "RPRT -9\n14074000\n");
    EXPECT_TRUE(linkSent().isEmpty()) << "nothing asked again for a refused read";

    // A refused set: its client's next read hears it, another client's read is not held for it.
    EXPECT_EQ(ask(a, "F 60000000\n"), "RPRT 0\n");
    rig->peerSendsSealed({QStringLiteral("?;")});
    EXPECT_EQ(ask(b, "f\n"), "14074000\n");
    // The refused set is reported once, on a's next read; b's read is not held for it.
    EXPECT_EQ(ask(a, "f\n"), "RPRT -9\n");
    EXPECT_EQ(ask(a, "f\n"), "14074000\n");
}

TEST_F(RigControlServerTest, TKeysAndReleasesTheStationExactlyAsTheFootswitchDoes)
{
    struct Look {
        QStringList sent;
        bool timer;
        int interval;
        QString status, icon;
        uint32_t dsr;
        bool operator==(const Look &o) const
        {
            return sent == o.sent && timer == o.timer && interval == o.interval && status == o.status &&
                   icon == o.icon && dsr == o.dsr;
        }
    };
    // Look takes a snapshot of link output, the transmit timer, status, icon and DSR colour. The
    // footswitch's debounce timers produce the reference snapshots that T 1 and T 0 must match
    // exactly.
    auto look = [&] {
        return Look{linkSent(),
                    rig->program().transmitTimeout().timer().enabled(),
                    rig->program().transmitTimeout().timer().interval(),
                    form().status(),
                    form().window.iconFile(),
                    form().shpDSR.FillColor()};
    };
    auto &footswitch = rig->program().footswitch();
    footswitch.DebounceTimerKey_Timer();
    const Look pressed = look();
    footswitch.DebounceTimerDekey_Timer();
    const Look released = look();
    ASSERT_EQ(pressed.sent, QStringList{"PTTON"});
    ASSERT_EQ(released.sent, QStringList{"PTTOFF"});

    const int32_t id = clients().clientConnects();
    EXPECT_EQ(ask(id, "T 1\n"), "RPRT 0\n");
    EXPECT_TRUE(look() == pressed);
    EXPECT_EQ(ask(id, "t\n"), "1\n");
    EXPECT_EQ(ask(id, "T 0\n"), "RPRT 0\n");
    EXPECT_TRUE(look() == released);
    EXPECT_EQ(ask(id, "t\n"), "0\n");

    // The transmit timeout ends what the operator knows as keyed.
    EXPECT_EQ(ask(id, "T 1\nt\n"), "RPRT 0\n1\n");
    // After 25000 ms, the timeout setting, keying ends: t reads 0 and no dialog appears.
    rig->clock.advance(25000);
    EXPECT_EQ(form().status(), QStringLiteral("timeout occured!"));
    EXPECT_EQ(ask(id, "t\n"), "0\n");
    EXPECT_TRUE(rig->dialogs.messages.empty());
}

TEST_F(RigControlServerTest, WithTheLinkDownT1AnswersAnErrorAndKeysNothing)
{
    rig->socket.state = platform::Socket::Closed;
    const uint32_t dsr = form().shpDSR.FillColor();
    const QString icon = form().window.iconFile();
    const int32_t id = clients().clientConnects();
    // With the link down, T 1 gets RPRT -6. The long form echoes "set_ptt: 1" before its -6, and t
    // reads 0.
    EXPECT_EQ(ask(id, "T 1\n+T 1\nt\n"), "RPRT -6\nset_ptt: 1\nRPRT -6\n0\n");
    EXPECT_EQ(ask(id, "f\n"), "RPRT -6\n");
    EXPECT_TRUE(linkSent().isEmpty());
    EXPECT_FALSE(rig->program().transmitTimeout().timer().enabled());
    EXPECT_EQ(form().shpDSR.FillColor(), dsr);
    EXPECT_EQ(form().window.iconFile(), icon);
    EXPECT_TRUE(rig->dialogs.messages.empty());
}

TEST_F(RigControlServerTest, AClientThatGoesAwayReleasesOnlyThePttItKeyedAndStillHolds)
{
    const int32_t a = clients().clientConnects();
    const int32_t b = clients().clientConnects();
    ask(a, "T 1\n");
    clients().clientCloses(a);
    // a keyed and then closed, so PTTON is followed by PTTOFF.
    EXPECT_EQ(linkSent(), (QStringList{"PTTON", "PTTOFF"}));

    const int32_t c = clients().clientConnects();
    ask(c, "T 1\n");
    ask(b, "T 1\n"); // b keys after c: b holds it now
    clients().clientCloses(c);
    // b keyed last, so c closing sends no PTTOFF; only the two PTTONs went out.
    EXPECT_EQ(linkSent(), (QStringList{"PTTON", "PTTON"}));
    EXPECT_EQ(ask(b, "t\n"), "1\n");
    // "q" ends b's conversation: it answers, closes, and releases.
    EXPECT_EQ(ask(b, "q\n"), "RPRT 0\n");
    EXPECT_FALSE(clients().isOpen(b));
    EXPECT_EQ(linkSent(), QStringList{"PTTOFF"});
    EXPECT_EQ(rig->program().rigControlServer().connections(), 0);

    // Switching the server off with a client keyed releases too.
    const int32_t d = clients().clientConnects();
    ask(d, "T 1\n");
    // Switching the server off while d holds PTT sends PTTOFF.
    rig->program().menuItemClicked(form().mnuRigctl);
    EXPECT_EQ(linkSent(), (QStringList{"PTTON", "PTTOFF"}));
}

TEST_F(RigControlServerTest, ConnectionsAreCappedAndJunkOrAnOverlongLineLeavesItAnswering)
{
    stationAnswers();
    LogLines log;
    std::vector<int32_t> ids;
    for (int i = 0; i < 100; ++i)
        ids.push_back(clients().clientConnects());
    int open = 0;
    for (int32_t id : ids)
        open += clients().isOpen(id) ? 1 : 0;
    // Only kMaxConnections of the 100 clients stay open, and the log warns once.
    EXPECT_EQ(open, RigControlServer::kMaxConnections);
    EXPECT_EQ(rig->program().rigControlServer().connections(), RigControlServer::kMaxConnections);
    int warnings = 0;
    for (const QString &l : log.lines())
        warnings += l.contains(QLatin1String("turned away")) ? 1 : 0;
    EXPECT_EQ(warnings, 1) << "told once, not once per client";
    // One leaves: the next one is let in.
    clients().clientCloses(ids.front());
    const int32_t next = clients().clientConnects();
    EXPECT_TRUE(clients().isOpen(next));

    const int32_t id = ids[1];
    // A 1 MiB line with no newline gets one RPRT -1, and the rest of that line up to its newline
    // is dropped without a reply.
    EXPECT_EQ(ask(id, QByteArray(1 << 20, 'x')), "RPRT -1\n") << "one refusal for the overlong line";
    EXPECT_EQ(ask(id, "still the same line\nf\n"), "14074000\n");
    QByteArray junk;
    for (int i = 0; i < 2000; ++i)
        junk += "\x01\xfe junk\n";
    const QByteArray answers = ask(id, junk + "\\foo\nf\n");
    // 2000 junk lines plus the unknown "\foo" give 2001 RPRT -4 replies, and f is still answered
    // after them.
    EXPECT_EQ(answers.count("RPRT -4\n"), 2001);
    EXPECT_TRUE(answers.endsWith("RPRT -4\n14074000\n"));
    EXPECT_TRUE(linkSent().isEmpty()) << "junk reaches neither the link nor the radio";
}
