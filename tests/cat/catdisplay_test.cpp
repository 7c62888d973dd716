/*
 * Tests the CAT text path of the display in two stages. The first is the assembler, whose parsecat
 * joins serial chunks and releases text only up to the last semicolon. The second is the display
 * update, which reads IF and FB answers into the VFO A and VFO B text fields and the PTT, split
 * and mode lamps. Each test builds a ProgramRig from settings, and most reach the display through
 * rig.program().catDisplay(). Lamp states are set before each update and compared after it, so
 * both lighting and darkening are checked. The helpers turn the form into strings, so one
 * comparison catches any unintended change.
 */
#include "cat/k3answers.h"
#include "fakes/programrig.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using cat::fbAnswer;
using cat::ifAnswer;
using fakes::ProgramRig;
using form::Lamp;
namespace colour = form::colour;

namespace {

// Settings for the rig in most tests; the RTTY test builds its own with the offset keys added.
ProgramRig::Settings kOperator{{"mode", "0"}, {"netmode", "0"}};

// Everything the display may touch, in one readable line.
std::string shown(form::frmQuenlar &form)
{
    // Starts with both frequency fields and the status text, then the loop adds every lamp the
    // form lists, so a change to any field an update touches makes this string differ.
    QString s =
        QStringLiteral("A=%1 B=%2 status=%3").arg(form.txtVFOA.text(), form.txtVFOB.text(), form.status());
    for (const Lamp *lamp : form.lamps())
        s += QStringLiteral(" %1=%2/%3").arg(lamp->name()).arg(lamp->FillColor()).arg(lamp->FillStyle());
    return s.toStdString();
}

// The six mode lamps as "name=colour/style".
std::string modeLamps(form::frmQuenlar &form)
{
    QString s;
    // The lamps in the order of mode digits 1 to 6, as the mode-digit test checks them.
    for (const Lamp *lamp :
         {&form.shpLSB, &form.shpUSB, &form.shpCW, &form.shpFM, &form.shpAM, &form.shpData})
        s += QStringLiteral(" %1=%2/%3").arg(lamp->name()).arg(lamp->FillColor()).arg(lamp->FillStyle());
    return s.toStdString();
}

// The six mode lamps lit yellow, so that both lighting and darkening show.
void lightModeLamps(form::frmQuenlar &form)
{
    for (Lamp *lamp : {&form.shpLSB, &form.shpUSB, &form.shpCW, &form.shpFM, &form.shpAM, &form.shpData}) {
        // Yellow is neither the green nor the red a mode digit gives, so a lamp lit by the update
        // can be told apart from one left as set here.
        lamp->setFillColor(colour::kYellow);
        lamp->setFillStyle(Lamp::kSolid);
    }
}

} // namespace

TEST(CatAssembler, ChunksComeOutUpToTheLastSemicolonAndTheRestWaits)
{
    ProgramRig rig(kOperator);
    // One whole IF answer followed by one whole FB answer, to check that a chunk holding several
    // complete answers comes out in one piece.
    const QString both = ifAnswer("00014025000") + fbAnswer("00014025000");
    // Each case feeds its chunks in order, and results holds what parsecat returns for each, with
    // "incomplete" when no semicolon has been seen yet and the text is held.
    struct Case {
        QStringList chunks;
        QStringList results;
        QString held; // what the next ";" brings out
    } cases[] = {
        {{"FB0001402", "5000;"}, {"incomplete", "FB00014025000;"}, ""},
        {{"A;FB0000", "7100000;"}, {"A;", "FB00007100000;"}, ""},
        {{both}, {both}, ""},
        {{"IF;FB", ";"}, {"IF;", "FB;"}, ""},
        {{"IF;FB;"}, {"IF;FB;"}, ""},
        // The rest of a chunk is kept for the next, whether that one ends in ";" or not.
        {{"FB0001402", "5000;FB00007", "100000;"}, {"incomplete", "FB00014025000;", "FB00007100000;"}, ""},
        {{"FB00014025000;FB0", "0007100000;IF"}, {"FB00014025000;", "FB00007100000;"}, "IF"},
        {{"?;", ""}, {"?;", "incomplete"}, ""},
        {{";"}, {";"}, ""},
    };
    // A new assembler for each case, so nothing held carries over from one case into the next.
    for (const auto &c : cases) {
        cat::CatDisplay assembler(rig.form());
        QStringList results;
        for (const QString &chunk : c.chunks)
            results << assembler.parsecat(chunk);
        const std::string label = c.chunks.join('|').toStdString();
        EXPECT_EQ(results, c.results) << label;
        // A lone semicolon flushes whatever is held, so the result shows the remainder: "IF;" for
        // the case ending in an open "IF", and just ";" for the others.
        EXPECT_EQ(assembler.parsecat(QStringLiteral(";")), c.held + QLatin1Char(';')) << label;
    }
}

TEST(CatAssembler, NothingHeldIsLostHoweverTheStreamIsCut)
{
    ProgramRig rig(kOperator);
    // A fixed seed makes the stream and the cuts the same on every run. The generator is not reset
    // between rounds, so each round cuts the stream at different places.
    QRandomGenerator rng(11);
    QString stream;
    for (int i = 0; i < 60; ++i) {
        // A frequency from 1800000 Hz up to, but not including, 54000000 Hz, padded with zeros to
        // the eleven digits the answer builders take.
        const QByteArray hz = QByteArray::number(rng.bounded(1800000, 54000000)).rightJustified(11, '0');
        // Every seventh answer, starting at i = 3, is the "?;" reply; the rest are IF answers for
        // even i and FB answers for odd i.
        stream += i % 7 == 3 ? QStringLiteral("?;")
                  : i % 2    ? fbAnswer(hz.constData())
                             : ifAnswer(hz.constData());
    }
    stream += QStringLiteral("IF000140"); // an answer still open at the end
    // Everything the assembler may release: the stream up to and including its last semicolon,
    // which leaves out the open tail.
    const QString complete = stream.left(stream.lastIndexOf(QLatin1Char(';')) + 1);

    for (int round = 0; round < 20; ++round) {
        cat::CatDisplay assembler(rig.form());
        QString joined;
        for (int at = 0; at < stream.size();) {
            // Chunks of 1 to 59 characters, clipped so the last one ends exactly at the end of the
            // stream.
            const int length = std::min<int>(rng.bounded(1, 60), stream.size() - at);
            const QString result = assembler.parsecat(stream.mid(at, length));
            at += length;
            if (result == QLatin1String("incomplete"))
                continue;
            EXPECT_TRUE(result.endsWith(QLatin1Char(';'))) << result.toStdString();
            joined += result;
        }
        // Joining every released result must rebuild the complete part exactly, with no text
        // dropped, doubled or reordered across the cuts.
        ASSERT_EQ(joined.toStdString(), complete.toStdString()) << "round " << round;
        // The open tail is still held after the last chunk, and it comes out once a semicolon
        // arrives.
        EXPECT_EQ(assembler.parsecat(QStringLiteral(";")), QStringLiteral("IF000140;"));
    }
}

TEST(CatAssembler, TextWithoutASemicolonIsHeldOnlyUpToItsBound)
{
    ProgramRig rig(kOperator);
    cat::CatDisplay assembler(rig.form());
    QString newest;
    for (int i = 0; i < 500; ++i) {
        // Each chunk is "noise<i>-" repeated twenty times, so it differs from the one before and
        // holds no semicolon; without a bound the held text would only grow.
        newest = QStringLiteral("noise%1-").arg(i).repeated(20);
        EXPECT_EQ(assembler.parsecat(newest), QStringLiteral("incomplete"));
    }
    const QString held = assembler.parsecat(QStringLiteral(";"));
    // The flushed text is at most the bound plus the closing semicolon.
    EXPECT_LE(held.size(), cat::CatDisplay::kMaxHeld + 1);
    EXPECT_TRUE(held.endsWith(newest + QLatin1Char(';'))); // the newest text is what is kept
    // After the flush nothing is held, so a whole FB answer passes through alone.
    EXPECT_EQ(assembler.parsecat(fbAnswer("00014025000")), fbAnswer("00014025000"));
    // Dropping old held text raises no message dialog.
    EXPECT_TRUE(rig.dialogs.messages.empty());
}

TEST(CatDisplay, TheIfExampleLightsTransmitSplitAndCwRedAndDarkensTheOtherModes)
{
    ProgramRig rig(kOperator);
    auto &form = rig.form();
    lightModeLamps(form);
    // Column 29 is set to transmit on, column 30 to mode digit 7 and column 33 to split on; the
    // assertion pins the whole answer at 38 characters.
    const QString answer = ifAnswer("00014025000", {{29, '1'}, {30, '7'}, {33, '1'}});
    ASSERT_EQ(answer.size(), 38);

    rig.program().catDisplay().update(answer);

    // The eleven-digit Hz field is shown as kHz with two decimals: 14025000 Hz gives 014025.00.
    EXPECT_EQ(form.txtVFOA.text(), QStringLiteral("014025.00"));
    for (const Lamp *lamp : {&form.shpPTT, &form.shpSplit, &form.shpCW}) {
        EXPECT_EQ(lamp->FillColor(), colour::kRed) << lamp->name().toStdString();
        EXPECT_TRUE(lamp->lit()) << lamp->name().toStdString();
    }
    // Darkening changes only the fill style, to transparent; the yellow set earlier stays as the
    // colour.
    for (const Lamp *lamp : {&form.shpLSB, &form.shpUSB, &form.shpFM, &form.shpAM, &form.shpData}) {
        EXPECT_EQ(lamp->FillStyle(), Lamp::kTransparent) << lamp->name().toStdString();
        EXPECT_EQ(lamp->FillColor(), colour::kYellow) << lamp->name().toStdString(); // colour kept
    }

    // Back to receive with split off: both flags darken.
    rig.program().catDisplay().update(ifAnswer("00014025000", {{29, '0'}, {30, '7'}, {33, '0'}}));
    // CW stays lit because mode digit 7 is sent again; only the transmit and split columns went to
    // 0.
    EXPECT_FALSE(form.shpPTT.lit());
    EXPECT_FALSE(form.shpSplit.lit());
    EXPECT_TRUE(form.shpCW.lit());
}

TEST(CatDisplay, EachModeDigitLightsItsLampAloneAndZeroOrEightLeaveThemAll)
{
    ProgramRig rig(kOperator);
    auto &form = rig.form();
    // Digits 1 to 6 light their lamp green, 7 lights CW red and 9 lights Data red; 8 and 0 leave
    // all six lamps as they were.
    struct Case {
        char digit;
        Lamp *lamp; // nullptr: the lamps stay as they were
        uint32_t colour;
    } cases[] = {
        {'1', &form.shpLSB, colour::kGreen},
        {'2', &form.shpUSB, colour::kGreen},
        {'3', &form.shpCW, colour::kGreen},
        {'4', &form.shpFM, colour::kGreen},
        {'5', &form.shpAM, colour::kGreen},
        {'6', &form.shpData, colour::kGreen},
        {'7', &form.shpCW, colour::kRed},
        {'9', &form.shpData, colour::kRed},
        {'8', nullptr, 0},
        {'0', nullptr, 0},
    };
    for (const auto &c : cases) {
        // Every case starts with all six lamps lit yellow, so both the one lamp the digit lights
        // and the five it darkens are visible.
        lightModeLamps(form);
        const std::string before = modeLamps(form);
        rig.program().catDisplay().update(ifAnswer("00007040000", {{30, c.digit}}));
        if (!c.lamp) {
            EXPECT_EQ(modeLamps(form), before) << "digit " << c.digit;
            continue;
        }
        for (Lamp *lamp :
             {&form.shpLSB, &form.shpUSB, &form.shpCW, &form.shpFM, &form.shpAM, &form.shpData}) {
            if (lamp == c.lamp) {
                EXPECT_TRUE(lamp->lit()) << "digit " << c.digit;
                EXPECT_EQ(lamp->FillColor(), c.colour) << "digit " << c.digit;
            } else {
                // Every other mode lamp must be dark, not only the lamp the previous case lit.
                EXPECT_FALSE(lamp->lit()) << "digit " << c.digit << " " << lamp->name().toStdString();
            }
        }
    }
}

TEST(CatDisplay, TheRttyOffsetChangesOnlyTheShownFrequency)
{
    // The offset value is -2.1, and the rttyoffset flag on the form turns it on or off for each
    // case.
    ProgramRig rig{{"mode", "0"}, {"netmode", "0"}, {"rttyoffset", "1"}, {"rttyoffsetvalue", "-2.1"}};
    struct Case {
        bool offsetOn;
        const char *hz;
        const char *shown;
    } cases[] = {
        {true, "00003573500", "003571.40"}, // as read at start-up
        {true, "00014025000", "014022.90"},
        {false, "00003573500", "003573.50"},
        {false, "00014025000", "014025.00"},
    };
    // Each case sends both an IF and an FB answer, so the offset is checked on VFO A and VFO B
    // alike. With it on, 3573500 Hz shows as 3573.50 - 2.1 = 003571.40 kHz.
    for (const auto &c : cases) {
        // A change to the flag on the form takes effect at the next update, without building a new
        // rig.
        rig.form().rttyoffset = c.offsetOn;
        rig.program().catDisplay().update(ifAnswer(c.hz));
        rig.program().catDisplay().update(fbAnswer(c.hz));
        EXPECT_EQ(rig.form().txtVFOA.text(), QLatin1String(c.shown)) << c.offsetOn << " " << c.hz;
        EXPECT_EQ(rig.form().txtVFOB.text(), QLatin1String(c.shown)) << c.offsetOn << " " << c.hz;
    }
}

TEST(CatDisplay, AnFbAnswerAloneChangesVfoBAndNothingElse)
{
    ProgramRig rig(kOperator);
    auto &form = rig.form();
    lightModeLamps(form);
    form.txtVFOA.setText(QStringLiteral("007040.00"));
    form.txtVFOB.setText(QStringLiteral("014025.00"));
    // The expected string is the whole form before the update with only VFO B's text swapped. find
    // hits VFO B's text because VFO A shows a different frequency.
    std::string expected = shown(form);
    expected.replace(expected.find("014025.00"), 9, "007100.00");

    rig.program().catDisplay().update(fbAnswer("00007100000"));

    EXPECT_EQ(shown(form), expected);
}

TEST(CatDisplay, ShortOrOddTextsLeaveTheLampsAndFailNothing)
{
    ProgramRig rig(kOperator);
    auto &form = rig.form();
    // A whole IF answer with transmit on, mode digit 2 (USB) and split on; it is cut short further
    // down.
    const QString full = ifAnswer("00014025000", {{29, '1'}, {30, '2'}, {33, '1'}});
    // Empty text, a "?;" reply, bare commands, cut answers, and columns holding characters the
    // display does not act on; transmit 2, mode '-' and split 9 must also leave the lamps alone.
    const QString odd[] = {
        QString(),
        QStringLiteral("?;"),
        QStringLiteral("IF"),
        QStringLiteral("IF;"),
        QStringLiteral("IF0001402"),
        full.left(28), // ends before the transmit flag
        ifAnswer("00014025000", {{29, ' '}, {30, ';'}, {33, 'x'}}),
        ifAnswer("00014025000", {{29, '2'}, {30, '-'}, {33, '9'}}),
        QStringLiteral("FB"),
        QStringLiteral("FB1;"),
        QStringLiteral("if00014025000     -000000 0111000001 ;"), // the search is case-sensitive
    };
    for (const QString &text : odd) {
        // PTT starts lit and split starts dark, both yellow, so any change to either flag shows in
        // the comparison.
        form.shpPTT.setFillColor(colour::kYellow);
        form.shpPTT.setFillStyle(Lamp::kSolid);
        form.shpSplit.setFillColor(colour::kYellow);
        form.shpSplit.setFillStyle(Lamp::kTransparent);
        lightModeLamps(form);
        // The frequency fields are cleared both before and after the update, so only the lamps and
        // the status are compared.
        form.txtVFOA.setText(QString());
        form.txtVFOB.setText(QString());
        const std::string before = shown(form);

        rig.program().catDisplay().update(text);

        form.txtVFOA.setText(QString()); // short parts of a frequency are allowed
        form.txtVFOB.setText(QString());
        EXPECT_EQ(shown(form), before) << text.toStdString();
    }

    // Ending before the split flag: transmit and mode are shown, split is left.
    rig.program().catDisplay().update(full.left(32));
    // full.left(32) still holds the transmit and mode columns but not column 33. So PTT turns red
    // and USB green, while split keeps its dark yellow state.
    EXPECT_EQ(form.shpPTT.FillColor(), colour::kRed);
    EXPECT_TRUE(form.shpUSB.lit());
    EXPECT_EQ(form.shpUSB.FillColor(), colour::kGreen);
    EXPECT_FALSE(form.shpSplit.lit());
    EXPECT_EQ(form.shpSplit.FillColor(), colour::kYellow);
    // None of these texts raised a message dialog.
    EXPECT_TRUE(rig.dialogs.messages.empty());
}

TEST(CatDisplay, OnlyTheDigitsZeroToNineCountInTheFlagAndModeColumns)
{
    // The port's bytes are Latin-1: noise such as "\xb9" (superscript one) is not a transmit flag.
    ProgramRig rig(kOperator);
    auto &form = rig.form();
    lightModeLamps(form);
    const std::string before = shown(form);
    // Each of the three columns gets a Latin-1 byte outside 0 to 9.
    rig.program().catDisplay().update(ifAnswer("00014025000", {{29, '\xb9'}, {30, '\xb2'}, {33, '\xb9'}}));
    // The frequency field of this answer is well formed, so VFO A's text is cleared before
    // comparing; the lamps, VFO B and the status must match the state taken before.
    form.txtVFOA.setText(QString());
    EXPECT_EQ(shown(form), before);
}
