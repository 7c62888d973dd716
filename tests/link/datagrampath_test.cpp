// The keep-alive datagrams beside TCP: what feeds the station's dead-man, what never does, and
// a station or operator that never hears one, on the manual clock with the datagrams played.
#include "crypto/datagramkey.h"
#include "fakes/programrig.h"
#include "link/datagrampath.h"
#include "link/keepalivedatagram.h"
#include "link/messages.h"

#include <gtest/gtest.h>

#include <functional>

using fakes::ProgramRig;
using link::DatagramPath;
using link::KeepAliveDatagram;
namespace messages = link::messages;

namespace {

const QString kOperatorHost = QStringLiteral("192.0.2.20");
constexpr int32_t kOperatorPort = 40000;

const QByteArray &rigKey()
{
    static const QByteArray key = crypto::datagramKey(QStringLiteral("rig link key"));
    return key;
}

// A station keying its radio on DTR; the operator and its datagrams are the test's.
struct Station : ProgramRig {
    explicit Station(bool datagrams = true, const char *netmode = "1")
        : ProgramRig({{"mode", "1"},
                      {"netmode", netmode},
                      {"FSEnabled", "1"},
                      {"com port", "1"},
                      {"timeout", "30000"},
                      {"pttkeepalive", "250"},
                      {"pttdeadman", "1000"}},
                     datagrams)
    {
        connect();
    }
    void connect()
    {
        if (form().isServer()) {
            socket.peerConnects(++m_id, kOperatorHost, 55555);
        } else {
            socket.remoteHost = kOperatorHost;
            socket.remotePort = 9877;
            socket.connected();
        }
    }
    bool keyed() const { return fs.DTREnable(); }
    // The operator's datagram, as its path would seal it.
    QByteArray fromOperator(uint64_t peerNonce, uint64_t sequence, bool held = true, uint64_t nonce = 77,
                            const QByteArray &key = rigKey()) const
    {
        KeepAliveDatagram d;
        d.kind = KeepAliveDatagram::Kind::Operator;
        d.flags = held ? KeepAliveDatagram::kHeld : 0;
        d.nonce = nonce;
        d.peerNonce = peerNonce;
        d.sequence = sequence;
        return d.seal(key);
    }
    // The station's nonce of this connection, from its answer to an opening datagram.
    uint64_t challenge(uint64_t sequence = 1)
    {
        datagrams.deliver(fromOperator(0, sequence, false), kOperatorHost, kOperatorPort);
        EXPECT_FALSE(datagrams.sent.empty());
        if (datagrams.sent.empty())
            return 0;
        const auto answer = KeepAliveDatagram::open(datagrams.sent.back().data, rigKey());
        EXPECT_TRUE(answer);
        EXPECT_EQ(datagrams.sent.back().host, kOperatorHost);
        EXPECT_EQ(datagrams.sent.back().port, kOperatorPort);
        return answer ? answer->nonce : 0;
    }
    // The operator presses: "PTTON" on TCP, nothing more there.
    void press() { peerSendsSealed({messages::kPttOn}); }
    // Runs the clock in 1 ms steps until the radio drops or ms pass; the ms it stayed keyed.
    int64_t keyedFor(int64_t ms, const std::function<void(int64_t)> &everyMs = {})
    {
        for (int64_t t = 1; t <= ms; ++t) {
            clock.advance(1);
            if (everyMs)
                everyMs(t);
            if (!keyed())
                return t;
        }
        return ms;
    }

private:
    int32_t m_id = 0;
};

} // namespace

TEST(DatagramPath, KeepAliveDatagramsAloneHoldTheRadioThroughAStalledTcpAndItsReleaseComesOnTime)
{
    Station st;
    EXPECT_EQ(st.datagrams.boundPort, 9877); // the link's own port number
    const uint64_t nonce = st.challenge();
    st.press();
    ASSERT_TRUE(st.keyed());
    // Nothing more on TCP for 10 s, as behind a lost segment; a datagram every 100 ms.
    uint64_t sequence = 1;
    EXPECT_EQ(st.keyedFor(10000,
                          [&](int64_t t) {
                              if (t % 100 == 0)
                                  st.datagrams.deliver(st.fromOperator(nonce, ++sequence), kOperatorHost,
                                                       kOperatorPort);
                          }),
              10000);
    EXPECT_TRUE(st.keyed());
    // The operator froze: the dead-man's interval after the last one, as on TCP.
    EXPECT_EQ(st.keyedFor(2000), 1000);
    EXPECT_EQ(st.form().status(), QStringLiteral("PTT released: no keep-alive for 1000 ms"));
    EXPECT_EQ(st.program().datagramPath().state(), DatagramPath::State::Both);
}

TEST(DatagramPath, AReplayedForgedOrStaleDatagramNeverHoldsTheTransmitter)
{
    struct Case {
        const char *name;
        // The datagram an attacker sends every 100 ms once the genuine ones stop; `genuine` is
        // the last the operator sent, `nonce` the station's of this connection.
        std::function<QByteArray(Station &, const QByteArray &genuine, uint64_t nonce, uint64_t n)> make;
    } cases[] = {
        {"the last genuine one again", [](Station &, const QByteArray &g, uint64_t, uint64_t) { return g; }},
        {"an older number",
         [](Station &s, const QByteArray &, uint64_t nonce, uint64_t) { return s.fromOperator(nonce, 3); }},
        {"another link key",
         [](Station &s, const QByteArray &, uint64_t nonce, uint64_t n) {
             return s.fromOperator(nonce, 1000 + n, true, 77,
                                   crypto::datagramKey(QStringLiteral("other key")));
         }},
        {"one byte changed",
         [](Station &, const QByteArray &g, uint64_t, uint64_t n) {
             QByteArray d = g;
             d[int(8 + n % 32)] = char(d[int(8 + n % 32)] ^ 0x01);
             return d;
         }},
        {"the tag cut off", [](Station &, const QByteArray &g, uint64_t, uint64_t) { return g.left(32); }},
        {"another operator nonce", [](Station &s, const QByteArray &, uint64_t nonce,
                                      uint64_t n) { return s.fromOperator(nonce, 1000 + n, true, 78); }},
        {"a nonce of another connection", [](Station &s, const QByteArray &, uint64_t nonce,
                                             uint64_t n) { return s.fromOperator(nonce + 1, 1000 + n); }},
        {"the station's own answer sent back",
         [](Station &s, const QByteArray &, uint64_t, uint64_t) { return s.datagrams.sent.front().data; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Station st;
        const uint64_t nonce = st.challenge();
        st.press();
        QByteArray genuine;
        for (uint64_t n = 2; n <= 10; ++n) {
            st.clock.advance(100);
            genuine = st.fromOperator(nonce, n);
            st.datagrams.deliver(genuine, kOperatorHost, kOperatorPort);
        }
        ASSERT_TRUE(st.keyed());
        uint64_t n = 0;
        EXPECT_EQ(st.keyedFor(3000,
                              [&](int64_t t) {
                                  if (t % 100 == 0)
                                      st.datagrams.deliver(c.make(st, genuine, nonce, ++n), kOperatorHost,
                                                           kOperatorPort);
                              }),
                  1000);
    }
}

TEST(DatagramPath, DatagramsOfAnEarlierConnectionCountForNothingOnTheNext)
{
    Station st;
    const uint64_t first = st.challenge();
    std::vector<QByteArray> recorded;
    for (uint64_t n = 2; n < 40; ++n)
        recorded.push_back(st.fromOperator(first, n));
    st.socket.peerCloses();
    st.connect();
    st.press();
    ASSERT_TRUE(st.keyed());
    size_t i = 0;
    EXPECT_EQ(st.keyedFor(3000,
                          [&](int64_t t) {
                              if (t % 50 == 0 && i < recorded.size())
                                  st.datagrams.deliver(recorded[i++], kOperatorHost, kOperatorPort);
                          }),
              3000)
        << "without any keep-alive the dead-man is not armed, as today";
    // A TCP keep-alive arms it; the replays still count for nothing.
    st.peerSendsSealed({messages::kPttKeepAlive});
    i = 0;
    EXPECT_EQ(st.keyedFor(3000,
                          [&](int64_t t) {
                              if (t % 50 == 0 && i < recorded.size())
                                  st.datagrams.deliver(recorded[i++], kOperatorHost, kOperatorPort);
                          }),
              1000);
}

TEST(DatagramPath, AStationThatNeverHearsADatagramBehavesAsOneWithoutThemAndSaysTcpOnly)
{
    // The same operator, TCP keep-alives only, at a station with the path and one without.
    auto run = [](Station &st) {
        std::vector<int64_t> heldFor;
        for (int hold = 0; hold < 2; ++hold) {
            st.press();
            for (int t = 250; t <= 2000; t += 250) {
                st.clock.advance(250);
                st.peerSendsSealed({messages::kPttKeepAlive});
            }
            heldFor.push_back(st.keyedFor(3000));
            st.peerSendsSealed({messages::kPttOff});
        }
        return heldFor;
    };
    Station with(true), without(false);
    const std::vector<int64_t> heldWith = run(with);
    EXPECT_EQ(heldWith, run(without));
    EXPECT_EQ(heldWith, (std::vector<int64_t>{1000, 1000}));
    EXPECT_EQ(with.sentOpened(), without.sentOpened());
    EXPECT_TRUE(with.datagrams.sent.empty()) << "a server never sends first";
    EXPECT_EQ(with.program().datagramPath().state(), DatagramPath::State::TcpOnly);
    with.program().statusFields().refresh();
    EXPECT_EQ(with.form().statusBar.keepAlive.text(), QStringLiteral("Keep-alives: TCP only"));
    EXPECT_TRUE(with.form().statusBar.keepAlive.warning());
    without.program().statusFields().refresh();
    EXPECT_EQ(without.form().statusBar.keepAlive.text(), QString());
}

// An operator and a station whose datagrams go between the fakes as the network would carry
// them: each sends to the other's TCP address and port when it is the client, and to the address
// the other's datagrams came from when it serves. `lose` may drop any of them.
struct LinkedPair {
    explicit LinkedPair(bool stationServes)
        : stationServes(stationServes), op({{"mode", "0"},
                                            {"netmode", stationServes ? "0" : "1"},
                                            {"FSEnabled", "1"},
                                            {"com port", "2"},
                                            {"debouncetime", "0"},
                                            {"pttkeepalive", "250"}},
                                           true),
          st(true, stationServes ? "1" : "0")
    {
        // The operator's TCP connection comes up.
        if (stationServes) {
            op.socket.remoteHost = kStationHost;
            op.socket.remotePort = 9877;
            op.socket.connected();
        } else {
            op.socket.peerConnects(1, kStationHost, 50000);
        }
    }
    void carry()
    {
        const int32_t opPort = stationServes ? kOperatorPort : 9877, stPort = stationServes ? 9877 : 41000;
        while (opSent < op.datagrams.sent.size()) {
            const auto &d = op.datagrams.sent[opSent++];
            EXPECT_EQ(d.host, kStationHost);
            EXPECT_EQ(d.port, stPort);
            if (!lose || !lose(KeepAliveDatagram::Kind::Operator, d.data))
                st.datagrams.deliver(d.data, kOperatorHost, opPort);
        }
        while (stSent < st.datagrams.sent.size()) {
            const auto &d = st.datagrams.sent[stSent++];
            EXPECT_EQ(d.host, kOperatorHost);
            EXPECT_EQ(d.port, opPort);
            if (!lose || !lose(KeepAliveDatagram::Kind::Station, d.data))
                op.datagrams.deliver(d.data, kStationHost, stPort);
        }
    }
    void run(int ms, int step)
    {
        for (int t = 0; t < ms; t += step) {
            carry();
            op.clock.advance(step);
            st.clock.advance(step);
        }
    }

    inline static const QString kStationHost = QStringLiteral("198.51.100.7");
    bool stationServes;
    ProgramRig op;
    Station st;
    size_t opSent = 0, stSent = 0;
    std::function<bool(KeepAliveDatagram::Kind from, const QByteArray &data)> lose;
};

TEST(DatagramPath, OperatorAndStationFindEachOtherWithEitherAsClientAndTheOperatorSendsWhileHeld)
{
    for (const bool stationServes : {true, false}) {
        SCOPED_TRACE(stationServes ? "station serves" : "station connects");
        LinkedPair pair(stationServes);
        ProgramRig &op = pair.op;
        Station &st = pair.st;
        pair.run(1000, 50);
        EXPECT_EQ(op.program().datagramPath().state(), DatagramPath::State::Both);
        EXPECT_EQ(st.program().datagramPath().state(), DatagramPath::State::Both);
        const size_t atRest = op.datagrams.sent.size();
        op.clock.advance(5000);
        EXPECT_EQ(op.datagrams.sent.size(), atRest) << "nothing while PTT is not held";

        op.fs.setDsr(true);
        // The station hears the press on TCP; then only datagrams come.
        st.peerSendsSealed({messages::kPttOn});
        ASSERT_TRUE(st.keyed());
        pair.run(3000, 10);
        EXPECT_TRUE(st.keyed());
        EXPECT_GE(op.datagrams.sent.size(), atRest + 29) << "one every 100 ms";
        op.fs.setDsr(false);
        op.clock.advance(10);
        const size_t released = op.datagrams.sent.size();
        op.clock.advance(5000);
        EXPECT_EQ(op.datagrams.sent.size(), released);
        pair.carry();
        st.clock.advance(1000);
        EXPECT_FALSE(st.keyed());
    }
}

TEST(DatagramPath, ALostOpeningOrConfirmationIsMadeGoodBeforeTheOpeningTimeEnds)
{
    // Each of the first few datagrams that prove the path, lost on its own: both ends still see
    // it pass both ways while nothing is held.
    for (const bool stationServes : {true, false}) {
        for (int lost = 0; lost < 4; ++lost) {
            SCOPED_TRACE(std::string(stationServes ? "station serves" : "station connects") + ", datagram " +
                         std::to_string(lost) + " lost");
            LinkedPair pair(stationServes);
            int n = 0;
            pair.lose = [&](KeepAliveDatagram::Kind, const QByteArray &) { return n++ == lost; };
            pair.run(DatagramPath::kShowAfterMs - 50, 50);
            EXPECT_EQ(pair.op.program().datagramPath().state(), DatagramPath::State::Both);
            EXPECT_EQ(pair.st.program().datagramPath().state(), DatagramPath::State::Both);
        }
    }
}
