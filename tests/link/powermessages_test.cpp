// The messages of radio power and of the PTT's source reach peers that do not know them: an
// existing station acts on a message that contains one of its texts, an existing operator shows
// any other text through its CAT display. None of the new ones may mean anything to either.
#include "link/messages.h"
#include "link/pttlinereport.h"
#include "ptt/pttsource.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace m = link::messages;

TEST(PowerMessages, NoNewMessageHoldsWhatAnExistingPeerActsOn)
{
    QStringList toStation{m::kPowerOn, m::kPowerOff, m::kPowerAsk};
    for (const ptt::SourceRule &rule : ptt::kSourceRules)
        toStation << QString(m::kPttSource) + QLatin1Char(' ') + QLatin1String(rule.name);
    const QStringList toOperator{
        QString(m::kPowerState) + QStringLiteral(" on"), QString(m::kPowerState) + QStringLiteral(" off"),
        QString(m::kPowerState) + QStringLiteral(" unknown"),
        QString(m::kPowerRefused) + QStringLiteral(" radio off refused: the radio is transmitting"),
        QString(m::kPowerRefused) +
            QStringLiteral(" radio off refused: no vfo port to send the off command on")};

    const QLatin1String stationActsOn[] = {m::kPttOn,          m::kPttOff,
                                           m::kMumbleConnect,  m::kMumbleDisconnect,
                                           m::kSonobusConnect, m::kSonobusDisconnect};
    for (const QString &message : toStation + toOperator) {
        SCOPED_TRACE(message.toStdString());
        for (QLatin1String acted : stationActsOn)
            EXPECT_FALSE(message.contains(acted));
        EXPECT_FALSE(message.contains(m::kCatEnd)) << "CAT text goes to the radio";
        EXPECT_NE(message, m::kPttKeepAlive);
        EXPECT_NE(message, m::kDeadManRelease);
    }
    for (const QString &message : toOperator) {
        SCOPED_TRACE(message.toStdString());
        // The CAT display reads these two; the rig control server reads whole answers only.
        EXPECT_FALSE(message.contains(QLatin1String("IF")));
        EXPECT_FALSE(message.contains(QLatin1String("FB")));
        EXPECT_FALSE(link::PttLineReport::read(message).has_value());
    }
}
