/*
 * Checks the status-line warning for the built-in link key at both the client and the server end.
 * It is the last text after loading, and it follows each connection's own status. It stops once
 * the user has a key of their own, set either through the change-key menu or as a sealed Password
 * already in the settings.
 */
#include "app/program.h"
#include "crypto/cipher.h"
#include "fakes/fakes.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kRisk = QStringLiteral("RISK: the link key is the built-in default");

// Every status-line text, in order, from the moment the program exists.
struct Watched {
    // Writes mode and netmode before the program is built, so the role and the network side both
    // follow the server flag. The subscription is taken before load() so that the texts shown
    // while loading are caught too.
    explicit Watched(fakes::Rig &rig, bool server) : rig(rig)
    {
        rig.settings.SaveSetting("settings", "mode", server ? "1" : "0");
        rig.settings.SaveSetting("settings", "netmode", server ? "1" : "0");
        program = std::make_unique<app::Program>(rig.environment());
        watch = program->form().lblStatus.subscribe([this] { statuses << program->form().status(); });
        program->load();
    }
    void connect(int requestID = 1)
    {
        // Empties the log first so it holds only this connection's texts; the size check of 2 in
        // the test rests on that.
        statuses.clear();
        if (program->form().isServer())
            rig.socket.peerConnects(requestID);
        else
            rig.socket.connected();
    }

    fakes::Rig &rig;
    std::unique_ptr<app::Program> program;
    QStringList statuses;
    form::Subscription watch;
};

} // namespace

TEST(KeyRisk, TheDefaultKeyIsARiskAtEveryStartAndConnectionUntilChanged)
{
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "server" : "client");
        fakes::Rig rig;
        Watched end(rig, server);
        EXPECT_EQ(end.statuses.back(), kRisk);

        // Each connection says it after its own status, which stays in the log before it.
        for (int n = 1; n <= 2; ++n) {
            end.connect(n);
            ASSERT_EQ(end.statuses.size(), 2) << end.statuses.join(" | ").toStdString();
            EXPECT_EQ(end.statuses[0], server ? QStringLiteral("client %1 connected").arg(n)
                                              : QStringLiteral("Network connected"));
            EXPECT_EQ(end.statuses[1], kRisk);
            rig.socket.peerCloses();
        }

        // The new key is asked for twice and taken only when both answers match, so the same
        // phrase is queued two times.
        rig.dialogs.answers.push_back(QStringLiteral("73 de shack"));
        rig.dialogs.answers.push_back(QStringLiteral("73 de shack"));
        end.program->menuItemClicked(end.program->form().mnuChangeKey);
        EXPECT_EQ(end.statuses.back(), QStringLiteral("new link key set")) << "the risk shown no longer";
        end.connect(3);
        EXPECT_FALSE(end.statuses.contains(kRisk)) << end.statuses.join(" | ").toStdString();
    }
}

TEST(KeyRisk, AnOwnKeyIsNoRisk)
{
    fakes::Rig rig;
    rig.settings.SaveSetting("settings", "Password",
                             crypto::SealText(QStringLiteral("73 de shack"), rig.storeKey));
    Watched end(rig, false);
    EXPECT_FALSE(end.statuses.contains(kRisk));
    end.connect();
    EXPECT_EQ(end.statuses, QStringList{"Network connected"});
}
