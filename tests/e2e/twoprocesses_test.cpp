// Two real ostrel processes joined over loopback TCP, each with its own settings file, their
// serial ports on pseudo-terminals with null-modem lines, the station's radio a stand-in on a pty.
// Everything is seen from outside: the log lines, the stand-in's output and the lines of the ptys.

#include "e2e/child.h"
#include "e2e/lineclient.h"
#include "e2e/nullmodem.h"
#include "e2e/rawpeer.h"
#include "e2e/twoends.h"
#include "support/require.h"
#include "testkit/freeport.h"
#include "testkit/pty.h"
#include "testkit/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

using namespace e2e;

TEST_P(TwoProcesses, BothEndsConnectAndTheHeartbeatKeepsTheLinkUp)
{
    const Setting shortCheck{"settings", "hbrxint", "300"};
    ASSERT_NO_FATAL_FAILURE(connect({shortCheck}, {shortCheck}));
    const size_t opFrom = m_op.lineCount(), stFrom = m_st.lineCount();
    // Ends early only when the link fails.
    EXPECT_FALSE(Child::waitFor(
        [&] { return !m_op.trouble(opFrom).empty() || !m_st.trouble(stFrom).empty(); }, kHeartbeatProofMs));
    expectHealthy(m_op);
    expectHealthy(m_st);
    EXPECT_FALSE(m_op.process().exited());
    EXPECT_FALSE(m_st.process().exited());
}

TEST_P(TwoProcesses, TheFootswitchKeysTheStationsLineAndItsReleaseDropsIt)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    // Opening the ports: the operator raises DTR to feed the footswitch, the station keys nothing.
    EXPECT_NE(nullModem().lines(m_opFs.master()) & TIOCM_DSR, 0);
    EXPECT_EQ(nullModem().lines(m_stFs.master()) & (TIOCM_DSR | TIOCM_CTS), 0);

    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        ASSERT_NO_FATAL_FAILURE(footswitch(true));
        ASSERT_NO_FATAL_FAILURE(footswitch(false));
    }
    // RTS is not the chosen PTT line: it never moved.
    EXPECT_EQ(nullModem().lines(m_stFs.master()) & TIOCM_CTS, 0);
    expectHealthy(m_op);
    expectHealthy(m_st);
}

TEST_P(TwoProcesses, PollingAndTheLoggersCommandReachTheRadioUnchanged)
{
    ASSERT_NO_FATAL_FAILURE(connect({{"settings", "poll", "1"}, {"settings", "polltime", "500"}}));
    auto count = [&](const std::string &command) {
        const auto &lines = m_radio->out();
        return std::count(lines.begin() + 1, lines.end(), command);
    };
    // Several polls: the poll keeps running, and the answers went back without upsetting the link.
    EXPECT_TRUE(Child::waitFor([&] { return count("IF") >= 2 && count("FB") >= 2; }, kWaitMs));
    EXPECT_TRUE(m_op.said("IF;FB; sent to station"));

    ASSERT_TRUE(m_logger.write("FA00014074000;"));
    EXPECT_TRUE(Child::waitFor([&] { return count("FA00014074000") == 1; }, kWaitMs));
    // One more poll behind it: the command was not merged with a poll or cut.
    const long polls = count("IF");
    EXPECT_TRUE(Child::waitFor([&] { return count("IF") > polls; }, kWaitMs));

    const auto &lines = m_radio->out();
    for (auto it = lines.begin() + 1; it != lines.end(); ++it)
        EXPECT_TRUE(*it == "IF" || *it == "FB" || *it == "FA00014074000")
            << "the radio got \"" << *it << ";\"";
    EXPECT_EQ(count("FA00014074000"), 1);
    // The radio's answers are for the displays, not for the logging program.
    EXPECT_EQ(m_logger.readAll(), "");
    expectHealthy(m_op);
    expectHealthy(m_st);
}

TEST_P(TwoProcesses, KillingOneEndIsSeenByTheOtherAndTheRadioIsReleased)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    const bool operatorServes = GetParam().operatorServes;

    // The client dies with the radio keyed: the server listens again.
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    size_t closed = 0;
    const size_t serverFrom = server().lineCount();
    client().process().signal(SIGKILL);
    ASSERT_TRUE(client().process().waitExit(kWaitMs).has_value());
    ASSERT_TRUE(server().waitStatus("port closed", serverFrom, &closed));
    ASSERT_TRUE(server().waitStatus("listening on port " + m_port, closed + 1));
    if (!operatorServes) {
        EXPECT_TRUE(Child::waitFor([&] { return !stationKeyed(); }, kSettleMs))
            << "the station keeps the radio keyed for an operator that is gone";
    }

    // A new client finds it; a station started anew releases its line on opening the port.
    ASSERT_TRUE(nullModem().setDtr(m_opFs.master(), false));
    ASSERT_NO_FATAL_FAILURE(connectClient());
    EXPECT_FALSE(stationKeyed());

    // The server dies with the radio keyed: the client sees it go.
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    const size_t clientFrom = client().lineCount();
    server().process().signal(SIGKILL);
    ASSERT_TRUE(server().process().waitExit(kWaitMs).has_value());
    ASSERT_TRUE(client().waitStatus("link lost: connection closed by server; connecting again in 1 s (try 1)",
                                    clientFrom));
    if (operatorServes) {
        EXPECT_TRUE(Child::waitFor([&] { return !stationKeyed(); }, kSettleMs))
            << "the station keeps the radio keyed for an operator that is gone";
    }
}

TEST_P(TwoProcesses, SigtermEndsEachProcessWithExitCodeZeroAndItsPositionSaved)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    for (OstrelEnd *end : {&m_op, &m_st})
        EXPECT_FALSE(end->get("settings", "FormTop").has_value())
            << end->name() << " saved its position early";

    const size_t serverFrom = server().lineCount();
    client().process().signal(SIGTERM);
    EXPECT_EQ(client().process().waitExit(kWaitMs), 0) << client().name();
    // A clean end closes the link, which the server sees.
    EXPECT_TRUE(server().waitStatus("port closed", serverFrom));
    server().process().signal(SIGTERM);
    EXPECT_EQ(server().process().waitExit(kWaitMs), 0) << server().name();

    static const std::regex number("-?[0-9]+(\\.[0-9]+)?");
    for (OstrelEnd *end : {&m_op, &m_st})
        for (const char *key : {"FormTop", "FormLeft"}) {
            const std::optional<std::string> value = end->get("settings", key);
            ASSERT_TRUE(value.has_value()) << end->name() << " has no " << key;
            EXPECT_TRUE(std::regex_match(*value, number)) << end->name() << " " << key << " = " << *value;
        }
}

INSTANTIATE_TEST_SUITE_P(Roles, TwoProcesses,
                         ::testing::Values(Roles{"OperatorConnectsToStation", false},
                                           Roles{"StationConnectsToOperator", true}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });

// ---- The PTT keep-alive and the station's dead-man ----

namespace {

using e2e::RawPeer;

// The link key both ends hold until one is set: the peers the tests play seal with it too.
const std::string kLinkKey = "SwapThis";
const std::string kHeartbeat = "<:HB:>";
const std::string kSealedPrefix = "U2FsdGVkX1";
constexpr int kFrozenReleaseBoundMs = 1500;
constexpr int kLegacyHoldMs = 10000;

// What "ostrel seal" or "ostrel open" makes of text with the link key; empty on failure.
std::string cipher(const std::string &verb, const std::string &text)
{
    const RunResult r = e2e::run("sh", {"-c", "printf '%s' \"$1\" | \"$0\" " + verb, kOstrel, text},
                                 e2e::environmentWith({"OSTREL_KEY=" + kLinkKey}), kCommandMs);
    if (r.exitCode != 0 || r.out.empty() || r.out.back() != '\n')
        return {};
    return r.out.substr(0, r.out.size() - 1);
}

std::string seal(const std::string &text)
{
    return cipher("seal", text);
}

bool isBase64(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
}

// The sealed texts in a stream, in order; heartbeats between them are left out.
std::vector<std::string> sealedTexts(const std::string &stream)
{
    std::vector<std::string> texts;
    for (size_t p = stream.find(kSealedPrefix); p != std::string::npos;
         p = stream.find(kSealedPrefix, p + 1)) {
        size_t end = p + kSealedPrefix.size();
        while (end < stream.size() && isBase64(stream[end]) &&
               stream.compare(end, kSealedPrefix.size(), kSealedPrefix) != 0)
            ++end;
        texts.push_back(stream.substr(p, end - p));
    }
    return texts;
}

class KeepAlive : public TwoProcesses {
protected:
    // One ostrel end started and joined to a peer the test plays on a raw socket.
    void connectToPeer(OstrelEnd &end, bool endServes, RawPeer &peer)
    {
        ASSERT_NO_FATAL_FAILURE(configure({}, {}));
        const int port = std::stoi(m_port);
        if (endServes) {
            ASSERT_TRUE(end.start(m_env));
            ASSERT_TRUE(end.waitStatus("listening on port " + m_port, 0, nullptr, kStartMs));
            ASSERT_TRUE(peer.connect(port, kWaitMs)) << peer.error();
            ASSERT_TRUE(end.waitFor(isClientConnected(), "client N connected"));
        } else {
            ASSERT_TRUE(peer.listen(port)) << peer.error();
            ASSERT_TRUE(end.start(m_env));
            ASSERT_TRUE(peer.accept(kStartMs)) << peer.error();
            ASSERT_TRUE(end.waitStatus("Network connected", 0, nullptr, kStartMs));
        }
    }

    // Plays the peer for up to ms, or until done() holds: heartbeats as a seed-format client
    // sends them, and everything that comes is kept.
    static bool play(
        RawPeer &peer, int ms, const std::function<bool()> &done = [] { return false; })
    {
        return Child::waitFor(
            [&] {
                peer.heartbeat(kHeartbeat, std::chrono::milliseconds(200));
                peer.poll();
                return done();
            },
            ms);
    }

    // The station keyed by a peer's sealed "PTTON".
    void keyStationFrom(RawPeer &peer, const std::string &sealedOn)
    {
        const size_t from = m_st.lineCount();
        ASSERT_TRUE(peer.send(sealedOn)) << peer.error();
        ASSERT_TRUE(m_st.waitStatus("PTT - DTR on", from));
        ASSERT_TRUE(Child::waitFor([&] { return stationKeyed(); }, kSettleMs));
    }
};

} // namespace

TEST_P(KeepAlive, AFrozenOperatorsStationDropsItsLineWithinASecondAndAHalfAndTheReleaseStillSendsPttoff)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    // A few keep-alives go out: the station knows this operator sends them.
    Child::waitFor([] { return false; }, 600);
    ASSERT_TRUE(stationKeyed());

    const size_t opFrom = m_op.lineCount(), stFrom = m_st.lineCount();
    {
        ResumeOnExit resume(m_op.process());
        const auto frozen = std::chrono::steady_clock::now();
        m_op.process().signal(SIGSTOP);
        const bool dropped = Child::waitFor([&] { return !stationKeyed(); }, 5 * kFrozenReleaseBoundMs);
        const double ms = msSince(frozen);
        ASSERT_TRUE(dropped) << "the station still transmits for an operator frozen " << ms << " ms";
        EXPECT_LE(ms, kFrozenReleaseBoundMs);
        RecordProperty("release_after_freeze_ms", std::to_string(static_cast<int>(ms)));
        EXPECT_TRUE(m_st.waitStatus("PTT released: no keep-alive for 1000 ms", stFrom));
    }

    // Awake again, the operator shows what happened; the footswitch still ends with "PTTOFF".
    EXPECT_TRUE(m_op.waitStatus("station released PTT: keep-alive lost", opFrom));
    size_t deadMan = 0;
    ASSERT_TRUE(m_st.waitStatus("PTT released: no keep-alive for 1000 ms", stFrom, &deadMan));
    ASSERT_TRUE(nullModem().setDtr(m_opFs.master(), false));
    EXPECT_TRUE(m_op.waitStatus("PTTOFF sent to station", opFrom));
    EXPECT_TRUE(m_st.waitStatus("PTT - DTR off", deadMan + 1));
    EXPECT_FALSE(stationKeyed());
    expectHealthy(m_op);
    expectHealthy(m_st);
}

TEST_P(KeepAlive, APeerThatSendsNoKeepAlivesHoldsTheStationKeyedUntilItsPttoff)
{
    RawPeer peer;
    ASSERT_NO_FATAL_FAILURE(connectToPeer(m_st, !operatorServes(), peer));
    const std::string on = seal("PTTON"), off = seal("PTTOFF");
    ASSERT_FALSE(on.empty() || off.empty()) << "ostrel seal failed";
    ASSERT_NO_FATAL_FAILURE(keyStationFrom(peer, on));

    const auto keyed = std::chrono::steady_clock::now();
    EXPECT_FALSE(play(peer, kLegacyHoldMs, [&] { return !stationKeyed() || peer.closed(); }))
        << "released " << msSince(keyed) << " ms into a hold" << (peer.closed() ? ", the link closed" : "");

    const size_t from = m_st.lineCount();
    ASSERT_TRUE(peer.send(off)) << peer.error();
    EXPECT_TRUE(m_st.waitStatus("PTT - DTR off", from));
    EXPECT_TRUE(play(peer, kSettleMs, [&] { return !stationKeyed(); }));
    for (const std::string &line : m_st.process().err())
        EXPECT_EQ(line.find("keep-alive"), std::string::npos) << line;
    // Nothing but heartbeat echoes came back: no notice for a peer that does not know it.
    EXPECT_TRUE(sealedTexts(peer.received()).empty());
    expectHealthy(m_st);
}

TEST_P(KeepAlive, APeerThatSentKeepAlivesAndFallsSilentIsReleasedAndTold)
{
    RawPeer peer;
    ASSERT_NO_FATAL_FAILURE(connectToPeer(m_st, !operatorServes(), peer));
    const std::string on = seal("PTTON"), keepAlive = seal("PTTHELD");
    ASSERT_FALSE(on.empty() || keepAlive.empty()) << "ostrel seal failed";
    ASSERT_NO_FATAL_FAILURE(keyStationFrom(peer, on));
    const size_t from = m_st.lineCount();
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(peer.send(keepAlive));
        ASSERT_FALSE(play(peer, 250, [&] { return !stationKeyed(); })) << "released while keep-alives came";
    }

    // Silent but for the heartbeat: the link itself stays up.
    const auto silent = std::chrono::steady_clock::now();
    ASSERT_TRUE(play(peer, 5 * kFrozenReleaseBoundMs, [&] { return !stationKeyed(); }));
    EXPECT_LE(msSince(silent), kFrozenReleaseBoundMs);
    EXPECT_TRUE(m_st.waitStatus("PTT released: no keep-alive for 1000 ms", from));
    ASSERT_TRUE(play(peer, kWaitMs, [&] { return !sealedTexts(peer.received()).empty(); }));
    const std::vector<std::string> notices = sealedTexts(peer.received());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(cipher("open", notices[0]), "PTTDEADMAN");
    EXPECT_FALSE(peer.closed());
    expectHealthy(m_st);
}

TEST_P(KeepAlive, WhatTheOperatorSendsWhileKeyedHoldsNothingAnExistingStationActsOn)
{
    RawPeer peer;
    ASSERT_NO_FATAL_FAILURE(connectToPeer(m_op, operatorServes(), peer));
    ASSERT_TRUE(nullModem().setDtr(m_opFs.master(), true));
    ASSERT_TRUE(play(peer, kWaitMs, [&] { return m_op.said("PTTON sent to station"); }));
    play(peer, 1500);
    ASSERT_TRUE(nullModem().setDtr(m_opFs.master(), false));
    ASSERT_TRUE(play(peer, kWaitMs, [&] { return m_op.said("PTTOFF sent to station"); }));
    play(peer, 1000); // nothing more once released

    std::vector<std::string> opened;
    for (const std::string &text : sealedTexts(peer.received()))
        opened.push_back(cipher("open", text));
    // The connection's question on the radio's power comes first; an existing station acts on
    // nothing in it, and is asked nothing more of power since it never answers.
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.front(), "PWRASK");
    for (const char *acted : {"PTTON", "PTTOFF", ";", "MCONNECT", "SBCONNECT", "MDISCONNECT", "SBDISCONNECT"})
        EXPECT_EQ(opened.front().find(acted), std::string::npos) << "PWRASK holds " << acted;
    opened.erase(opened.begin());
    ASSERT_GE(opened.size(), 6u) << "PTTON, at least four keep-alives in 1.5 s, PTTOFF";
    EXPECT_EQ(opened.front(), "PTTON");
    EXPECT_EQ(opened.back(), "PTTOFF");
    for (size_t i = 1; i + 1 < opened.size(); ++i) {
        EXPECT_EQ(opened[i], "PTTHELD") << "text " << i;
        for (const char *acted :
             {"PTTON", "PTTOFF", ";", "MCONNECT", "SBCONNECT", "MDISCONNECT", "SBDISCONNECT"})
            EXPECT_EQ(opened[i].find(acted), std::string::npos)
                << "text " << i << " \"" << opened[i] << "\" holds " << acted;
    }
    expectHealthy(m_op);
}

INSTANTIATE_TEST_SUITE_P(Roles, KeepAlive,
                         ::testing::Values(Roles{"OperatorConnectsToStation", false},
                                           Roles{"StationConnectsToOperator", true}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });

namespace {

bool onPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t from = 0; from <= dirs.size();) {
        const size_t to = std::min(dirs.find(':', from), dirs.size());
        if (::access((dirs.substr(from, to - from) + "/" + program).c_str(), X_OK) == 0)
            return true;
        from = to + 1;
    }
    return false;
}

// Resident memory of a process in KiB, -1 when unknown.
// Ended by itself with exit code 0 and nothing about an error: rigctl reports a failed command
// on its output, not in its exit code.
::testing::AssertionResult clean(const RunResult &r)
{
    if (r.exitCode != 0 || r.out.find("error") != std::string::npos ||
        r.err.find("error") != std::string::npos)
        return ::testing::AssertionFailure() << "exit " << r.exitCode << "\n" << r.out << r.err;
    return ::testing::AssertionSuccess();
}

// Hamlib's own rigctl (NET rigctl, rig model 2) on the operator's rig control server, through
// the link to the station's radio and PTT line.
class RigctlThroughTheLink : public TwoProcesses {
protected:
    void SetUp() override
    {
        TwoProcesses::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!onPath("rigctl"))
            GTEST_SKIP() << "rigctl is not on PATH: it comes with Debian's libhamlib-utils, which "
                            "scripts/install-deps installs";
        m_rigctlPort = std::to_string(freePort());
        ASSERT_NE(m_rigctlPort, "0");
    }

    // Both ends linked, the operator's server listening on a port of this test.
    void connectWithServer(std::vector<Setting> operatorExtra = {})
    {
        operatorExtra.push_back({"settings", "rigctlport", m_rigctlPort});
        ASSERT_NO_FATAL_FAILURE(connect(operatorExtra));
        ASSERT_TRUE(m_op.waitStatus("Hamlib rig control server listening on 127.0.0.1:" + m_rigctlPort));
    }

    std::vector<std::string> model2() const { return {"-m", "2", "-r", "127.0.0.1:" + m_rigctlPort}; }

    // One rigctl run with the commands on its command line, as scripts use it.
    RunResult rigctl(const std::vector<std::string> &commands)
    {
        std::vector<std::string> args = model2();
        args.insert(args.end(), commands.begin(), commands.end());
        return e2e::run("rigctl", args, e2e::environmentWith({}), kCommandMs * 3);
    }

    // rigctl reading its commands as a shell script writes them, the way a program holds one
    // connection open and asks when it likes.
    std::unique_ptr<Child> rigctlFed(const std::string &script)
    {
        std::string command = "(" + script + ") | rigctl";
        for (const std::string &a : model2())
            command += " " + a;
        return std::make_unique<Child>("sh", std::vector<std::string>{"-c", command + " -"},
                                       e2e::environmentWith({}));
    }

    long radioGot(const std::string &command) const
    {
        const auto &lines = m_radio->out();
        return std::count(lines.begin() + 1, lines.end(), command);
    }

    std::string m_rigctlPort;
};

} // namespace

TEST_P(RigctlThroughTheLink, ReadsTunesAndKeysTheStationsRadio)
{
    ASSERT_NO_FATAL_FAILURE(connectWithServer());
    RunResult r = rigctl({"f", "m", "s"});
    EXPECT_TRUE(clean(r));
    EXPECT_EQ(r.out, "14074000\nUSB\n2700\n0\nVFOA\n");

    r = rigctl({"F", "7074000", "M", "PKTUSB", "0"});
    EXPECT_TRUE(clean(r));
    // Answered once sent: the radio may get them a moment later. A read from a new connection
    // straight away already waits for them.
    r = rigctl({"f", "m"});
    EXPECT_TRUE(clean(r));
    EXPECT_EQ(r.out, "7074000\nPKTUSB\n2700\n") << "the radio shows the sets";
    EXPECT_TRUE(
        Child::waitFor([&] { return radioGot("FA00007074000") == 1 && radioGot("MD6") == 1; }, kSettleMs))
        << "the radio got FA00007074000 " << radioGot("FA00007074000") << " times, MD6 " << radioGot("MD6");

    // Held by one client for a while: keyed, then released, as the footswitch does it.
    const size_t opFrom = m_op.lineCount(), stFrom = m_st.lineCount();
    const auto client = rigctlFed("echo 'T 1'; sleep 3; echo 'T 0'; sleep 1");
    ASSERT_TRUE(client->started()) << client->error();
    ASSERT_TRUE(m_op.waitStatus("PTTON sent to station", opFrom));
    ASSERT_TRUE(m_st.waitStatus("PTT - DTR on", stFrom));
    EXPECT_TRUE(Child::waitFor([&] { return stationKeyed(); }, kSettleMs))
        << "the station's DTR is still down";
    ASSERT_TRUE(m_op.waitStatus("PTTOFF sent to station", opFrom));
    ASSERT_TRUE(m_st.waitStatus("PTT - DTR off", stFrom));
    EXPECT_TRUE(Child::waitFor([&] { return !stationKeyed(); }, kSettleMs))
        << "the station's DTR is still up";
    EXPECT_EQ(client->waitExit(kWaitMs), 0);
    std::string out;
    for (const std::string &line : client->out())
        out += line + '\n';
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    expectHealthy(m_op);
    expectHealthy(m_st);
}

// The issue asks for a minute: what a digital-mode program reads every second, on one
// connection, with polling off (the default), so reads ask the station whenever the held
// answers are a second old.
TEST_P(RigctlThroughTheLink, AMinuteOfADigitalModeProgramsReadsPassesWithoutAnError)
{
    constexpr int kSeconds = 60;
    ASSERT_NO_FATAL_FAILURE(connectWithServer());
    const size_t opFrom = m_op.lineCount(), stFrom = m_st.lineCount();
    const auto client = rigctlFed("i=0; while [ $i -lt " + std::to_string(kSeconds) +
                                  " ]; do echo f; echo m; echo t; echo s; sleep 1; i=$((i+1)); done");
    ASSERT_TRUE(client->started()) << client->error();
    EXPECT_EQ(client->waitExit((kSeconds + 30) * 1000), 0);
    std::string out;
    for (const std::string &line : client->out())
        out += line + '\n';
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    long frequencies = 0;
    for (const std::string &line : client->out())
        frequencies += line == "f 14074000" ? 1 : 0;
    EXPECT_EQ(frequencies, kSeconds) << out;
    EXPECT_GE(radioGot("IF"), 2) << "reads asked the station for fresh answers";
    expectHealthy(m_op, opFrom);
    expectHealthy(m_st, stFrom);
}

TEST_P(RigctlThroughTheLink, JunkAnOverlongLineAndManyConnectionsLeaveItAnswering)
{
    ASSERT_NO_FATAL_FAILURE(connectWithServer({{"settings", "poll", "1"}, {"settings", "polltime", "500"}}));
    const int port = std::stoi(m_rigctlPort);
    const long before = residentKiB(m_op.process().pid());

    e2e::LineClient flood(port);
    ASSERT_TRUE(flood.connected());
    // Lines of bytes that are no command (no letter among them), 4 MiB of them.
    std::string junk;
    uint32_t seed = 12345;
    while (junk.size() < (4u << 20)) {
        seed = seed * 1103515245u + 12345u;
        const char c = static_cast<char>(0x80 | (seed >> 16));
        junk += (seed >> 8) % 40 == 0 ? '\n' : c;
    }
    EXPECT_TRUE(flood.send(junk + "\n"));
    // An overlong line: refused once, its rest never runs; the next line is answered.
    EXPECT_TRUE(flood.send(std::string(1 << 20, 'F')));
    EXPECT_TRUE(flood.send("\nf\n"));
    EXPECT_TRUE(flood.waitForEnding("RPRT -1\n14074000\n"))
        << flood.received().substr(flood.received().size() - 200);

    // A hundred connections at once: those beyond the limit are closed, the rest are served.
    std::vector<std::unique_ptr<e2e::LineClient>> many;
    for (int i = 0; i < 100; ++i)
        many.push_back(std::make_unique<e2e::LineClient>(port));
    Child::waitFor([] { return false; }, kSettleMs);
    int turnedAway = 0;
    for (auto &c : many) {
        if (c->waitClosed(0)) {
            ++turnedAway;
            continue;
        }
        EXPECT_TRUE(c->send("f\n"));
        EXPECT_TRUE(c->waitForEnding("14074000\n")) << c->received();
    }
    EXPECT_EQ(turnedAway, 100 - 31) << "32 at most, the flood's connection among them";
    many.clear();
    flood.send("q\n");
    Child::waitFor([] { return false; }, kSettleMs);

    const RunResult r = rigctl({"f", "m"});
    EXPECT_TRUE(clean(r));
    EXPECT_EQ(r.out, "14074000\nUSB\n2700\n");
    const long after = residentKiB(m_op.process().pid());
    EXPECT_LT(after - before, 32 * 1024) << before << " KiB before, " << after << " KiB after";
    EXPECT_FALSE(m_op.process().exited());
    expectHealthy(m_op);
    expectHealthy(m_st);
}

// The radio's S-meter shows 9 bars (S9+20 dB by Hamlib's K3 table).
class RigctlDialect : public RigctlThroughTheLink {
protected:
    void SetUp() override
    {
        m_radioArgs = {"--meter", "9"};
        RigctlThroughTheLink::SetUp();
    }
};

TEST_P(RigctlDialect, EveryCommandLoggersAndDigitalModeProgramsSendIsAnsweredThroughTheLink)
{
    ASSERT_NO_FATAL_FAILURE(connectWithServer());
    // What Hamlib's own rigctl sends of them over the wire: split mode, the S-meter, the rig's info.
    const RunResult r = rigctl({"x", "X", "LSB", "2400", "x", "l", "STRENGTH", "_"});
    EXPECT_TRUE(clean(r));
    // rigctl prints an empty line after the info, as it does with rigctld.
    EXPECT_EQ(r.out, "USB\n2700\nLSB\n2400\n20\nK3 at the remote station\n\n");
    EXPECT_EQ(radioGot("MD$1"), 1) << "X set VFO B's mode on the radio";
    EXPECT_EQ(radioGot("BW$0240"), 1) << "and its filter";
    EXPECT_GE(radioGot("MD$"), 1);
    EXPECT_GE(radioGot("SM"), 1);

    e2e::LineClient c(std::stoi(m_rigctlPort));
    ASSERT_TRUE(c.connected());
    // "T 2" (PTT, mic) keys the station; rigctl reads its own PTT from its cache, so another
    // client reads it.
    const size_t stFrom = m_st.lineCount();
    const auto keying = rigctlFed("echo 'T 2'; sleep 3; echo 'T 0'; sleep 1");
    ASSERT_TRUE(keying->started()) << keying->error();
    ASSERT_TRUE(m_st.waitStatus("PTT - DTR on", stFrom));
    ASSERT_TRUE(c.send("t\n"));
    EXPECT_TRUE(c.waitForEnding("1\n")) << c.received();
    ASSERT_TRUE(m_st.waitStatus("PTT - DTR off", stFrom));
    EXPECT_EQ(keying->waitExit(kWaitMs), 0);
    ASSERT_TRUE(c.send("t\n"));
    EXPECT_TRUE(c.waitForEnding("1\n0\n")) << c.received();

    // What rigctl does not send itself but other clients do, as they write it.
    const std::pair<std::string, std::string> exchanges[] = {
        {"\\get_lock_mode\n", "0\nRPRT 0\n"},
        {"+\\get_lock_mode\n", "get_lock_mode:\nLocked: 0\nRPRT 0\n"},
        {"\\get_vfo_info VFOB\n", "7100000\nLSB\n2400\n0\n0\n"},
        {";\\get_vfo_info VFOA\n",
         "get_vfo_info: VFOA;Freq: 14074000;Mode: USB;Width: 2700;Split: 0;SatMode: 0;RPRT 0\n"},
        {"+\\set_powerstat 1\n", "set_powerstat: 1\nRPRT 0\n"},
        // The radio answers: the station says it is on, and switches nothing it already has on.
        {"\\get_powerstat\n", "1\n"},
        {"fmv\n", "14074000\nUSB\n2700\nVFOA\n"},
        {"|l STRENGTH\n", "get_level: STRENGTH|20|RPRT 0\n"},
        {"\\get_rig_info\n", "Version=20210506 1.0.0\n"}, // then its CRC line and an empty line
        {"+\\dump_caps\n", "\nOverall backend warnings: 0\nRPRT 0\n"},
    };
    for (const auto &[ask, answer] : exchanges) {
        const size_t from = c.received().size();
        ASSERT_TRUE(c.send(ask));
        if (ask == "\\get_rig_info\n") {
            ASSERT_TRUE(c.waitForEnding("\n\n")) << c.received().substr(from);
            EXPECT_EQ(c.received().substr(from).rfind("VFO=Main Freq=14074000 Mode=USB Width=2700 RX=1 TX=1\n"
                                                      "VFO=Sub Freq=7100000 Mode=LSB Width=2400 RX=0 TX=0\n"
                                                      "Split=0 SatMode=0\nRig=K3\nApp=Hamlib\n" +
                                                          answer + "CRC=0x",
                                                      0),
                      0u)
                << c.received().substr(from);
            continue;
        }
        ASSERT_TRUE(c.waitForEnding(answer)) << ask << c.received().substr(from);
        if (ask.find("dump_caps") != std::string::npos) {
            EXPECT_NE(c.received().find("Can set Power Stat:\tY\n", from), std::string::npos);
        } else {
            EXPECT_EQ(c.received().substr(from), answer) << ask;
        }
    }
    expectHealthy(m_op);
    expectHealthy(m_st);
}

INSTANTIATE_TEST_SUITE_P(Roles, RigctlDialect, ::testing::Values(Roles{"OperatorConnectsToStation", false}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Roles, RigctlThroughTheLink,
                         ::testing::Values(Roles{"OperatorConnectsToStation", false}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });

namespace e2e {

TEST_P(TwoProcesses, AClientGoneWithoutAWordGivesWayToItsSuccessorWithinTenSeconds)
{
    // The heartbeat as shipped: on its own it would hold the slot for 42 s.
    const std::vector<Setting> heartbeat{
        {"settings", "hbtxint", "5000"}, {"settings", "hbrxint", "6000"}, {"settings", "hbmaximum", "5"}};
    ASSERT_NO_FATAL_FAILURE(connect(heartbeat, heartbeat));
    const int port = std::stoi(m_port);
    // While the client's heartbeat comes, the one slot is taken: a stranger is not let in.
    {
        RawPeer stranger;
        EXPECT_FALSE(stranger.connect(port, 3000)) << "a newcomer took the slot of a live client";
    }

    // The client freezes: its connection goes silent, no reset ever comes (as when the reset is
    // lost on the way). Its successor gets in once the heartbeat's check has passed without it.
    ResumeOnExit resume(client().process());
    const size_t serverFrom = server().lineCount();
    client().process().signal(SIGSTOP);
    const auto frozen = std::chrono::steady_clock::now();
    RawPeer successor;
    ASSERT_TRUE(successor.connect(port, 20000)) << successor.error();
    const double ms = msSince(frozen);
    EXPECT_LE(ms, 10000) << "the slot was held " << ms << " ms";
    RecordProperty("slot_freed_after_ms", std::to_string(static_cast<int>(ms)));
    EXPECT_TRUE(server().waitFor(isClientConnected(), "client N connected", serverFrom));
    EXPECT_TRUE(server().waitFor(
        [](const std::string &l) { return l.find("replaces the silent one from") != std::string::npos; },
        "a new connection ... replaces the silent one", serverFrom));
}

} // namespace e2e
