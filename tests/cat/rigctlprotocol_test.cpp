/*
 * Tests a RigctlSession fed client text with feed() at a time in ms and moved on with poll(), in
 * front of a FakeRig whose held RigState answers reads and whose sent list records the K3 CAT text
 * that sets turn into. Reads the held state can answer come back at once. Other reads ask the rig
 * for its state and wait up to a deadline, in order with everything queued behind them. Reads
 * behind a set wait until the held state shows that set. The PTT, quit, line, queue and output
 * limits and HTTP refusal are checked here too, and the text of dumpState and dumpCaps is read
 * field by field as a client would read it.
 */
#include "cat/fakerigctlbackend.h"
#include "cat/rigctlprotocol.h"
#include "cat/rigctltables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

using cat::FakeRig;
using cat::known;
using cat::RigctlSession;
using cat::RigState;

namespace {

class RigctlSessionTest : public ::testing::Test {
protected:
    // Every test starts from known(). The cases show its reads as VFO A 14074000 in USB at 2700
    // Hz, VFO B 7074500, VFO A selected, split off and PTT off.
    RigctlSessionTest() { rig.state = known(); }

    // Returns only what the session answers at once for these bytes. Queued or waiting reads come
    // out later through after().
    std::string say(const QByteArray &bytes) { return session->feed(bytes, now).toStdString(); }
    // Moves the test clock forward before polling, so a waiting read can be answered from a
    // changed state or reach its deadline.
    std::string after(int ms)
    {
        now += ms;
        return session->poll(now).toStdString();
    }
    // Replaces the session on the same rig, so no selected VFO, queued read or pending set carries
    // over. The old session's end releases a PTT it keyed, as the PTT tests show.
    void reopen() { session = std::make_unique<RigctlSession>(rig); }

    FakeRig rig;
    std::unique_ptr<RigctlSession> session = std::make_unique<RigctlSession>(rig);
    qint64 now = 100000;
};

// Client text fed in one piece, and the whole answer expected for it.
struct Exchange {
    const char *lines;
    const char *answer;
};

TEST_F(RigctlSessionTest, ReadsAnswerAtOnceFromTheHeldStateInBothForms)
{
    // Plain reads print bare values. A leading "+" gives the command name, labelled values and
    // "RPRT 0" on separate lines, and ";" or "|" joins the same parts with itself. CR ends a line
    // like LF. Blank lines and "#" lines get no answer.
    const Exchange cases[] = {
        {"f\n", "14074000\n"},
        {"\\get_freq\n", "14074000\n"},
        {"+f\n", "get_freq:\nFrequency: 14074000\nRPRT 0\n"},
        {"+\\get_freq\n", "get_freq:\nFrequency: 14074000\nRPRT 0\n"},
        {";f\n", "get_freq:;Frequency: 14074000;RPRT 0\n"},
        {"  f \r\n", "14074000\n"},
        {"f\rm\r", "14074000\nUSB\n2700\n"},
        {"m\n", "USB\n2700\n"},
        {"+m\n", "get_mode:\nMode: USB\nPassband: 2700\nRPRT 0\n"},
        {"|\\get_mode\n", "get_mode:|Mode: USB|Passband: 2700|RPRT 0\n"},
        {"v\n", "VFOA\n"},
        {"+v\n", "get_vfo:\nVFO: VFOA\nRPRT 0\n"},
        {"s\n", "0\nVFOA\n"},
        {"+s\n", "get_split_vfo:\nSplit: 0\nTX VFO: VFOA\nRPRT 0\n"},
        {"i\n", "7074500\n"},
        {"+i\n", "get_split_freq:\nTX Frequency: 7074500\nRPRT 0\n"},
        {"t\n", "0\n"},
        {"+t\n", "get_ptt:\nPTT: 0\nRPRT 0\n"},
        {"\\chk_vfo\n", "0\n"},
        {"+\\chk_vfo\n", "ChkVFO: 0\n"},
        {"\\get_powerstat\n", "1\n"},
        {"+\\get_powerstat\n", "get_powerstat:\nPower Status: 1\nRPRT 0\n"},
        {"V VFOB\nf\nv\n", "RPRT 0\n7074500\nVFOB\n"},
        {"\n\n# a comment\nf\n", "14074000\n"},
    };
    // Reopened for each case because "V VFOB" would leave VFO B selected for the next case.
    for (const Exchange &c : cases) {
        reopen();
        EXPECT_EQ(say(c.lines), c.answer) << c.lines;
    }
    // Reads answered from the held state send no CAT text and ask the rig for nothing.
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_EQ(rig.stateRequests, 0);
}

TEST_F(RigctlSessionTest, SplitIsReadFromTheIfAnswer)
{
    // "s" takes its split flag from the held state; with split on, it names VFOB as the TX VFO.
    rig.state.split = true;
    EXPECT_EQ(say("s\n+s\n"), "1\nVFOB\nget_split_vfo:\nSplit: 1\nTX VFO: VFOB\nRPRT 0\n");
}

TEST_F(RigctlSessionTest, K3ModeDigitsReadAsHamlibModesWithTheWidthTheRadioReports)
{
    const struct {
        int digit, width; // the BW answer's, in 10 Hz
        const char *answer;
    } cases[] = {
        {1, 270, "LSB\n2700\n"}, {2, 240, "USB\n2400\n"}, {3, 50, "CW\n500\n"},  {4, 1300, "FM\n13000\n"},
        {5, 600, "AM\n6000\n"},  {6, 5, "PKTUSB\n50\n"},  {7, 25, "CWR\n250\n"}, {9, 9999, "PKTLSB\n99990\n"},
        {0, 270, "RPRT -8\n"},   {8, 270, "RPRT -8\n"},
    };
    // Widths are held in 10 Hz steps, so 240 reads as 2400 Hz. Digits 0 and 8 have no mode name
    // here and answer RPRT -8.
    for (const auto &c : cases) {
        rig.state.modeDigit = c.digit;
        rig.state.set(cat::kWidth, c.width);
        EXPECT_EQ(say("m\n"), c.answer) << "mode digit " << c.digit;
    }
    // VFO B's mode and filter, as the K3 has them apart.
    rig.state.set(cat::kModeB, 3);
    rig.state.set(cat::kWidthB, 40);
    // With VFO B selected, "m" reads kModeB and kWidthB: 3 gives CW and 40 gives 400 Hz. The final
    // "V VFOA" only answers RPRT 0.
    EXPECT_EQ(say("V VFOB\nm\nV VFOA\n"), "RPRT 0\nCW\n400\nRPRT 0\n");
}

TEST_F(RigctlSessionTest, SetsBecomeK3CommandsAndAskForTheStateAgain)
{
    struct Case {
        const char *lines;
        std::vector<std::string> cat;
        const char *answer;
    };
    // Frequencies go out as 11 zero-padded digits, rounded to the hertz: 14074000.6 becomes
    // FA00014074001. Widths go out in 10 Hz steps: 2405 becomes 241, 1 still sends BW0001, and
    // 99999 sends BW9999. A width of 0 or -1 sends MD alone. With VFO B selected, "X" and the "$"
    // forms address VFO B. Levels are scaled to 0..100, 0..250 and 0..60: 0.333 gives PC033, 0.5
    // gives AG125, and 0.3 gives MG018. Any nonzero func value, such as LOCK 5, turns the func on.
    const Case cases[] = {
        {"F 7074000.000000\n", {"FA00007074000;"}, "RPRT 0\n"},
        {"\\set_freq 14074000\n", {"FA00014074000;"}, "RPRT 0\n"},
        {"+F 14074000\n", {"FA00014074000;"}, "set_freq: 14074000\nRPRT 0\n"},
        {"F 14074000.6\n", {"FA00014074001;"}, "RPRT 0\n"},
        {"F 99999999999\n", {"FA99999999999;"}, "RPRT 0\n"},
        {"I 7075000.000000\n", {"FB00007075000;"}, "RPRT 0\n"},
        {"+I 7075000\n", {"FB00007075000;"}, "set_split_freq: 7075000\nRPRT 0\n"},
        {"V VFOB\nF 7074000\n", {"FB00007074000;"}, "RPRT 0\nRPRT 0\n"},
        {"V Sub\nV currVFO\nF 7074000\n", {"FB00007074000;"}, "RPRT 0\nRPRT 0\nRPRT 0\n"},
        {"V VFOB\nV Main\nF 7074000\n", {"FA00007074000;"}, "RPRT 0\nRPRT 0\nRPRT 0\n"},
        {"M LSB 0\n", {"MD1;"}, "RPRT 0\n"},
        {"M USB 2400\n", {"MD2;BW0240;"}, "RPRT 0\n"},
        {"M USB 2405\n", {"MD2;BW0241;"}, "RPRT 0\n"},
        {"M CW 1\n", {"MD3;BW0001;"}, "RPRT 0\n"},
        {"M CW 99999\n", {"MD3;BW9999;"}, "RPRT 0\n"},
        {"V VFOB\nM CW 500\n", {"MD$3;BW$0050;"}, "RPRT 0\nRPRT 0\n"},
        {"X LSB 1800\n", {"MD$1;BW$0180;"}, "RPRT 0\n"},
        {"X PKTUSB -1\n", {"MD$6;"}, "RPRT 0\n"},
        {"M CW -1\n", {"MD3;"}, "RPRT 0\n"},
        {"M FM 0\n", {"MD4;"}, "RPRT 0\n"},
        {"M AM 0\n", {"MD5;"}, "RPRT 0\n"},
        {"M PKTUSB 0\n", {"MD6;"}, "RPRT 0\n"},
        {"M CWR 0\n", {"MD7;"}, "RPRT 0\n"},
        {"\\set_mode PKTLSB 3000\n", {"MD9;BW0300;"}, "RPRT 0\n"},
        {"+M USB 0\n", {"MD2;"}, "set_mode: USB 0\nRPRT 0\n"},
        {"S 1 VFOB\n", {"FT1;"}, "RPRT 0\n"},
        {"+S 1 Sub\n", {"FT1;"}, "set_split_vfo: 1 Sub\nRPRT 0\n"},
        {"V VFOB\nS 1 currVFO\n", {"FT1;"}, "RPRT 0\nRPRT 0\n"},
        {"S 0 VFOA\n", {"FR0;"}, "RPRT 0\n"},
        {"S 0 VFOB\n", {"FR0;"}, "RPRT 0\n"},
        {"\\set_vfo_opt 0\n", {}, "RPRT 0\n"},
        // Levels in Hamlib's units to the K3's: power of 100 W, gains of 250 and 60, WPM.
        {"L RFPOWER 0.5\n", {"PC050;"}, "RPRT 0\n"},
        {"L RFPOWER 0.333\n", {"PC033;"}, "RPRT 0\n"},
        {"+L RFPOWER 1.000000\n", {"PC100;"}, "set_level: RFPOWER 1.000000\nRPRT 0\n"},
        {"L AF 0.5\n", {"AG125;"}, "RPRT 0\n"},
        {"\\set_level RF 0\n", {"RG000;"}, "RPRT 0\n"},
        {"L MICGAIN 0.3\n", {"MG018;"}, "RPRT 0\n"},
        {"L KEYSPD 25\n", {"KS025;"}, "RPRT 0\n"},
        {"U NB 1\n", {"NB1;"}, "RPRT 0\n"},
        {"U VOX 0\n", {"VX0;"}, "RPRT 0\n"},
        {"\\set_func LOCK 5\n", {"LK1;"}, "RPRT 0\n"},
        // RIT and XIT share the K3's offset: set it and turn the one asked for on; 0 turns it off.
        {"J 500\n", {"RO+0500;RT1;"}, "RPRT 0\n"},
        {"+\\set_rit -20\n", {"RO-0020;RT1;"}, "set_rit: -20\nRPRT 0\n"},
        {"J 0\n", {"RT0;"}, "RPRT 0\n"},
        {"Z -9999\n", {"RO-9999;XT1;"}, "RPRT 0\n"},
        {"Z 0\n", {"XT0;"}, "RPRT 0\n"},
    };
    // The rig is reset for each case, so sent and stateRequests hold only that case's effects.
    for (const Case &c : cases) {
        rig = FakeRig{};
        rig.state = known();
        reopen();
        EXPECT_EQ(say(c.lines), c.answer) << c.lines;
        EXPECT_EQ(rig.sent, c.cat) << c.lines;
        // One state request for each CAT string sent, so "\set_vfo_opt 0", which sends nothing,
        // asks for nothing either.
        EXPECT_EQ(rig.stateRequests, static_cast<int>(c.cat.size())) << c.lines;
    }
}

TEST_F(RigctlSessionTest, BadArgumentsAndUnknownCommandsGetAnErrorAndSendNothing)
{
    // As the cases show, RPRT -1 answers a bad or missing argument and RPRT -4 an unknown or
    // refused command. RPRT -11 answers a set of the read-only STRENGTH. An unknown letter such as
    // the Y in "fY" refuses the whole line before f runs. In "fm 1" f is answered first, and only
    // the stray argument fails.
    const Exchange cases[] = {
        {"F\n", "RPRT -1\n"},
        {"F abc\n", "RPRT -1\n"},
        {"F 0\n", "RPRT -1\n"},
        {"F -7074000\n", "RPRT -1\n"},
        {"F nan\n", "RPRT -1\n"},
        {"F inf\n", "RPRT -1\n"},
        {"F 100000000000\n", "RPRT -1\n"},
        {"F 7074000 VFOA\n", "RPRT -1\n"},
        {"f VFOA\n", "RPRT -1\n"},
        {"I\n", "RPRT -1\n"},
        {"M\n", "RPRT -1\n"},
        {"M USB\n", "RPRT -1\n"},
        {"M XYZ 0\n", "RPRT -1\n"},
        {"M RTTY 0\n", "RPRT -1\n"},
        {"M USB wide\n", "RPRT -1\n"},
        {"V VFOZ\n", "RPRT -1\n"},
        {"V MEM\n", "RPRT -1\n"},
        {"S 2 VFOB\n", "RPRT -1\n"},
        {"S 1 VFOA\n", "RPRT -1\n"},
        {"S 1\n", "RPRT -1\n"},
        {"T\n", "RPRT -1\n"},
        {"T 4\n", "RPRT -1\n"},
        {"T on\n", "RPRT -1\n"},
        {"\\set_vfo_opt 2\n", "RPRT -1\n"},
        {"\\set_vfo_opt 1\n", "RPRT -4\n"},
        {"+F abc\n", "set_freq: abc\nRPRT -1\n"},
        {"Y\n", "RPRT -4\n"},
        {"fY\n", "RPRT -4\n"},
        {"M USB -2\n", "RPRT -1\n"},
        {"M USB 100000\n", "RPRT -1\n"},
        {"L\n", "RPRT -1\n"},
        {"L RFPOWER\n", "RPRT -1\n"},
        {"L RFPOWER 1.5\n", "RPRT -1\n"},
        {"L AF -0.1\n", "RPRT -1\n"},
        {"L RF nan\n", "RPRT -1\n"},
        {"L MICGAIN high\n", "RPRT -1\n"},
        {"L KEYSPD 7\n", "RPRT -1\n"},
        {"L KEYSPD 51\n", "RPRT -1\n"},
        {"L KEYSPD 20.5\n", "RPRT -1\n"},
        {"L SQL 0.5\n", "RPRT -1\n"},
        {"L STRENGTH 3\n", "RPRT -11\n"},
        {"l FOO\n", "RPRT -1\n"},
        {"u\n", "RPRT -1\n"},
        {"u MUTE\n", "RPRT -1\n"},
        {"U NB\n", "RPRT -1\n"},
        {"U NB on\n", "RPRT -1\n"},
        {"J\n", "RPRT -1\n"},
        {"J 10000\n", "RPRT -1\n"},
        {"Z -10000\n", "RPRT -1\n"},
        {"Z 1.5\n", "RPRT -1\n"},
        {"f1\n", "RPRT -4\n"},
        {"fm 1\n", "14074000\nRPRT -1\n"},
        {"\\foo\n", "RPRT -4\n"},
        {"+\\foo 1\n", "foo: 1\nRPRT -4\n"},
        {"\\get_freqx\n", "RPRT -4\n"},
        {"+\n", "RPRT -4\n"},
        {"\x01\xff\x7f\n", "RPRT -4\n"},
    };
    for (const Exchange &c : cases)
        EXPECT_EQ(say(c.lines), c.answer) << c.lines;
    // A NUL inside the line makes the line unknown as a whole, so neither f nor m is answered.
    EXPECT_EQ(say(QByteArray("f\0m\n", 4)), "RPRT -4\n");
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_TRUE(rig.pttCalls.empty());
    // After every refused line the session still answers the next read.
    EXPECT_EQ(say("f\n"), "14074000\n");
}

TEST_F(RigctlSessionTest, WhatNetRigctlSendsOnOpenIsAnsweredWholeHoweverItIsCut)
{
    const QByteArray open = "\\chk_vfo\n\\dump_state\nv\nf\nf\ns\nm\n\\get_powerstat\n";
    const std::string expected = "0\n" + RigctlSession::dumpState().toStdString() +
                                 "VFOA\n14074000\n14074000\n0\nVFOA\nUSB\n2700\n1\n";
    // The open sequence sent in one piece gets one answer per read, in order, with the dump_state
    // text in its place.
    EXPECT_EQ(say(open), expected);
    reopen();
    std::string bytewise;
    for (char c : open)
        bytewise += say(QByteArray(1, c));
    // Fed one byte at a time, the answer must be the same text, so where the input is cut does not
    // change it.
    EXPECT_EQ(bytewise, expected);
}

// Read as Hamlib 4.5's netrigctl_open reads it: fixed lines, lists ended by zeros, then
// key=value lines up to "done".
TEST(RigctlDumpState, HasTheShapeHamlib45ReadsAndAnnouncesEveryModeServed)
{
    const QList<QByteArray> lines = RigctlSession::dumpState().split('\n');
    ASSERT_GE(lines.size(), 20);
    int at = 0;
    // Past the end next() gives "<missing>" rather than indexing out of range, so a short dump
    // fails the checks below instead of crashing.
    auto next = [&] { return at < lines.size() ? lines[at++] : QByteArray("<missing>"); };
    EXPECT_EQ(next(), "1"); // protocol 1: the key=value part follows
    next();                 // model
    next();                 // ITU region
    std::vector<quint64> rangeModes;
    // Two lists of 7-field range lines, each ended by a line whose first two fields are zero.
    // Field 2 is the hex mode mask and field 5 the VFO mask.
    for (int list = 0; list < 2; ++list) {
        for (;;) {
            const QList<QByteArray> f = next().split(' ');
            ASSERT_EQ(f.size(), 7) << "range line " << at;
            if (f[0].toDouble() == 0 && f[1].toDouble() == 0)
                break;
            EXPECT_LT(f[0].toDouble(), f[1].toDouble());
            rangeModes.push_back(f[2].toULongLong(nullptr, 16));
            EXPECT_EQ(f[5], "0x3") << "VFO A and B";
        }
    }
    // Two ranges in each list, or four in all across both lists.
    EXPECT_EQ(rangeModes.size(), 4u);
    quint64 filtered = 0;
    // Pairs of "mask value" lines, each list ended by "0 0". OR-ing the filter masks collects
    // every mode that has a filter.
    for (int list = 0; list < 2; ++list) { // tuning steps, then filters
        for (;;) {
            const QList<QByteArray> f = next().split(' ');
            ASSERT_EQ(f.size(), 2) << "line " << at;
            if (f[0] == "0" && f[1] == "0")
                break;
            if (list == 1)
                filtered |= f[0].toULongLong(nullptr, 16);
        }
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(next().isEmpty()); // RIT, XIT, IF shift, announces
    EXPECT_EQ(next(), "");              // preamps
    EXPECT_EQ(next(), "");              // attenuators
    // get func, set func, get level, set level, get parm, set parm: NB, VOX, LOCK; AF, RF,
    // RFPOWER, MICGAIN, KEYSPD, and STRENGTH read only
    for (const char *mask : {"0x1000a", "0x1000a", "0x40007018", "0x7018", "0x0", "0x0"})
        EXPECT_EQ(next(), mask);
    QList<QByteArray> keys;
    // The key=value lines run up to "done". Hitting "<missing>" first means "done" never came.
    for (QByteArray line = next(); line != "done"; line = next()) {
        ASSERT_NE(line, "<missing>");
        ASSERT_TRUE(line.contains('=')) << line.toStdString();
        keys << line;
    }
    EXPECT_TRUE(keys.contains("ptt_type=0x1")) << "PTT by command";
    EXPECT_TRUE(keys.contains("vfo_ops=0x0"));
    // Splitting on '\n' leaves one empty element after the final "done\n". Reaching lines.size()
    // proves nothing else follows.
    EXPECT_EQ(next(), ""); // the text ends with "done\n"
    EXPECT_EQ(at, lines.size());

    // Hamlib's mode bits for each name set_mode takes: announced, with a filter.
    const std::pair<const char *, quint64> served[] = {{"AM", 0x1},       {"CW", 0x2},      {"USB", 0x4},
                                                       {"LSB", 0x8},      {"FM", 0x20},     {"CWR", 0x80},
                                                       {"PKTLSB", 0x400}, {"PKTUSB", 0x800}};
    quint64 all = 0;
    for (const auto &[name, bit] : served) {
        all |= bit;
        for (quint64 modes : rangeModes)
            EXPECT_TRUE(modes & bit) << name;
        EXPECT_TRUE(filtered & bit) << name;
    }
    for (quint64 modes : rangeModes)
        EXPECT_EQ(modes, all) << "a mode announced that set_mode refuses";
}

TEST_F(RigctlSessionTest, TheRestOfTheDialectAnswersAsRigctldDoesInEveryForm)
{
    // Values held by the state: meter 5 reads as -6 dB, power 50 as 0.500000, AF 125 of 250 as
    // 0.5, RF 250 as 1.0, and mic 20 of 60 as 0.333333. The -300 offset with RIT on reads as RIT
    // -300 and XIT 0.
    rig.state.set(cat::kModeB, 3); // CW on VFO B, its filter 500 Hz
    rig.state.set(cat::kWidthB, 50);
    rig.state.set(cat::kMeter, 5);
    rig.state.set(cat::kPower, 50);
    rig.state.set(cat::kAfGain, 125);
    rig.state.set(cat::kRfGain, 250);
    rig.state.set(cat::kMicGain, 20);
    rig.state.set(cat::kKeySpeed, 22);
    rig.state.set(cat::kNoiseBlanker, 1);
    rig.state.set(cat::kVox, 0);
    rig.state.set(cat::kLock, 0);
    rig.state.ritOffset = -300;
    rig.state.rit = true;
    const std::string caps = RigctlSession::dumpCaps().toStdString();
    const std::string info =
        "VFO=Main Freq=14074000 Mode=USB Width=2700 RX=1 TX=1\n"
        "VFO=Sub Freq=7074500 Mode=CW Width=500 RX=0 TX=0\n"
        "Split=0 SatMode=0\nRig=K3\nApp=Hamlib\nVersion=20210506 1.0.0\nCRC=0x1ea50022\n\n";
    const struct {
        std::string lines, answer;
    } cases[] = {
        // get_lock_mode ends with "RPRT 0" in the plain form too.
        {"\\get_lock_mode\n", "0\nRPRT 0\n"},
        {"+\\get_lock_mode\n", "get_lock_mode:\nLocked: 0\nRPRT 0\n"},
        {";\\get_lock_mode\n", "get_lock_mode:;Locked: 0;RPRT 0\n"},
        {"|\\get_lock_mode\n", "get_lock_mode:|Locked: 0|RPRT 0\n"},
        {",\\get_lock_mode\n", "get_lock_mode:,Locked: 0,RPRT 0\n"},
        {"\\get_vfo_info VFOA\n", "14074000\nUSB\n2700\n0\n0\n"},
        {"\\get_vfo_info currVFO\n", "14074000\nUSB\n2700\n0\n0\n"},
        {"+\\get_vfo_info VFOA\n",
         "get_vfo_info: VFOA\nFreq: 14074000\nMode: USB\nWidth: 2700\nSplit: 0\nSatMode: 0\nRPRT 0\n"},
        {";\\get_vfo_info VFOB\n",
         "get_vfo_info: VFOB;Freq: 7074500;Mode: CW;Width: 500;Split: 0;SatMode: 0;RPRT 0\n"},
        {"\\get_vfo_info\n", "RPRT -1\n"},
        {"\\get_vfo_info VFOC\n", "RPRT -1\n"},
        {"\\set_powerstat 1\n", "RPRT 0\n"},
        {"+\\set_powerstat 1\n", "set_powerstat: 1\nRPRT 0\n"},
        {"\\set_powerstat 0\n", "RPRT 0\n"},
        {"+\\set_powerstat 0\n", "set_powerstat: 0\nRPRT 0\n"},
        {"\\set_powerstat 2\n", "RPRT -11\n"},
        {"\\set_powerstat on\n", "RPRT -1\n"},
        {"x\n", "CW\n500\n"},
        {"\\get_split_mode\n", "CW\n500\n"},
        {"+x\n", "get_split_mode:\nTX Mode: CW\nTX Passband: 500\nRPRT 0\n"},
        {";x\n", "get_split_mode:;TX Mode: CW;TX Passband: 500;RPRT 0\n"},
        // get_level's value has no label in the extended form.
        {"l STRENGTH\n", "-6\n"},
        {"+l STRENGTH\n", "get_level: STRENGTH\n-6\nRPRT 0\n"},
        {";\\get_level STRENGTH\n", "get_level: STRENGTH;-6;RPRT 0\n"},
        // Float levels as rigctld prints them; get_func's value has no label either.
        {"l AF\n", "0.500000\n"},
        {"l RF\n", "1.000000\n"},
        {"l RFPOWER\n", "0.500000\n"},
        {"+l RFPOWER\n", "get_level: RFPOWER\n0.500000\nRPRT 0\n"},
        {"l MICGAIN\n", "0.333333\n"},
        {"|\\get_level KEYSPD\n", "get_level: KEYSPD|22|RPRT 0\n"},
        {"l\n", "RPRT -1\n"},
        {"u NB\n", "1\n"},
        {"+u VOX\n", "get_func: VOX\n0\nRPRT 0\n"},
        {"\\get_func LOCK\n", "0\n"},
        // The offset belongs to RIT or XIT as the IF answer's flags say.
        {"j\n", "-300\n"},
        {"+j\n", "get_rit:\nRIT: -300\nRPRT 0\n"},
        {"z\n", "0\n"},
        {";\\get_xit\n", "get_xit:;XIT: 0;RPRT 0\n"},
        {"_\n", "K3 at the remote station\n"},
        {"\\get_info\n", "K3 at the remote station\n"},
        {"+_\n", "get_info:\nInfo: K3 at the remote station\nRPRT 0\n"},
        {"\\get_rig_info\n", info},
        {"+\\get_rig_info\n", "get_rig_info:\n" + info + "RPRT 0\n"},
        {"\\dump_caps\n", caps + "RPRT 0\n"},
        {"1\n", caps + "RPRT 0\n"},
        {"+\\dump_caps\n", "dump_caps:\n" + caps + "RPRT 0\n"},
        {";\\dump_caps\n", "dump_caps:;" + caps + "RPRT 0\n"},
        // Short commands written together run in turn; the extended form is the first one's.
        {"fmv\n", "14074000\nUSB\n2700\nVFOA\n"},
        {"+fmv\n", "get_freq:\nFrequency: 14074000\nRPRT 0\nUSB\n2700\nVFOA\n"},
        {";fmv\n", "get_freq:;Frequency: 14074000;RPRT 0\nUSB\n2700\nVFOA\n"},
        {"ftx\nv\n", "14074000\n0\nCW\n500\nVFOA\n"},
    };
    // Reopened each time because several cases change the selected VFO or leave reads behind.
    for (const auto &c : cases) {
        reopen();
        EXPECT_EQ(say(QByteArray::fromStdString(c.lines)), c.answer) << c.lines;
    }
    // None of these answers sent CAT text, touched PTT or asked the radio for its state.
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_TRUE(rig.pttCalls.empty());
    EXPECT_EQ(rig.stateRequests, 0);

    // With split on, transmit moves to the Sub VFO: Main shows TX=0 and Sub shows TX=1.
    rig.state.split = true;
    reopen();
    EXPECT_EQ(say("\\get_rig_info\n"), "VFO=Main Freq=14074000 Mode=USB Width=2700 RX=1 TX=0\n"
                                       "VFO=Sub Freq=7074500 Mode=CW Width=500 RX=0 TX=1\n"
                                       "Split=1 SatMode=0\nRig=K3\nApp=Hamlib\nVersion=20210506 1.0.0\n"
                                       "CRC=0xaac8dd16\n\n");
}

TEST_F(RigctlSessionTest, CommandsWrittenTogetherTakeTheirArgumentsInTurn)
{
    // Arguments go to the letters that take them, in turn. M takes "CW 0" here, and in the next
    // line it takes "PKTUSB 0" while v takes none.
    EXPECT_EQ(say("fM CW 0\n"), "14074000\nRPRT 0\n");
    EXPECT_EQ(say("Mv PKTUSB 0\n"), "RPRT 0\nVFOA\n");
    EXPECT_EQ(rig.sent, (std::vector<std::string>{"MD3;", "MD6;"}));
    // A read behind a set waits for the radio to show it, and what follows waits behind it.
    EXPECT_EQ(say("Fmv 7074000\n"), "RPRT 0\n");
    // Both the new frequency and the earlier PKTUSB mode are made to show before polling, and the
    // reads queued behind the set then come out together.
    rig.state.vfoA = 7074000;
    rig.state.modeDigit = 6;
    EXPECT_EQ(after(10), "PKTUSB\n2700\nVFOA\n");
    // q answers RPRT 0, and the f after it on the same line never runs.
    EXPECT_EQ(say("qf\n"), "RPRT 0\n");
    EXPECT_TRUE(session->finished());
}

// The S-meter's bars as Hamlib's K3 table gives them in dB relative to S9.
TEST(RigctlStrength, K3BarsReadAsDbOverS9)
{
    // 0 bars give -54 and 6 give 0 (S9). 7 gives +10, and both 15 and 21 give 60.
    const std::pair<int, int> cases[] = {{0, -54}, {1, -42}, {5, -6}, {6, 0}, {7, 10}, {15, 60}, {21, 60}};
    for (const auto &[bars, db] : cases)
        EXPECT_EQ(cat::rigctl::strengthDb(bars), db) << bars;
}

// Read as a logger reads it: "Label:\tY|N" lines, saying what \dump_state says.
TEST(RigctlDumpCaps, SaysWhatDumpStateSaysAndWhatTheServerAnswers)
{
    const QList<QByteArray> lines = RigctlSession::dumpCaps().split('\n');
    std::map<std::string, std::string> field;
    // Each line splits at its first colon and the value is trimmed. Lines with no colon, or with
    // one at their start, are skipped.
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            field[line.left(colon).toStdString()] = line.mid(colon + 1).trimmed().toStdString();
    }
    EXPECT_EQ(lines.first(), "Caps dump for model: 2");
    for (const char *yes :
         {"Can set Frequency",  "Can get Frequency",  "Can set Mode",       "Can get Mode",
          "Can set VFO",        "Can get VFO",        "Can set PTT",        "Can get PTT",
          "Can set Split Freq", "Can get Split Freq", "Can set Split Mode", "Can get Split Mode",
          "Can set Split VFO",  "Can get Split VFO",  "Can set Power Stat", "Can get Power Stat",
          "Can get Level",      "Can set Level",      "Can get Func",       "Can set Func",
          "Can get RIT",        "Can set RIT",        "Can get XIT",        "Can set XIT",
          "Can get Info"})
        EXPECT_EQ(field[yes], "Y") << yes;
    for (const char *no : {"Can Reset", "Can set Conf", "Can get Mem", "Can set Param", "Can set Ant"})
        EXPECT_EQ(field[no], "N") << no;
    EXPECT_EQ(field["Get level"],
              "AF(0..1/0.004) RF(0..1/0.004) RFPOWER(0..1/0.01) MICGAIN(0..1/0.0166667) KEYSPD(8..50/1) "
              "STRENGTH(0..0/0)");
    EXPECT_EQ(field["Set level"],
              "AF(0..1/0.004) RF(0..1/0.004) RFPOWER(0..1/0.01) MICGAIN(0..1/0.0166667) KEYSPD(8..50/1)");
    EXPECT_EQ(field["Get functions"], "NB VOX LOCK");
    EXPECT_EQ(field["Set functions"], "NB VOX LOCK");
    EXPECT_EQ(field["Max RIT"], "-9.999kHz/+9.999kHz");
    const QByteArray state = RigctlSession::dumpState();
    // get func, set func (NB, VOX, LOCK), get level (AF, RF, RFPOWER, MICGAIN, KEYSPD,
    // STRENGTH), set level (the same but STRENGTH), parms: rig.h's bits.
    EXPECT_TRUE(state.contains("\n9999\n9999\n0\n0\n\n\n0x1000a\n0x1000a\n0x40007018\n0x7018\n0x0\n0x0\n"))
        << "what is served, no other";
    EXPECT_TRUE(state.contains("targetable_vfo=0x0\n"));
    EXPECT_EQ(field["Has targetable VFO"], "N");
    // Every mode set_mode takes, and no other.
    QList<QByteArray> modes = QByteArray::fromStdString(field["Mode list"]).split(' ');
    // Sorted, so the order dumpCaps prints the modes in does not matter.
    std::sort(modes.begin(), modes.end());
    EXPECT_EQ(modes.join(' '), "AM CW CWR FM LSB PKTLSB PKTUSB USB");
    for (const QByteArray &m : modes) {
        EXPECT_NE(cat::rigctl::modeByName(m), nullptr) << m.toStdString();
        // The mode's bit as lowercase hex after "0x", looked for at a line start followed by a
        // space, where the mask of a step or filter line sits.
        const QByteArray bit = "0x" + QByteArray::number(cat::rigctl::modeByName(m)->bit, 16);
        EXPECT_TRUE(state.contains('\n' + bit + ' ')) << m.toStdString() << ": a filter in the state";
    }
}

TEST_F(RigctlSessionTest, VfoBModeAndTheMeterAreAskedOfTheStationWhenNotHeld)
{
    // Not held: asked for, waited for, answered once they come.
    EXPECT_EQ(say("x\n+l STRENGTH\n"), "");
    EXPECT_EQ(rig.askedAlso, unsigned(cat::kModeB | cat::kWidthB));
    rig.state.set(cat::kModeB, 6);
    EXPECT_EQ(after(10), "PKTUSB\n2700\n");
    // The meter is asked for only once x has been answered.
    EXPECT_EQ(rig.askedAlso, unsigned(cat::kModeB | cat::kWidthB | cat::kMeter));
    rig.state.set(cat::kMeter, 9);
    // 9 bars read as +20 dB.
    EXPECT_EQ(after(10), "get_level: STRENGTH\n20\nRPRT 0\n");
    EXPECT_EQ(say("\\get_vfo_info VFOB\n"), "7074500\nPKTUSB\n2700\n0\n0\n");

    // X sets VFO B's mode; the next x waits for the radio to show it.
    EXPECT_EQ(say("X USB 2400\nx\n"), "RPRT 0\n");
    EXPECT_EQ(rig.sent, std::vector<std::string>{"MD$2;BW$0240;"});
    EXPECT_EQ(after(10), "");
    rig.state.set(cat::kModeB, 2);
    // The x after an X waits until both VFO B's mode and its width show the set, so the mode alone
    // is not enough.
    EXPECT_EQ(after(10), "") << "the filter not shown yet";
    rig.state.set(cat::kWidthB, 240);
    EXPECT_EQ(after(10), "USB\n2400\n");
    EXPECT_EQ(say("X RTTY 0\nX USB wide\n"), "RPRT -1\nRPRT -1\n");

    // No answer: the same time-out as every read; the link down: at once.
    rig.state.known &= ~unsigned(cat::kMeter);
    EXPECT_EQ(say("l STRENGTH\n"), "");
    // An unheld meter with no answer fails with RPRT -5 after the same 3000 ms as any read.
    EXPECT_EQ(after(3000), "RPRT -5\n");
    rig.linkUp = false;
    rig.state.known &= ~unsigned(cat::kModeB);
    // With the link down each command fails at once with RPRT -6. The "+" form still prints its
    // header line first.
    EXPECT_EQ(say("+x\n\\get_rig_info\nX USB 0\n"), "get_split_mode:\nRPRT -6\nRPRT -6\nRPRT -6\n");
}

TEST_F(RigctlSessionTest, AReadTheStateCannotAnswerWaitsForTheStationAndKeepsOrder)
{
    rig.state = RigState{};
    EXPECT_EQ(say("f\nv\nm\n"), "");
    EXPECT_TRUE(session->waiting());
    // Three queued reads make one state request, and the deadline is 3000 ms from the first read.
    EXPECT_EQ(rig.stateRequests, 1);
    EXPECT_EQ(session->deadline(), now + 3000);
    EXPECT_EQ(after(100), "");
    // Polling while waiting asks the radio for nothing more.
    EXPECT_EQ(rig.stateRequests, 1) << "asked once per read";
    rig.state = known();
    EXPECT_EQ(after(100), "14074000\nVFOA\nUSB\n2700\n");
    EXPECT_FALSE(session->waiting());
    // A deadline of -1 means nothing is waiting.
    EXPECT_EQ(session->deadline(), -1);
}

TEST_F(RigctlSessionTest, ReadsWaitOnlyForTheAnswerTheyNeed)
{
    rig.state.fbKnown = false;
    // Without VFO B known, reads of VFO A, mode and split are answered at once.
    EXPECT_EQ(say("f\nm\ns\n"), "14074000\nUSB\n2700\n0\nVFOA\n");
    EXPECT_EQ(say("i\n"), "");
    // A VFO switch is queued behind the waiting read too, so the order of answers stays that of
    // the commands.
    EXPECT_EQ(say("V VFOB\n"), "") << "queued behind the waiting read";
    rig.state.fbKnown = true;
    EXPECT_EQ(after(10), "7074500\nRPRT 0\n");
    rig.state.fbKnown = false;
    // With VFO B selected, f now needs VFO B's frequency and waits.
    EXPECT_EQ(say("f\n"), "") << "VFO B is selected now";
}

TEST_F(RigctlSessionTest, AReadWithNoAnswerFromTheStationTimesOut)
{
    rig.state = RigState{};
    EXPECT_EQ(say("+f\nm\n"), "");
    EXPECT_EQ(after(2999), "");
    // The extended form still prints its header before RPRT -5. The m behind it then starts its
    // own 3000 ms wait with a new request.
    EXPECT_EQ(after(1), "get_freq:\nRPRT -5\n");
    EXPECT_EQ(rig.stateRequests, 2) << "the next read asks again";
    EXPECT_EQ(after(2999), "");
    EXPECT_EQ(after(1), "RPRT -5\n");
    EXPECT_FALSE(session->waiting());
}

TEST_F(RigctlSessionTest, WithTheLinkDownReadsOfHeldStateWorkAndEverythingElseFailsAtOnce)
{
    rig.linkUp = false;
    EXPECT_EQ(say("f\nm\n"), "14074000\nUSB\n2700\n");
    // T 1 still reaches the rig's setPtt, as pttCalls shows at the end. It fails, so the session
    // counts nothing as keyed.
    EXPECT_EQ(say("F 7074000\nM USB 0\nI 7074000\nS 1 VFOB\nT 1\n"),
              "RPRT -6\nRPRT -6\nRPRT -6\nRPRT -6\nRPRT -6\n");
    EXPECT_FALSE(rig.ptt);
    EXPECT_FALSE(session->keyedPtt());
    rig.state = RigState{};
    // With nothing held and the link down, reads fail at once rather than wait.
    EXPECT_EQ(say("f\n+m\n"), "RPRT -6\nget_mode:\nRPRT -6\n");
    EXPECT_FALSE(session->waiting());
    session.reset();
    // Ending the session makes no release call, because nothing was keyed.
    EXPECT_EQ(rig.pttCalls, std::vector<bool>{true}) << "nothing keyed, nothing to release";
}

TEST_F(RigctlSessionTest, TheReadAfterASetShowsItNotAnAnswerFromBefore)
{
    EXPECT_EQ(say("F 7074000\nf\n"), "RPRT 0\n");
    // A read behind a set waits 1500 ms, half the 3000 ms of a plain read.
    EXPECT_EQ(session->deadline(), now + 1500);
    EXPECT_EQ(after(50), "") << "a poll answer sent before the set still shows the old frequency";
    rig.state.vfoA = 7074000;
    EXPECT_EQ(after(50), "7074000\n");

    // m waits for the split set before it as well as for its own mode, as the two polls below
    // show.
    EXPECT_EQ(say("M CW 0\nS 1 VFOB\nm\n"), "RPRT 0\nRPRT 0\n");
    rig.state.modeDigit = 3;
    rig.state.set(cat::kWidth, 50); // the K3's filter for CW
    EXPECT_EQ(after(10), "") << "split not shown yet";
    rig.state.split = true;
    EXPECT_EQ(after(10), "CW\n500\n");
}

TEST_F(RigctlSessionTest, EverySetHoldsTheReadOfWhatItChangesUntilTheRadioShowsIt)
{
    const struct {
        const char *sets, *setAnswers, *read;
        bool splitBefore;
        void (*radioTakesIt)(RigState &);
        const char *answer;
    } cases[] = {
        {"F 7074000\n", "RPRT 0\n", "f\n", false, [](RigState &s) { s.vfoA = 7074000; }, "7074000\n"},
        {"V VFOB\nF 7075000\n", "RPRT 0\nRPRT 0\n", "f\n", false, [](RigState &s) { s.vfoB = 7075000; },
         "7075000\n"},
        {"I 7075000\n", "RPRT 0\n", "i\n", false, [](RigState &s) { s.vfoB = 7075000; }, "7075000\n"},
        {"M CW 0\n", "RPRT 0\n", "m\n", false,
         [](RigState &s) {
             s.modeDigit = 3;
             s.set(cat::kWidth, 50); // the K3's filter for CW
         },
         "CW\n500\n"},
        {"M USB 1800\n", "RPRT 0\n", "m\n", false,
         [](RigState &s) {
             s.modeDigit = 2;
             s.set(cat::kWidth, 180);
         },
         "USB\n1800\n"},
        // The K3 takes a width to the 50 Hz below it.
        {"M USB 2430\n", "RPRT 0\n", "m\n", false,
         [](RigState &s) {
             s.modeDigit = 2;
             s.set(cat::kWidth, 240);
         },
         "USB\n2400\n"},
        {"X CW 0\n", "RPRT 0\n", "x\n", false,
         [](RigState &s) {
             s.set(cat::kModeB, 3);
             s.set(cat::kWidthB, 50);
         },
         "CW\n500\n"},
        {"L RFPOWER 0.25\n", "RPRT 0\n", "l RFPOWER\n", false, [](RigState &s) { s.set(cat::kPower, 25); },
         "0.250000\n"},
        {"L KEYSPD 30\n", "RPRT 0\n", "l KEYSPD\n", false, [](RigState &s) { s.set(cat::kKeySpeed, 30); },
         "30\n"},
        {"U LOCK 1\n", "RPRT 0\n", "u LOCK\n", false, [](RigState &s) { s.set(cat::kLock, 1); }, "1\n"},
        {"J 500\n", "RPRT 0\n", "j\n", false,
         [](RigState &s) {
             s.ritOffset = 500;
             s.rit = true;
         },
         "500\n"},
        {"Z -40\n", "RPRT 0\n", "z\n", false,
         [](RigState &s) {
             s.ritOffset = -40;
             s.xit = true;
         },
         "-40\n"},
        {"S 1 VFOB\n", "RPRT 0\n", "s\n", false, [](RigState &s) { s.split = true; }, "1\nVFOB\n"},
        {"S 0 VFOA\n", "RPRT 0\n", "s\n", true, [](RigState &s) { s.split = false; }, "0\nVFOA\n"},
    };
    // The rig is reset for each case, and the power, key speed, lock and VFO B mode that the reads
    // need are held.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sets);
        rig = FakeRig{};
        rig.state = known();
        rig.state.set(cat::kModeB, 2);
        rig.state.set(cat::kPower, 100);
        rig.state.set(cat::kKeySpeed, 20);
        rig.state.set(cat::kLock, 0);
        rig.state.split = c.splitBefore;
        reopen();
        EXPECT_EQ(say(QByteArray(c.sets) + c.read), c.setAnswers);
        // Until the radio shows the change, the read stays queued and the poll answers nothing.
        EXPECT_EQ(after(10), "") << "the radio does not show it yet";
        c.radioTakesIt(rig.state);
        EXPECT_EQ(after(10), c.answer);
    }
}

TEST_F(RigctlSessionTest, ASetTheRadioRefusesIsReadAsTheRadioHasItAfterAWhile)
{
    // The radio keeps 14074000. After 1500 ms the held read gives that value instead of the
    // refused one.
    EXPECT_EQ(say("F 60000000\nf\n"), "RPRT 0\n");
    EXPECT_EQ(after(1499), "");
    EXPECT_EQ(after(1), "14074000\n");
    // The set no longer holds reads back, so f is answered at once.
    EXPECT_EQ(say("f\n"), "14074000\n");
}

TEST_F(RigctlSessionTest, PttKeysAndReleasesAndTAnswersTheOperatorsState)
{
    // "t" reports the rig's pttOn, not the last value set.
    EXPECT_EQ(say("T 1\nt\n"), "RPRT 0\n1\n");
    EXPECT_TRUE(session->keyedPtt());
    EXPECT_EQ(say("+T 0\n+t\n"), "set_ptt: 0\nRPRT 0\nget_ptt:\nPTT: 0\nRPRT 0\n");
    EXPECT_EQ(say("T 3\n"), "RPRT 0\n");
    EXPECT_EQ(say("T 2\n"), "RPRT 0\n");
    // T 3 and T 2 both key the rig, like T 1. PTT uses setPtt only and sends no CAT text.
    EXPECT_EQ(rig.pttCalls, (std::vector<bool>{true, false, true, true}));
    EXPECT_TRUE(rig.sent.empty()) << "PTT goes the footswitch's way, not as CAT text";
    rig.ptt = false; // the footswitch released it meanwhile
    EXPECT_EQ(say("t\n"), "0\n");
}

TEST_F(RigctlSessionTest, AClientThatGoesAwayWhileKeyedReleasesThePtt)
{
    say("T 1\n");
    session.reset();
    // A session that ends while keyed releases the PTT once.
    EXPECT_EQ(rig.pttCalls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(rig.ptt);

    rig = FakeRig{};
    reopen();
    say("T 1\nT 0\nq\n");
    session.reset();
    // Once T 0 has released it, the end makes no second call.
    EXPECT_EQ(rig.pttCalls, (std::vector<bool>{true, false})) << "released already";
}

TEST_F(RigctlSessionTest, QuitAnswersAndEndsTheConversation)
{
    EXPECT_EQ(say("q\nf\n"), "RPRT 0\n");
    EXPECT_TRUE(session->finished());
    EXPECT_EQ(say("f\n"), "");
    EXPECT_EQ(after(10), "");
    // After q, later input is dropped, not kept.
    EXPECT_EQ(session->bufferedBytes(), 0);
}

TEST_F(RigctlSessionTest, ALineOverTheLimitIsRefusedAndItsRestNeverRuns)
{
    const int max = RigctlSession::kMaxLine;
    // A line of exactly kMaxLine bytes is read and answered as an unknown command. One byte more
    // is refused with RPRT -1.
    EXPECT_EQ(say(QByteArray(max, 'y') + '\n'), "RPRT -4\n") << "a line of the limit is read";
    EXPECT_EQ(say(QByteArray(max + 1, 'y') + '\n'), "RPRT -1\n");

    // An endless line in pieces: refused once, nothing held beyond the limit, and the text
    // after it up to its end is not taken for a command.
    std::string out;
    for (int i = 0; i < 1000; ++i) {
        // A thousand pieces of 1000 bytes with no newline make one endless line. It is refused
        // once, and its buffered text never goes over kMaxLine.
        out += say(QByteArray(1000, 'T') + " 1 ");
        ASSERT_LE(session->bufferedBytes(), max);
    }
    EXPECT_EQ(out, "RPRT -1\n");
    // "T 1" here is still the end of the endless line, up to its newline, so it keys nothing. Only
    // f runs.
    EXPECT_EQ(say("T 1\nf\n"), "14074000\n");
    EXPECT_TRUE(rig.pttCalls.empty());
}

TEST_F(RigctlSessionTest, AFloodOfJunkIsAnsweredLineByLineAndLeavesItAnswering)
{
    QByteArray junk;
    int lines = 0;
    // A fixed-seed pseudo-random sequence makes the same 256 KiB of junk bytes on every run. Each
    // CR or LF counted is a line end.
    quint32 x = 12345;
    while (junk.size() < 256 * 1024) {
        x = x * 1103515245u + 12345u;
        const char c = static_cast<char>(x >> 16);
        junk += c;
        lines += c == '\n' || c == '\r';
    }
    junk += '\n';
    ++lines;
    std::string out;
    for (int i = 0; i < junk.size(); i += 1500) {
        out += say(junk.mid(i, 1500));
        // The buffer may hold one unfinished line plus at most one 1500-byte chunk.
        ASSERT_LE(session->bufferedBytes(), RigctlSession::kMaxLine + 1500);
    }
    int answers = 0;
    for (char c : out)
        answers += c == '\n';
    // At most one answer line per line end, and none of them a success.
    EXPECT_LE(answers, lines);
    EXPECT_GT(answers, 0);
    EXPECT_EQ(out.find("RPRT 0"), std::string::npos);
    // The leading newline ends whatever junk line was still open, so f runs cleanly.
    EXPECT_EQ(say("\nf\n"), "14074000\n");
}

TEST_F(RigctlSessionTest, AnHttpRequestEndsTheConversationBeforeAnythingOnItActs)
{
    // What a browser sends when a web page posts to this port: the body would key the radio.
    const char *const requests[] = {
        "POST / HTTP/1.1\r\nHost: 127.0.0.1:4532\r\nContent-Length: 4\r\n\r\nT 1\n",
        "GET /?T%201 HTTP/1.1\r\nHost: localhost\r\n\r\n",
        "PUT / HTTP/1.1\nT 1\n",
        "HEAD / HTTP/1.0\nT 1\n",
        "OPTIONS * HTTP/1.1\nT 1\n",
        "host: evil.example\nT 1\n",
    };
    for (const char *request : requests) {
        SCOPED_TRACE(request);
        reopen();
        // The session answers nothing and ends at once, before the T 1 in the body or query can
        // key the radio. A lowercase "host:" line alone is enough.
        EXPECT_EQ(say(request), "");
        EXPECT_TRUE(session->finished());
        EXPECT_TRUE(session->refusedHttp());
        EXPECT_EQ(say("T 1\n"), "");
        EXPECT_TRUE(rig.pttCalls.empty());
        EXPECT_TRUE(rig.sent.empty());
    }
    // A command that merely contains such words is a command.
    reopen();
    // "GET" as a command's argument is only a bad argument, answered RPRT -1, and the session goes
    // on.
    EXPECT_EQ(say("\\get_powerstat\nf GET\n"), "1\nRPRT -1\n");
    EXPECT_FALSE(session->refusedHttp());
}

TEST_F(RigctlSessionTest, ALineOfTooManyCommandsWrittenTogetherIsRefusedWhole)
{
    const QByteArray most(static_cast<int>(RigctlSession::kMaxCommandsPerLine), 'f');
    std::string answers;
    for (size_t i = 0; i < RigctlSession::kMaxCommandsPerLine; ++i)
        answers += "14074000\n";
    // kMaxCommandsPerLine letters on one line are each answered.
    EXPECT_EQ(say(most + '\n'), answers);
    // One letter more makes the whole line over the limit, so it is refused before any letter
    // runs.
    EXPECT_EQ(say(most + "T\n"), "RPRT -1\n") << "nothing of it runs, its T included";
    EXPECT_TRUE(rig.pttCalls.empty());
    EXPECT_EQ(say("f\n"), "14074000\n");
}

TEST_F(RigctlSessionTest, AnswersBeyondTheOutputBudgetWaitUntilTheClientHasReadThem)
{
    // Each line asks for a few KiB: one read of them would make megabytes at once.
    QByteArray lines;
    for (int i = 0; i < 2048; ++i)
        lines += "\\dump_caps\n";
    const QByteArray one = RigctlSession::dumpCaps() + "RPRT 0\n";
    // "\dump_caps\n" is 11 bytes, so 4092 bytes hold 372 whole lines.
    const qsizetype read = 4096 / 11 * 11; // whole lines of one read
    qsizetype total = say(lines.left(read)).size();
    // Each answer batch stops once it passes kMaxOutput, so it is at most the budget plus one
    // dump_caps answer.
    EXPECT_LE(total, RigctlSession::kMaxOutput + one.size());
    EXPECT_TRUE(session->backlog());
    EXPECT_LE(session->bufferedBytes(), 4096);
    // Each poll at the same time gives the next batch until the backlog is drained.
    while (session->backlog()) {
        const qsizetype part = after(0).size();
        ASSERT_GT(part, 0);
        ASSERT_LE(part, RigctlSession::kMaxOutput + one.size());
        total += part;
    }
    // 372 answers in all: every line answered once, none lost or repeated.
    EXPECT_EQ(total, one.size() * (read / 11)) << "every line of the read answered, none twice";
    EXPECT_EQ(say("f\n"), "14074000\n");
}

TEST_F(RigctlSessionTest, InputBehindAWaitingReadIsBounded)
{
    rig.state = RigState{};
    EXPECT_EQ(say("f\n"), "");
    for (int i = 0; i < 100; ++i) {
        // Replacing each "vv" gives 1024 "v\n" lines per feed, 102400 lines in all over the
        // hundred feeds, while f still waits.
        EXPECT_EQ(say(QByteArray(2048, 'v').replace("vv", "v\n")), "");
        ASSERT_LE(session->bufferedBytes(), RigctlSession::kMaxQueued);
    }
    rig.state = known();
    const std::string out = after(10);
    // Once the state is known, f is answered first, then one RPRT -1 for all the input that was
    // dropped.
    ASSERT_EQ(out.rfind("14074000\nRPRT -1\n", 0), 0u) << "the lost input is told once, in order";
    const std::string rest = out.substr(std::string("14074000\nRPRT -1\n").size());
    int vfo = 0;
    for (size_t at = 0; (at = rest.find("VFOA\n", at)) != std::string::npos; at += 5)
        ++vfo;
    EXPECT_EQ(rest.size(), static_cast<size_t>(vfo) * 5);
    // Each kept "v\n" took two bytes of the queue, so at most kMaxQueued/2 VFOA answers remain.
    EXPECT_LE(vfo, RigctlSession::kMaxQueued / 2);
    EXPECT_EQ(say("f\n"), "14074000\n");
}

} // namespace
