/*
 * Tests the VFO relay between a serial port and the network link by driving a ProgramRig fake
 * through its vfo port, socket, form and dialogs. On the operator side, text written into the port
 * is gathered until it holds a semicolon and is then sent over the link. Answers coming back from
 * the link are shown on the form but never written to the port. On the station side, each complete
 * radio answer is sent and shown, or dropped with a status when no peer is connected. The VFO menu
 * item flips the lamp, menu check, stored setting and port, and later clicks depend on earlier
 * ones in the same rig.
 */
#include "cat/k3answers.h"
#include "fakes/programrig.h"

#include <gtest/gtest.h>

using cat::fbAnswer;
using cat::ifAnswer;
using fakes::ProgramRig;
using form::Lamp;
using platform::Dialogs;
namespace colour = form::colour;

namespace {

// Both setting sets enable the VFO on port 2, and the tests below expect that port to be open as
// soon as the rig is built.
ProgramRig::Settings kOperator{{"mode", "0"}, {"netmode", "0"}, {"VFOEnabled", "1"}, {"vfoport", "2"}};
ProgramRig::Settings kStation{{"mode", "1"}, {"netmode", "1"}, {"VFOEnabled", "1"}, {"vfoport", "2"}};

// What went over the link without the heartbeats.
QStringList catSent(const ProgramRig &rig, const QString &heartbeat)
{
    // Takes every message the rig sent, opened, then drops every copy of the heartbeat and the
    // power query, so tests compare only VFO traffic.
    QStringList out = rig.sentOpened();
    out.removeAll(heartbeat);
    out.removeAll(QStringLiteral("PWRASK")); // the operator's question on the radio's power
    return out;
}

// An operator whose link is up, its VFO port open.
struct Operator : ProgramRig {
    // Connecting in the constructor gives each test built on Operator a live link from the start;
    // the power question the connect sends is filtered out by linkSent.
    Operator() : ProgramRig(kOperator) { socket.connected(); }
    QStringList linkSent() const { return catSent(*this, QStringLiteral("<:HB:>")); }
};

// A station serving one operator, its VFO port open.
struct Station : ProgramRig {
    // Passing false leaves the station with no peer, so the dropped-answer path can be tested and
    // a peer attached later.
    explicit Station(bool connect = true) : ProgramRig(kStation)
    {
        if (connect)
            socket.peerConnects(1);
    }
    QStringList linkSent() const { return catSent(*this, QStringLiteral("<:HB:>")); }
};

} // namespace

// Each case feeds its chunks into the port one receive at a time. For example, "FA000140" alone
// holds no semicolon and nothing goes out; "74000;" then completes it and "FA00014074000;" is sent
// as one message.
TEST(VfoRelay, TheOperatorSendsWhatTheLoggerWroteOnceItHoldsASemicolon)
{
    struct Case {
        QStringList chunks;
        QStringList messages;
    } cases[] = {
        {{"FA000140", "74000;"}, {"FA00014074000;"}},
        {{"IF;FB", ";"}, {"IF;FB", ";"}}, // sent whole, the text behind the ";" too
        {{"IF;FB;"}, {"IF;FB;"}},
        {{"FA000140", "", "74000;FB", "00007100000;"}, {"FA00014074000;FB", "00007100000;"}},
    };
    Operator op;
    for (const auto &c : cases) {
        // One rig serves every case, so its buffer carries over; each case ends in a semicolon, so
        // nothing is left held for the next.
        op.socket.sent.clear();
        for (const QString &chunk : c.chunks)
            op.vfo.receive(chunk);
        EXPECT_EQ(op.linkSent(), c.messages) << c.chunks.join('|').toStdString();
        EXPECT_TRUE(op.dialogs.messages.empty());
    }
}

TEST(VfoRelay, TheOperatorWithoutALinkLeavesTheTextInThePortUntilTheLinkIsUp)
{
    // Built without connected(), so the link is down and each receive fails with a notice instead
    // of sending.
    ProgramRig op(kOperator);
    op.vfo.receive(QStringLiteral("FA00014074000;"));
    op.vfo.receive(QStringLiteral("FB00007100000;"));

    ASSERT_EQ(op.dialogs.messages.size(), 2u); // one notice per event
    for (const auto &m : op.dialogs.messages) {
        EXPECT_EQ(m.text, QStringLiteral("Can't send because a client is not connected yet."));
        EXPECT_EQ(m.title, QStringLiteral("Ostrel"));
        EXPECT_EQ(m.icon, Dialogs::Icon::Information);
    }
    EXPECT_EQ(op.form().status(), QStringLiteral("com send failed, client not connected"));
    EXPECT_TRUE(op.socket.sent.isEmpty());

    // After the connect, the next receive sends everything held since the failed attempts plus the
    // new text as a single message, after the connection's power question.
    op.socket.connected();
    op.vfo.receive(QStringLiteral("IF;"));
    EXPECT_EQ(op.sentOpened(), (QStringList{"PWRASK", "FA00014074000;FB00007100000;IF;"}));
    // Routine: the connection's word stays in view.
    EXPECT_NE(op.form().status(), QStringLiteral("vfo data sent to winsock"));
}

TEST(VfoRelay, TheOperatorHoldsTextWithoutASemicolonOnlyUpToItsBound)
{
    Operator op;
    const QString noise(1000, QLatin1Char('x'));
    for (int i = 0; i < 200; ++i)
        op.vfo.receive(noise);
    op.vfo.receive(QStringLiteral("FA00014074000;"));
    const QStringList sent = op.linkSent();
    ASSERT_EQ(sent.size(), 1);
    // Of the 200000 'x' characters only a bounded tail survives: at most kMaxBuffered, plus one
    // 1000-character chunk, plus the 14 characters of "FA00014074000;".
    EXPECT_LE(sent.first().size(), cat::VfoRelay::kMaxBuffered + noise.size() + 14);
    EXPECT_TRUE(sent.first().endsWith(QStringLiteral("FA00014074000;")));
}

TEST(VfoRelay, TheOperatorShowsTheStationsAnswersWithoutWritingThemToItsPort)
{
    Operator op;
    ASSERT_TRUE(op.vfo.PortOpen());
    // The 11-digit frequencies are shown as six digits, a point and two decimals, so 00014025000
    // appears as 014025.00. The IF answer, with its character at index 30 set to '3', lights the
    // CW lamp.
    op.peerSendsSealed({ifAnswer("00014025000", {{30, '3'}}) + fbAnswer("00007100000")});
    EXPECT_EQ(op.form().txtVFOA.text(), QStringLiteral("014025.00"));
    EXPECT_EQ(op.form().txtVFOB.text(), QStringLiteral("007100.00"));
    EXPECT_TRUE(op.form().shpCW.lit());
    EXPECT_TRUE(op.vfo.written.isEmpty());
}

// Unlike the operator, the station sends each assembled answer separately. In the third case the
// IF answer is split after 20 characters and is followed by part of an FB answer, yet the link
// carries the whole IF and then the whole FB.
TEST(VfoRelay, TheStationSendsEachAssembledAnswerAndShowsIt)
{
    const QString ifUsb = ifAnswer("00014025000", {{30, '2'}});
    struct Case {
        QStringList chunks;
        QStringList messages;
        const char *vfoA;
        const char *vfoB;
    } cases[] = {
        {{"FB0001402", "5000;"}, {"FB00014025000;"}, "", "014025.00"},
        {{ifUsb + fbAnswer("00007100000")}, {ifUsb + fbAnswer("00007100000")}, "014025.00", "007100.00"},
        {{ifUsb.left(20), ifUsb.mid(20) + QStringLiteral("FB000071"), QStringLiteral("00000;")},
         {ifUsb, QStringLiteral("FB00007100000;")},
         "014025.00",
         "007100.00"},
        {{"?;"}, {"?;"}, "", ""},
    };
    Station st;
    for (const auto &c : cases) {
        st.socket.sent.clear();
        // The fields are blanked so each case's expected display is its own; an empty expectation
        // means the case shows nothing, as with "?;".
        st.form().txtVFOA.setText(QString());
        st.form().txtVFOB.setText(QString());
        for (const QString &chunk : c.chunks)
            st.vfo.receive(chunk);
        EXPECT_EQ(st.linkSent(), c.messages) << c.chunks.join('|').toStdString();
        EXPECT_EQ(st.form().txtVFOA.text(), QLatin1String(c.vfoA)) << c.chunks.join('|').toStdString();
        EXPECT_EQ(st.form().txtVFOB.text(), QLatin1String(c.vfoB)) << c.chunks.join('|').toStdString();
        EXPECT_TRUE(st.vfo.written.isEmpty()); // answers never go back into the radio
    }
}

TEST(VfoRelay, TheStationRelaysTheRadiosTextUnchangedWhateverTheOffset)
{
    ProgramRig st{{"mode", "1"},    {"netmode", "1"},    {"VFOEnabled", "1"},
                  {"vfoport", "2"}, {"rttyoffset", "1"}, {"rttyoffsetvalue", "-2.1"}};
    st.socket.peerConnects(1);
    st.vfo.receive(fbAnswer("00014025000"));
    EXPECT_EQ(st.sentOpened(), QStringList{"FB00014025000;"});
    // The offset changes only the display: the link carries the radio's FB text unchanged, while
    // 14025.00 minus 2.1 is shown as 014022.90.
    EXPECT_EQ(st.form().txtVFOB.text(), QStringLiteral("014022.90"));
}

TEST(VfoRelay, TheStationWithoutALinkDropsTheAnswersAndShowsNothing)
{
    Station st(false);
    // The lamp colours and styles are recorded first so the test can prove the unsent IF answer
    // changed neither lamp.
    const uint32_t pttColour = st.form().shpPTT.FillColor(), cwColour = st.form().shpCW.FillColor();
    const int pttStyle = st.form().shpPTT.FillStyle(), cwStyle = st.form().shpCW.FillStyle();
    st.vfo.receive(ifAnswer("00014025000", {{29, '1'}, {30, '3'}}));
    st.vfo.receive(fbAnswer("00014025000"));
    // Unlike the operator, the station shows no dialog and holds nothing back; the answers are
    // simply dropped.
    EXPECT_TRUE(st.socket.sent.isEmpty());
    EXPECT_EQ(st.form().status(), QStringLiteral("com send failed, client not connected"));
    EXPECT_TRUE(st.form().txtVFOA.text().isEmpty());
    EXPECT_TRUE(st.form().txtVFOB.text().isEmpty());
    EXPECT_EQ(st.form().shpPTT.FillColor(), pttColour);
    EXPECT_EQ(st.form().shpPTT.FillStyle(), pttStyle);
    EXPECT_EQ(st.form().shpCW.FillColor(), cwColour);
    EXPECT_EQ(st.form().shpCW.FillStyle(), cwStyle);
    EXPECT_TRUE(st.dialogs.messages.empty());

    // Only what the radio says after the link is up goes out.
    st.socket.peerConnects(1);
    st.vfo.receive(fbAnswer("00007100000"));
    EXPECT_EQ(st.sentOpened(), QStringList{"FB00007100000;"});
}

TEST(VfoRelay, AStationWithVfoDisabledKeepsTheRadioFromTheLinkButStillAnswers)
{
    Station st;
    // The station starts enabled, so this click turns the VFO off.
    st.program().menuItemClicked(st.form().mnuVFOEnabled);
    ASSERT_FALSE(st.form().VFOEnabled);
    ASSERT_TRUE(st.vfo.PortOpen()); // turning it off closes nothing

    // With the VFO off, commands from the operator are not written to the radio, but the radio's
    // own answers are still relayed.
    st.peerSendsSealed({"IF;FB;"});
    EXPECT_TRUE(st.vfo.written.isEmpty());

    st.vfo.receive(fbAnswer("00014025000"));
    EXPECT_EQ(st.sentOpened(), QStringList{"FB00014025000;"});

    // The second click turns the VFO back on, and link commands reach the radio again.
    st.program().menuItemClicked(st.form().mnuVFOEnabled);
    st.peerSendsSealed({"IF;FB;"});
    EXPECT_EQ(st.vfo.written, QStringLiteral("IF;FB;"));
}

TEST(VfoRelay, TheVfoOptionTogglesLampMenuAndSettingAndOpensTheChosenPort)
{
    ProgramRig rig(kStation);
    auto &form = rig.form();
    // The rig starts enabled, so the first click disables it and the second re-enables it.
    rig.program().menuItemClicked(form.mnuVFOEnabled);
    EXPECT_FALSE(form.VFOEnabled);
    EXPECT_EQ(form.GetSetting(QStringLiteral("VFOEnabled")), QStringLiteral("0"));
    EXPECT_FALSE(form.mnuVFOEnabled.Checked());
    EXPECT_EQ(form.shpVFOEnabled.FillColor(), colour::kRed);
    EXPECT_EQ(form.shpVFOEnabled.FillStyle(), Lamp::kTransparent);
    EXPECT_EQ(form.status(), QStringLiteral("remote VFO disabled"));

    // Closing the port first makes the second click responsible for reopening it on the stored
    // port 2.
    rig.vfo.setPortOpen(false);
    rig.program().menuItemClicked(form.mnuVFOEnabled);
    EXPECT_TRUE(form.VFOEnabled);
    EXPECT_EQ(form.GetSetting(QStringLiteral("VFOEnabled")), QStringLiteral("1"));
    EXPECT_TRUE(form.mnuVFOEnabled.Checked());
    EXPECT_EQ(form.shpVFOEnabled.FillColor(), colour::kGreen);
    EXPECT_EQ(form.shpVFOEnabled.FillStyle(), Lamp::kSolid);
    EXPECT_EQ(form.status(), QStringLiteral("remote VFO enabled"));
    EXPECT_TRUE(rig.vfo.PortOpen());
    EXPECT_EQ(rig.vfo.CommPort(), 2);
    EXPECT_TRUE(rig.dialogs.messages.empty());
}

// In every case the VFO still turns on with the lamp lit. Only an unset or empty port number asks
// the user for a port, and only "3" opens one.
TEST(VfoRelay, TurningTheVfoOnWithoutAUsablePortNumber)
{
    struct Case {
        const char *vfoport; // nullptr: never chosen
        bool asksForAPort;
        int16_t opened; // 0: no port opened
    } cases[] = {
        // The first case runs before any port number is stored.
        {nullptr, true, 0}, {"", true, 0},     {"3", false, 3},
        {"17", false, 0},   {"2.5", false, 0}, {"abc", false, 0},
    };
    ProgramRig rig{{"mode", "1"}, {"netmode", "1"}, {"VFOEnabled", "0"}};
    for (const auto &c : cases) {
        // A case that left the VFO enabled is turned off first, so each case's click turns it on.
        if (rig.form().VFOEnabled)
            rig.program().menuItemClicked(rig.form().mnuVFOEnabled);
        // Closing the port and clearing the dialogs makes PortOpen and the messages reflect only
        // this case's click.
        rig.vfo.setPortOpen(false);
        rig.dialogs.messages.clear();
        if (c.vfoport)
            rig.form().SaveSetting(QStringLiteral("vfoport"), QLatin1String(c.vfoport));
        rig.program().menuItemClicked(rig.form().mnuVFOEnabled);
        const char *label = c.vfoport ? c.vfoport : "(none)";
        EXPECT_EQ(rig.form().status(), QStringLiteral("remote VFO enabled")) << label;
        EXPECT_TRUE(rig.form().shpVFOEnabled.lit()) << label;
        if (c.asksForAPort) {
            ASSERT_EQ(rig.dialogs.messages.size(), 1u) << label;
            EXPECT_EQ(rig.dialogs.messages[0].text,
                      QStringLiteral("Please select a VFO Com port for VSPE to N1MM virtual pair first."));
            EXPECT_EQ(rig.dialogs.messages[0].title, QStringLiteral("VFO Com Port error"));
        } else {
            EXPECT_TRUE(rig.dialogs.messages.empty()) << label;
        }
        EXPECT_EQ(rig.vfo.PortOpen(), c.opened != 0) << label;
        if (c.opened) {
            EXPECT_EQ(rig.vfo.CommPort(), c.opened) << label;
        }
    }
}
