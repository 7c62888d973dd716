/*
 * Tests how the "securelink" setting decides the socket's pre-shared key and whether the link
 * opens at all. Most tests build a ProgramRig from settings pairs, then act through menu clicks or
 * SecureLinkSetting::apply. They check the socket's recorded calls, its key and how often it was
 * given, plus the status line, the stored setting and captured log text. AllLog gathers every Qt
 * log message so a test can prove that derived key bytes never reach the log and that a refusal is
 * said just once. DefaultKeyEnd loads a Program whose link key is the built-in default, so both
 * ends can be shown refusing the authenticated link.
 */
#include "app/program.h"
#include "app/settingrules.h"
#include "crypto/securelink/linkpsk.h"
#include "fakes/programrig.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using fakes::ProgramRig;
using platform::Socket;

namespace {

// Everything logged while it lives.
class AllLog {
public:
    // Clears the shared list first, so all() holds only messages logged after this object was
    // made. It keeps the handler it replaces so the destructor can put it back.
    AllLog()
    {
        // s_lines is static and shared by every AllLog, so this also drops anything an earlier
        // instance gathered.
        s_lines.clear();
        s_previous = qInstallMessageHandler(&handler);
    }
    ~AllLog() { qInstallMessageHandler(s_previous); }
    QString all() const { return s_lines.join(QLatin1Char('\n')); }

private:
    // Static because qInstallMessageHandler takes a plain function pointer, so the lines must live
    // in static storage. The message type and context are ignored, so messages of every level are
    // kept.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &text) { s_lines << text; }
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// Goes through Program::menuItemClicked, the same path a user's click takes, so whatever the
// program does around a menu item runs here too.
void click(ProgramRig &rig, const form::MenuItem &item)
{
    rig.program().menuItemClicked(item);
}

} // namespace

TEST(SecureLinkSetting, StartUpGivesTheSocketTheKeyDerivedFromTheLinkKeyAndNeverShowsIt)
{
    {
        // The plain rig lives in its own block, so it is destroyed before AllLog starts gathering
        // and its start-up messages are not checked.
        ProgramRig plain{{"mode", "1"}, {"netmode", "1"}};
        EXPECT_EQ(plain.settings.GetSetting("settings", "securelink"), QStringLiteral("0"));
        EXPECT_FALSE(plain.form().mnuSecureLink.Checked());
        EXPECT_TRUE(plain.socket.presharedKey.isEmpty());
    }
    // Made before the secure rig so that everything its start-up logs is gathered.
    AllLog log;
    ProgramRig secure{{"mode", "1"}, {"netmode", "1"}, {"autoconnect", "1"}, {"securelink", "1"}};
    // The expected key is worked out here from the rig's link key, separately from the program,
    // and must be 32 bytes.
    const QByteArray expected = securelink::linkPresharedKey(QStringLiteral("rig link key"));
    ASSERT_EQ(expected.size(), 32);
    EXPECT_EQ(secure.socket.presharedKey, expected);
    EXPECT_EQ(secure.socket.presharedKeysGiven, 1) << "given once, before the Listen";
    EXPECT_TRUE(secure.form().mnuSecureLink.Checked());
    EXPECT_EQ(secure.socket.State(), Socket::Listening);
    // The key must not appear in the log in any of three common printed forms: lower-case hex,
    // Base64 or upper-case hex.
    for (const QByteArray &shown : {expected.toHex(), expected.toBase64(), expected.toHex().toUpper()})
        EXPECT_FALSE(log.all().contains(QString::fromLatin1(shown)));
    EXPECT_FALSE(secure.form().status().contains(QString::fromLatin1(expected.toHex())));
}

TEST(SecureLinkSetting, TheMenuSwitchesTheModeAListeningServerListensAgainAConnectionKeepsItsMode)
{
    ProgramRig rig{{"mode", "1"}, {"netmode", "1"}, {"autoconnect", "1"}};
    auto &form = rig.form();
    click(rig, form.mnuSecureLink);
    EXPECT_EQ(rig.settings.GetSetting("settings", "securelink"), QStringLiteral("1"));
    EXPECT_TRUE(form.mnuSecureLink.Checked());
    EXPECT_EQ(rig.socket.presharedKey.size(), 32);
    // Switching the mode on while listening closes the listener and listens again, so the new key
    // governs the next connection.
    EXPECT_EQ(rig.socket.calls, (QStringList{"Close", "Listen 9877"}));
    EXPECT_EQ(form.status(), QStringLiteral("authenticated link on: listening on port 9877"));

    // peerConnects(1) leaves a live, secure connection. Switching off must then clear the key but
    // issue no socket call, so that connection keeps running in its mode.
    rig.socket.peerConnects(1);
    EXPECT_TRUE(rig.socket.Secure());
    rig.socket.calls.clear();
    click(rig, form.mnuSecureLink);
    EXPECT_TRUE(rig.socket.presharedKey.isEmpty());
    EXPECT_TRUE(rig.socket.calls.isEmpty()) << "the connection stays";
    EXPECT_EQ(form.status(), QStringLiteral("authenticated link off: takes effect at the next connection"));
    EXPECT_EQ(rig.settings.GetSetting("settings", "securelink"), QStringLiteral("0"));

    // Other menus leave the key alone.
    const int given = rig.socket.presharedKeysGiven;
    // presharedKeysGiven counts hand-overs, so an unchanged count shows that another menu did not
    // give the key again.
    click(rig, form.mnuNetAutoconnect);
    EXPECT_EQ(rig.socket.presharedKeysGiven, given);
}

TEST(SecureLinkSetting, TheKeyIsDerivedOncePerLinkKeyAndFollowsANewLinkKey)
{
    ProgramRig rig{{"mode", "1"}, {"netmode", "1"}};
    QStringList derivedFrom;
    // The derivation function is injected. It records each link key it is asked for and returns a
    // readable marker instead of real key bytes, so the test can count derivations and see which
    // key reached the socket.
    securelink::SecureLinkSetting setting(rig.form(), rig.program().linkControl(),
                                          [&](const QString &linkKey) {
                                              derivedFrom << linkKey;
                                              return QByteArray("key of ") + linkKey.toLatin1();
                                          });
    rig.form().securelink = true;
    setting.apply();
    rig.form().securelink = false;
    setting.apply();
    // Switching off clears the socket's key.
    EXPECT_TRUE(rig.socket.presharedKey.isEmpty());
    rig.form().securelink = true;
    setting.apply();
    setting.apply();
    // Sequence on, off, on, on still shows one derivation. The key for an unchanged link key is
    // kept across switching off and on, and a repeated apply does not derive again.
    EXPECT_EQ(derivedFrom, QStringList{"rig link key"});
    EXPECT_EQ(rig.socket.presharedKey, QByteArray("key of rig link key"));

    // Two matching answers are queued for the prompts of the change-key menu.
    rig.dialogs.answers.push_back(QStringLiteral("a much longer random link key"));
    rig.dialogs.answers.push_back(QStringLiteral("a much longer random link key"));
    rig.program().optionMenus().mnuChangeKey_Click();
    // After the link key changes, the next apply derives once more from the new link key and hands
    // the result to the socket.
    setting.apply();
    EXPECT_EQ(derivedFrom, (QStringList{"rig link key", "a much longer random link key"}));
    EXPECT_EQ(rig.socket.presharedKey, QByteArray("key of a much longer random link key"));

    // Through the program: the change of key is followed as the menu closes.
    ProgramRig secure{{"mode", "1"}, {"netmode", "1"}, {"autoconnect", "1"}, {"securelink", "1"}};
    secure.dialogs.answers.push_back(QStringLiteral("a much longer random link key"));
    secure.dialogs.answers.push_back(QStringLiteral("a much longer random link key"));
    click(secure, secure.form().mnuChangeKey);
    EXPECT_EQ(secure.socket.presharedKey,
              securelink::linkPresharedKey(QStringLiteral("a much longer random link key")));
    // mid(size - 2) takes the last two recorded calls: after the key change the program closes the
    // listener and listens again, without any explicit apply by the test.
    EXPECT_EQ(secure.socket.calls.mid(secure.socket.calls.size() - 2), (QStringList{"Close", "Listen 9877"}));
}

TEST(SecureLinkSetting, ConfigSetTakesZeroOrOne)
{
    // refusal returns an optional message. An empty result reads as false and means the value is
    // accepted. The second call shows the key name matched regardless of case.
    EXPECT_FALSE(app::refusal(QStringLiteral("settings"), QStringLiteral("securelink"), QStringLiteral("1")));
    EXPECT_FALSE(app::refusal(QStringLiteral("settings"), QStringLiteral("SecureLink"), QStringLiteral("0")));
    EXPECT_EQ(app::refusal(QStringLiteral("settings"), QStringLiteral("securelink"), QStringLiteral("on")),
              QStringLiteral("settings securelink must be 0 (off) or 1 (on), not \"on\""));
}

namespace {

// A program started on fakes with the link key every copy starts with.
struct DefaultKeyEnd {
    // Settings are saved before the Program is made, so load() reads them. No "Password" is saved,
    // so the program starts with the built-in link key. The host is there for the client end's
    // Connect.
    DefaultKeyEnd(bool server, const char *securelink)
    {
        // The first element fixes the type std::pair<const char *, const char *>, and the later
        // braced pairs are converted to it.
        for (const auto &[key, value] : {std::pair{"mode", server ? "1" : "0"},
                                         {"netmode", server ? "1" : "0"},
                                         {"autoconnect", "1"},
                                         {"host", "station.example"},
                                         {"securelink", securelink}})
            rig.settings.SaveSetting("settings", key, value);
        program = std::make_unique<app::Program>(rig.environment());
        program->load();
    }
    QStringList opened() const
    {
        // Only Listen and Connect calls count as opening the link, so Close calls recorded at
        // start-up are ignored.
        return rig.socket.calls.filter(QRegularExpression(QStringLiteral("^(Listen|Connect)")));
    }

    fakes::Rig rig;
    std::unique_ptr<app::Program> program;
};

} // namespace

TEST(SecureLinkSetting, TheAuthenticatedLinkDoesNotRunWithTheBuiltInKeyAndSaysHowToSetOne)
{
    const QString refused =
        QStringLiteral("authenticated link refused: the link key is the built-in default");
    // true tests the listening station, false the connecting operator, and each end gets a fresh
    // DefaultKeyEnd.
    for (const bool server : {true, false}) {
        SCOPED_TRACE(server ? "station listens" : "operator connects");
        {
            // The sealed-text link keeps running with it, with the risk told.
            DefaultKeyEnd plain(server, "0");
            // With the authenticated link off, the default key still lets the link open, and the
            // status only warns of the risk.
            EXPECT_EQ(plain.opened(), QStringList{server ? QStringLiteral("Listen 9877")
                                                         : QStringLiteral("Connect station.example 9877")});
            EXPECT_EQ(plain.program->form().status(),
                      QStringLiteral("RISK: the link key is the built-in default"));
        }
        AllLog log;
        DefaultKeyEnd end(server, "1");
        auto &form = end.program->form();
        // On failure the recorded calls are printed to show what was opened.
        EXPECT_TRUE(end.opened().isEmpty()) << end.rig.socket.calls.join(", ").toStdString();
        EXPECT_TRUE(end.rig.socket.presharedKey.isEmpty());
        EXPECT_EQ(form.status(), refused);
        EXPECT_EQ(form.shpPort1.FillColor(), form::colour::kRed);
        // Said once, with the advice.
        EXPECT_EQ(log.all().count(QLatin1String("ostrel config set-key --generate")), 1)
            << log.all().toStdString();
        EXPECT_TRUE(log.all().contains(refused + QStringLiteral(": ")));
        EXPECT_TRUE(log.all().contains(QLatin1String("Options > Change Encryption Key")));

        // The buttons are held back too, and say why again.
        form.setStatus(QStringLiteral("something else"));
        // A host answer is queued in case the client's Connect button prompts for one, so a prompt
        // alone cannot stop the attempt.
        end.rig.dialogs.answers.push_back(QStringLiteral("station.example"));
        end.program->buttonClicked(server ? form.cmdListen : form.cmdConnect);
        EXPECT_TRUE(end.opened().isEmpty()) << end.rig.socket.calls.join(", ").toStdString();
        EXPECT_EQ(form.status(), refused);

        // A key of the user's own lets the link go ahead in the authenticated mode.
        end.rig.dialogs.answers.clear();
        end.rig.dialogs.answers.push_back(QStringLiteral("a much longer random link key"));
        end.rig.dialogs.answers.push_back(QStringLiteral("a much longer random link key"));
        // Setting the user's own key through the menu opens the link at once, with the key derived
        // from the new link key.
        end.program->menuItemClicked(form.mnuChangeKey);
        EXPECT_EQ(end.opened(), QStringList{server ? QStringLiteral("Listen 9877")
                                                   : QStringLiteral("Connect station.example 9877")});
        EXPECT_EQ(end.rig.socket.presharedKey,
                  securelink::linkPresharedKey(QStringLiteral("a much longer random link key")));
        EXPECT_NE(form.status(), refused);
    }
}

TEST(SecureLinkSetting, AKeyThatCannotBeDerivedKeepsTheLinkOffNeverPlain)
{
    // A plain station listening, then connected; the authenticated link is switched on and
    // its key cannot be made.
    ProgramRig rig{{"mode", "1"}, {"netmode", "1"}, {"autoconnect", "1"}};
    // Captured by reference, so flipping it later changes what the already-built setting gets. An
    // empty QByteArray stands for a key that could not be made.
    bool failing = true;
    securelink::SecureLinkSetting setting(rig.form(), rig.program().linkControl(), [&](const QString &) {
        return failing ? QByteArray() : QByteArray("key of its own");
    });
    // The first apply runs with the mode still off, leaving the plain listener running.
    setting.apply();
    AllLog log;
    const QString cause = QStringLiteral("authenticated link not started: its key could not be derived");

    rig.form().securelink = true;
    setting.apply();
    // Only a Close is recorded: the plain listener stops and nothing listens in plain mode as a
    // fallback.
    EXPECT_EQ(rig.socket.calls, QStringList{"Close"}) << "the plain listener stops";
    EXPECT_EQ(rig.socket.State(), Socket::Closed);
    EXPECT_TRUE(rig.socket.presharedKey.isEmpty());
    EXPECT_EQ(rig.form().status(), cause);
    // The log line carries the cause, then ": " and detail that includes the text "32 MiB".
    EXPECT_TRUE(log.all().contains(cause + QStringLiteral(": ")) &&
                log.all().contains(QLatin1String("32 MiB")))
        << log.all().toStdString();

    // Tried again at the next chance: once it can be made, the station listens in the authenticated link.
    failing = false;
    // The next apply retries the derivation and, now that it succeeds, listens with the derived
    // key.
    setting.apply();
    EXPECT_EQ(rig.socket.calls.last(), QStringLiteral("Listen 9877"));
    EXPECT_EQ(rig.socket.presharedKey, QByteArray("key of its own"));

    // A connection keeps its mode; when it ends while the key cannot be made, the station does
    // not listen again in the plain link.
    rig.socket.peerConnects(1);
    ASSERT_EQ(rig.socket.State(), Socket::Connected);
    rig.dialogs.answers.push_back(QStringLiteral("another long random link key"));
    rig.dialogs.answers.push_back(QStringLiteral("another long random link key"));
    // The link key is changed during the connection, then derivation is made to fail before apply
    // runs.
    rig.program().optionMenus().mnuChangeKey_Click();
    failing = true;
    rig.socket.calls.clear();
    // With a connection up, apply neither closes it nor issues any other call.
    setting.apply();
    EXPECT_EQ(rig.socket.State(), Socket::Connected);
    EXPECT_TRUE(rig.socket.calls.isEmpty());
    // When the peer closes, the station stays closed rather than listening plain, and the status
    // again gives the cause.
    rig.socket.peerCloses();
    EXPECT_FALSE(rig.socket.calls.contains(QStringLiteral("Listen 9877")))
        << rig.socket.calls.join(", ").toStdString();
    EXPECT_EQ(rig.socket.State(), Socket::Closed);
    EXPECT_EQ(rig.form().status(), cause);
}
