#include "cat/recordedclients.h"
#include "cat/rigctlprotocol.h"

#include <gtest/gtest.h>

#include <string>

using cat::RigctlSession;
using cat::RigState;

namespace {

// A radio that takes each set at once, so that a client's read after its set sees it.
class ObedientRig : public cat::RigctlBackend {
public:
    ObedientRig()
    {
        state.ifKnown = state.fbKnown = true;
        state.vfoA = 14074000;
        state.modeDigit = 2;
        state.vfoB = 7100000; // as the radio stand-in the recordings were made with
        state.set(cat::kModeB, 2);
        state.set(cat::kMeter, 6); // S9
        state.set(cat::kWidth, 270);
        state.set(cat::kWidthB, 270);
    }

    RigState rigState() const override { return state; }
    bool sendCat(const QByteArray &commands) override
    {
        for (const QByteArray &c : commands.chopped(1).split(';')) {
            if (c.startsWith("FA"))
                state.vfoA = c.mid(2).toLongLong();
            else if (c.startsWith("FB"))
                state.vfoB = c.mid(2).toLongLong();
            else if (c.startsWith("MD$"))
                state.set(cat::kModeB, c.mid(3).toInt());
            else if (c.startsWith("MD"))
                state.modeDigit = c.mid(2).toInt();
            else if (c.startsWith("BW$"))
                state.set(cat::kWidthB, c.mid(3).toInt());
            else if (c.startsWith("BW"))
                state.set(cat::kWidth, c.mid(2).toInt());
            else
                state.split = c == "FT1";
        }
        return true;
    }
    bool requestState(unsigned) override { return true; }
    int powerState() const override { return 1; }
    int setPower(bool) override { return cat::rigerr::kOk; }
    bool setPtt(bool on) override
    {
        ptt = on;
        return true;
    }
    bool pttOn() const override { return ptt; }

    RigState state;
    bool ptt = false;
};

struct Fixture {
    const char *client; // the program, and where its bytes come from
    std::string sent;   // every byte it writes, in order
    std::string read;   // every byte it must read back
};

const std::string kOpenSent = "\\chk_vfo\n\\dump_state\nv\nf\nf\ns\nm\n\\get_powerstat\n";

// A recording with the answer to "\dump_state" the server gives now in place of the one it gave
// when recorded (it announces what is served, which grows): the rest is as recorded.
std::string withTodaysDumpState(std::string read)
{
    const size_t from = read.find("\n1\n2\n0\n");
    const size_t to = read.find("\ndone\n", from);
    if (from == std::string::npos || to == std::string::npos)
        return read;
    return read.replace(from + 1, to + 5 - from, RigctlSession::dumpState().toStdString());
}

std::string openRead()
{
    return "0\n" + RigctlSession::dumpState().toStdString() +
           "VFOA\n14074000\n14074000\n0\nVFOA\nUSB\n2700\n1\n";
}

} // namespace

// Each client's conversation replayed byte for byte: all at once and a byte at a time, as a
// socket may cut it.
TEST(RigctlClients, EachClientsConversationReadsWhatRigctldWouldAnswer)
{
    const std::string caps = RigctlSession::dumpCaps().toStdString();
    const Fixture fixtures[] = {
        // Recorded through two real ends (see recordedclients.h).
        {"fldigi 4.1.23", recorded::kFldigiSent, withTodaysDumpState(recorded::kFldigiRead)},
        {"WSJT-X 2.6.1, split Rig", recorded::kWsjtxSplitRigSent,
         withTodaysDumpState(recorded::kWsjtxSplitRigRead)},
        {"WSJT-X 2.6.1, split Fake It", recorded::kWsjtxFakeItSent,
         withTodaysDumpState(recorded::kWsjtxFakeItRead)},
        {"WSJT-X 2.6.1, split None", recorded::kWsjtxSplitNoneSent,
         withTodaysDumpState(recorded::kWsjtxSplitNoneRead)},
        // Recorded from rigctl 4.5.4 (-m 2) against rigctld: its open, which is all it sends
        // for "\dump_caps" too (it prints the capabilities from the dump_state answer).
        {"rigctl 4.5.4: open, or \\dump_caps", kOpenSent + "q\n", openRead() + "RPRT 0\n"},
        // Recorded: rigctl 4.5.4 with "x X USB 2400 l STRENGTH _ T 2 t T 0 t".
        {"rigctl 4.5.4: split mode, S-meter, info, PTT 2",
         kOpenSent + "x\nX USB 2400\nl STRENGTH\n_\nT 2\nt\nT 0\nt\nq\n",
         openRead() + "USB\n2700\nRPRT 0\n0\nK3 at the remote station\nRPRT 0\n1\nRPRT 0\n0\nRPRT 0\n"},
        // CQRLOG's documented open, then the older versions' poll of three reads on one line.
        {"CQRLOG", "+\\chk_vfo\n+\\dump_caps\n+\\set_powerstat 1\nfmv\nfmv\n",
         "ChkVFO: 0\ndump_caps:\n" + caps + "RPRT 0\nset_powerstat: 1\nRPRT 0\n" +
             "14074000\nUSB\n2700\nVFOA\n14074000\nUSB\n2700\nVFOA\n"},
        // Log4OM's documented reads: both VFOs whole, the S-meter, PTT.
        {"Log4OM", "\\get_vfo_info VFOA\n\\get_vfo_info VFOB\nl STRENGTH\nt\n",
         "14074000\nUSB\n2700\n0\n0\n7100000\nUSB\n2700\n0\n0\n0\n0\n"},
        // Hamlib 4.6 (Debian 13's WSJT-X and JTDX): the lock asked before every mode set, its
        // "RPRT 0" read before the set goes out.
        {"Hamlib 4.6 NET rigctl: mode change", "\\get_lock_mode\nM PKTUSB -1\nm\n",
         "0\nRPRT 0\nRPRT 0\nPKTUSB\n2700\n"},
        // WSJT-X split "Rig" through Hamlib 4.6: TX frequency and mode on VFO B, split on.
        {"Hamlib 4.6 NET rigctl: split Rig", "I 14076000\n\\get_lock_mode\nX PKTUSB -1\nS 1 VFOB\ni\nx\ns\n",
         "RPRT 0\n0\nRPRT 0\nRPRT 0\nRPRT 0\n14076000\nPKTUSB\n2700\n1\nVFOB\n"},
        // The extended forms a script or monitor may ask with.
        {"rigctld's separators", ";\\get_vfo_info VFOA\n|x\n,\\get_lock_mode\n+\\get_rig_info\n",
         "get_vfo_info: VFOA;Freq: 14074000;Mode: USB;Width: 2700;Split: 0;SatMode: 0;RPRT 0\n"
         "get_split_mode:|TX Mode: USB|TX Passband: 2700|RPRT 0\n"
         "get_lock_mode:,Locked: 0,RPRT 0\n"
         "get_rig_info:\nVFO=Main Freq=14074000 Mode=USB Width=2700 RX=1 TX=1\n"
         "VFO=Sub Freq=7100000 Mode=USB Width=2700 RX=0 TX=0\nSplit=0 SatMode=0\nRig=K3\nApp=Hamlib\n"
         "Version=20210506 1.0.0\nCRC=0xb25b4e64\n\nRPRT 0\n"},
    };
    for (const Fixture &f : fixtures) {
        SCOPED_TRACE(f.client);
        {
            ObedientRig rig;
            RigctlSession session(rig);
            const std::string got = session.feed(QByteArray::fromStdString(f.sent), 0).toStdString();
            EXPECT_EQ(got, f.read);
            EXPECT_EQ(got.find("RPRT -"), std::string::npos) << "an error where rigctld answers";
            EXPECT_FALSE(rig.ptt);
        }
        ObedientRig rig;
        RigctlSession session(rig);
        std::string bytewise;
        for (char c : f.sent)
            bytewise += session.feed(QByteArray(1, c), 0).toStdString();
        EXPECT_EQ(bytewise, f.read);
    }
}
