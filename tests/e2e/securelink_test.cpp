// The authenticated link between two real ostrel processes, the operator's connection running
// through a relay the test controls: what a stranger on the path or at the port can do to the
// station, and what each end tells its user.

#include "e2e/child.h"
#include "e2e/nullmodem.h"
#include "e2e/rawpeer.h"
#include "e2e/tcpproxy.h"
#include "e2e/twoends.h"
#include "support/require.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

using namespace e2e;

namespace {

const Setting kSecure{"settings", "securelink", "1"};
const std::string kPlainHeartbeat = "<:HB:>";

// Any log line of the running process from index from on that holds text.
Child::LineMatch holds(const std::string &text)
{
    return [text](const std::string &line) { return line.find(text) != std::string::npos; };
}

class SecureLink : public TwoProcesses {
protected:
    void SetUp() override
    {
        TwoProcesses::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_proxy = std::make_unique<TcpProxy>(std::stoi(m_port));
        ASSERT_TRUE(m_proxy->ok()) << m_proxy->error();
    }

    // The operator reaches the station through the relay.
    Setting viaProxy() const { return {"settings", "TCP Port", std::to_string(m_proxy->port())}; }

    // The station listening, then the operator started through the relay.
    void startStation(const std::vector<Setting> &operatorExtra, const std::vector<Setting> &stationExtra)
    {
        std::vector<Setting> op = operatorExtra;
        op.push_back(viaProxy());
        ASSERT_NO_FATAL_FAILURE(configure(op, stationExtra));
        ASSERT_TRUE(m_st.start(m_env));
        ASSERT_TRUE(m_st.waitStatus("listening on port " + m_port, 0, nullptr, kStartMs));
    }

    void startOperator()
    {
        const size_t from = m_st.lineCount();
        ASSERT_TRUE(m_op.start(m_env));
        ASSERT_TRUE(m_op.waitStatus("Network connected", 0, nullptr, kStartMs));
        ASSERT_TRUE(m_st.waitFor(isClientConnected(), "client N connected", from));
    }

    // The station's line stays down for ms, whatever happens meanwhile.
    ::testing::AssertionResult neverKeyedFor(
        int ms, const std::function<void()> &meanwhile = [] {})
    {
        bool keyed = false;
        Child::waitFor(
            [&] {
                meanwhile();
                keyed = keyed || stationKeyed();
                return keyed;
            },
            ms);
        if (keyed)
            return ::testing::AssertionFailure() << "the station's radio was keyed";
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<TcpProxy> m_proxy;
};

} // namespace

TEST_P(SecureLink, TheRightfulOperatorKeysTheStationAndNothingReadableCrossesThePath)
{
    ASSERT_NO_FATAL_FAILURE(startStation({kSecure, {"settings", "hbrxint", "300"}}, {kSecure}));
    ASSERT_NO_FATAL_FAILURE(startOperator());
    const size_t opFrom = m_op.lineCount(), stFrom = m_st.lineCount();
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        ASSERT_NO_FATAL_FAILURE(footswitch(true));
        Child::waitFor([] { return false; }, 600); // keep-alives go while it is held
        ASSERT_NO_FATAL_FAILURE(footswitch(false));
    }
    // The heartbeat carries the link on: no trouble at either end.
    EXPECT_FALSE(Child::waitFor(
        [&] { return !m_op.trouble(opFrom).empty() || !m_st.trouble(stFrom).empty(); }, kHeartbeatProofMs));
    expectHealthy(m_op);
    expectHealthy(m_st);

    // On the path: TLS records from the first byte, none of the link's texts in the clear.
    const std::string sent = m_proxy->fromClient(0), back = m_proxy->fromTarget(0);
    ASSERT_GE(sent.size(), 5u);
    EXPECT_EQ(sent.substr(0, 2), std::string("\x16\x03"));
    for (const std::string &stream : {sent, back})
        for (const char *text : {"PTTON", "PTTOFF", "PTTHELD", "U2FsdGVkX1", "<:HB:>"})
            EXPECT_EQ(stream.find(text), std::string::npos) << text << " crossed the path readable";
}

TEST_P(SecureLink, AFlippedByteEndsTheConnectionReleasesTheRadioAndTheOperatorGetsBackIn)
{
    ASSERT_NO_FATAL_FAILURE(startStation({kSecure}, {kSecure}));
    ASSERT_NO_FATAL_FAILURE(startOperator());
    ASSERT_NO_FATAL_FAILURE(footswitch(true));

    const size_t stFrom = m_st.lineCount();
    m_proxy->flipNextRecord();
    ASSERT_TRUE(Child::waitFor([&] { return m_proxy->flipped() == 1; }, kWaitMs));
    // The damaged record ends the link, and the end of the link releases the radio.
    EXPECT_TRUE(Child::waitFor([&] { return !stationKeyed(); }, 1500)) << "the radio stayed keyed";
    EXPECT_TRUE(m_st.waitFor(holds("damaged or forged"), "a damaged or forged record", stFrom));
    ASSERT_TRUE(nullModem().setDtr(m_opFs.master(), false));

    // The rightful operator, started again, gets in through the same path and keys the station.
    m_op.process().signal(SIGTERM);
    ASSERT_TRUE(m_op.process().waitExit(kWaitMs).has_value());
    ASSERT_NO_FATAL_FAILURE(startOperator());
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    ASSERT_NO_FATAL_FAILURE(footswitch(false));
}

TEST_P(SecureLink, ARecordedSessionReplayedOnANewConnectionKeysNothing)
{
    ASSERT_NO_FATAL_FAILURE(startStation({kSecure}, {kSecure}));
    ASSERT_NO_FATAL_FAILURE(startOperator());
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    Child::waitFor([] { return false; }, 500);
    ASSERT_NO_FATAL_FAILURE(footswitch(false));
    const std::string recorded = m_proxy->fromClient(0);
    ASSERT_FALSE(recorded.empty());

    // The operator goes; a stranger sends the recorded stream to the station's own port.
    size_t stFrom = m_st.lineCount();
    m_op.process().signal(SIGTERM);
    ASSERT_TRUE(m_op.process().waitExit(kWaitMs).has_value());
    ASSERT_TRUE(m_st.waitStatus("listening on port " + m_port, stFrom));
    stFrom = m_st.lineCount();
    RawPeer stranger;
    ASSERT_TRUE(stranger.connect(std::stoi(m_port), kWaitMs)) << stranger.error();
    ASSERT_TRUE(stranger.send(recorded));
    EXPECT_TRUE(neverKeyedFor(3000, [&] { stranger.poll(); }));
    EXPECT_TRUE(m_st.waitFor(holds("was refused"), "a connection was refused", stFrom));
    EXPECT_FALSE(m_st.waitFor(isClientConnected(), "client N connected", stFrom, 1));

    ASSERT_NO_FATAL_FAILURE(startOperator());
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    ASSERT_NO_FATAL_FAILURE(footswitch(false));
}

TEST_P(SecureLink, StrangersWhoConnectFirstHoldNothingAndTheOperatorGetsIn)
{
    ASSERT_NO_FATAL_FAILURE(startStation({kSecure}, {kSecure}));
    const size_t stFrom = m_st.lineCount();
    // One sends the plain heartbeat as a seed-format client would, one says nothing at all.
    RawPeer talker, silent;
    ASSERT_TRUE(talker.connect(std::stoi(m_port), kWaitMs)) << talker.error();
    ASSERT_TRUE(silent.connect(std::stoi(m_port), kWaitMs)) << silent.error();
    auto play = [&] {
        talker.heartbeat(kPlainHeartbeat, std::chrono::milliseconds(200));
        talker.poll();
        silent.poll();
    };
    EXPECT_TRUE(neverKeyedFor(500, play));

    // The operator gets in; the silent stranger's handshake runs out meanwhile.
    ASSERT_NO_FATAL_FAILURE(startOperator());
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    ASSERT_NO_FATAL_FAILURE(footswitch(false));

    EXPECT_TRUE(m_st.waitFor(holds("does not use the authenticated link"), "the talker refused", stFrom));
    EXPECT_TRUE(talker.closed());
    // What the talker got: one plain TLS alert (protocol version), nothing of the link.
    EXPECT_EQ(talker.received(), std::string("\x15\x03\x03\x00\x02\x02\x46", 7));
    // Within a second of the talker's line, the log counts it in its summary instead.
    EXPECT_TRUE(m_st.waitFor(
        [](const std::string &l) { return holds("handshake timed out")(l) || holds("1 more refused")(l); },
        "the silent one timed out", stFrom));
    EXPECT_TRUE(Child::waitFor(
        [&] {
            silent.poll();
            return silent.closed();
        },
        kWaitMs));
    // The operator was not disturbed by either.
    expectHealthy(m_op);
}

// One end set up differently from the other: the link never comes up, the radio is never
// keyed, and each end's user is told why.
struct Mismatch {
    const char *name;
    bool operatorSecure, stationSecure;
    const char *otherKey; // the operator's link key, when it differs
    const char *operatorSays, *stationSays;
};

TEST_P(SecureLink, EachMismatchIsToldAtBothEndsAndKeysNothing)
{
    const Mismatch cases[] = {
        {"OperatorWithoutTheSetting", false, true, nullptr,
         "the other end uses the authenticated link and this end does not",
         "does not use the authenticated link"},
        {"StationWithoutTheSetting", true, false, nullptr,
         "the other end does not use the authenticated link",
         "the other end uses the authenticated link and this end does not"},
        // Last: the cases before it share the one key the fixture stores.
        {"OtherKey", true, true, "a-different-long-link-key", "the other end's link key differs",
         "link key differs"},
    };
    for (const Mismatch &m : cases) {
        SCOPED_TRACE(m.name);
        std::vector<Setting> op, st;
        op.push_back({"settings", "securelink", m.operatorSecure ? "1" : "0"});
        st.push_back({"settings", "securelink", m.stationSecure ? "1" : "0"});
        ASSERT_NO_FATAL_FAILURE(startStation(op, st));
        if (m.otherKey) {
            ASSERT_TRUE(setLinkKey(kOstrel, m_dir.file("operator.conf"), m.otherKey));
        }
        ASSERT_TRUE(m_op.start(m_env));
        EXPECT_TRUE(m_op.waitFor(holds(m.operatorSays), m.operatorSays, 0, kStartMs));
        EXPECT_TRUE(m_st.waitFor(holds(m.stationSays), m.stationSays));
        // The footswitch goes nowhere.
        ASSERT_TRUE(nullModem().setDtr(m_opFs.master(), true));
        EXPECT_TRUE(neverKeyedFor(1500));
        ASSERT_TRUE(nullModem().setDtr(m_opFs.master(), false));
        // The next case starts both ends again on the same files.
        for (OstrelEnd *end : {&m_op, &m_st}) {
            end->process().signal(SIGTERM);
            ASSERT_TRUE(end->process().waitExit(kWaitMs).has_value()) << end->name();
        }
    }
}

TEST_P(SecureLink, AFrozenOperatorsStationDropsItsLineWithinASecondAndAHalf)
{
    ASSERT_NO_FATAL_FAILURE(startStation({kSecure}, {kSecure}));
    ASSERT_NO_FATAL_FAILURE(startOperator());
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    Child::waitFor([] { return false; }, 600);
    ASSERT_TRUE(stationKeyed());
    const size_t stFrom = m_st.lineCount();
    m_op.process().signal(SIGSTOP);
    const auto frozen = std::chrono::steady_clock::now();
    const bool dropped = Child::waitFor([&] { return !stationKeyed(); }, 7500);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frozen).count();
    m_op.process().signal(SIGCONT);
    ASSERT_TRUE(dropped) << "the station still transmits for an operator frozen " << ms << " ms";
    EXPECT_LE(ms, 1500);
    EXPECT_TRUE(m_st.waitStatus("PTT released: no keep-alive for 1000 ms", stFrom));
}

// The link is plain TLS 1.3 with an external pre-shared key: the openssl commands, given the link
// key and the derivation the README documents, key the station with the framed messages.
TEST_P(SecureLink, OpensslsOwnClientWithTheDocumentedKeyGetsInAndKeysTheStation)
{
    const RunResult kdf = e2e::run("openssl",
                                   {"kdf", "-keylen", "32", "-kdfopt", "pass:" + kTestLinkKey, "-kdfopt",
                                    "salt:ostrel authenticated link v1", "-kdfopt", "n:32768", "-kdfopt",
                                    "r:8", "-kdfopt", "p:1", "-kdfopt", "maxmem_bytes:67108864", "SCRYPT"},
                                   e2e::environmentWith({}), kCommandMs);
    OSTREL_REQUIRE(kdf.exitCode == 0, "no openssl command with scrypt: " << kdf.err);
    std::string psk;
    for (const char c : kdf.out)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            psk += c;
    ASSERT_EQ(psk.size(), 64u) << kdf.out;

    ASSERT_NO_FATAL_FAILURE(startStation({kSecure}, {kSecure}));
    const size_t from = m_st.lineCount();
    // Frames: a 4-byte length, then the text; the heartbeat first, as an operator starts.
    const std::string script =
        "{ printf '\\000\\000\\000\\006<:HB:>\\000\\000\\000\\005PTTON'; sleep 2; "
        "printf '\\000\\000\\000\\006PTTOFF'; sleep 1; } | openssl s_client -quiet -ign_eof -tls1_3 "
        "-ciphersuites TLS_AES_128_GCM_SHA256 -psk_identity ostrel-link-v1 -psk \"$1\" -connect "
        "127.0.0.1:\"$2\"";
    Child client("sh", {"-c", script, "sh", psk, m_port}, e2e::environmentWith({}));
    ASSERT_TRUE(client.started()) << client.error();
    ASSERT_TRUE(m_st.waitFor(isClientConnected(), "client N connected", from));
    size_t on = 0;
    ASSERT_TRUE(m_st.waitStatus("PTT - DTR on", from, &on)) << client.errText();
    EXPECT_TRUE(Child::waitFor([&] { return stationKeyed(); }, kSettleMs));
    EXPECT_TRUE(m_st.waitStatus("PTT - DTR off", on));
    EXPECT_TRUE(Child::waitFor([&] { return !stationKeyed(); }, kSettleMs));
}

INSTANTIATE_TEST_SUITE_P(Roles, SecureLink, ::testing::Values(Roles{"OperatorConnectsToStation", false}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });
