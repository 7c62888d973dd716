/*
 * Handles the option menus of the main form. Each handler runs its body inside m_form.trap under a
 * label, sets the form's fields and check marks, and saves the setting at once with SaveSetting.
 * Items that ask for a value go through askValue: it prompts, checks the answer against the
 * setting key's low..high range, and passes the text unchanged to a callback that saves and
 * applies it. choosePort moves the listening socket to the chosen TCP port; start-up also calls
 * it, without saving. mnuChangeKey_Click screens a new link key, asks for it twice, and stores it
 * sealed under the store pass phrase.
 */
#include "app/optionmenus.h"

#include "app/keyrisk.h"
#include "app/linkkeys.h"
#include "crypto/cipher.h"
#include "form/frmquenlar.h"
#include "form/settingread.h"
#include "form/switch.h"
#include "platform/vb.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace app {

using namespace form;

namespace vb = platform::vb;
using Icon = platform::Dialogs::Icon;

namespace key = form::settings;

namespace {

Q_LOGGING_CATEGORY(lcOptions, "ostrel.options")

constexpr char kTcpPortRange[] = "Please enter a TCP port value between 1024 and 65536.";

} // namespace

void OptionMenus::mnuClient_Click()
{
    m_form.trap(QStringLiteral("mnuClient"), [&] {
        m_form.mnuClient.setChecked(true);
        m_form.mnuServer.setChecked(false);
        // DTR feeds the footswitch, but an open port of a station is wired to the radio's PTT:
        // there it stays low until the port is opened again for the footswitch.
        const bool stationLine = m_form.isStation() && m_form.MSComm1.PortOpen();
        // Example: a station whose FS port is open switches to operator. DTR is left as it is, and
        // the status line says how to raise it. If the port is closed, or the form was not a
        // station, DTR is enabled at once.
        if (!stationLine)
            m_form.MSComm1.setDTREnable(true);
        m_form.mode = Role::Operator;
        // The mode is stored as "0" for Operator and "1" for Station, the same codes
        // mnuServer_Click writes.
        m_form.SaveSetting(key::kMode, QStringLiteral("0"));
        m_form.window.setCaption(QStringLiteral("Ostrel - Operator"));
        // The lamps swap: the operator shows DSR solid, and the station shows DTR solid.
        m_form.shpDSR.setFillStyle(Lamp::kSolid);
        m_form.shpDTR.setFillStyle(Lamp::kTransparent);
        if (stationLine)
            m_form.setStatus(QStringLiteral("Remote Operator: the FS port keeps DTR low; choose it again in "
                                            "the FS Port menu to power the footswitch"));
    });
}

void OptionMenus::mnuServer_Click()
{
    m_form.trap(QStringLiteral("mnuServer remote station"), [&] {
        m_form.mnuClient.setChecked(false);
        m_form.mnuServer.setChecked(true);
        m_form.mode = Role::Station;
        m_form.SaveSetting(key::kMode, QStringLiteral("1"));
        // DTR drops at once whether or not the port is open, so an open port wired to the radio's
        // PTT stays low.
        m_form.MSComm1.setDTREnable(false);
        m_form.window.setCaption(QStringLiteral("Ostrel - Station"));
        m_form.shpDSR.setFillStyle(Lamp::kTransparent);
        m_form.shpDTR.setFillStyle(Lamp::kSolid);
    });
}

void OptionMenus::mnuNetClient_Click()
{
    m_form.trap(QStringLiteral("mnuNetClient"), [&] {
        m_form.mnuNetClient.setChecked(true);
        m_form.mnuNetServer.setChecked(false);
        m_form.netmode = NetRole::Client;
        // The net mode uses the same codes: "0" for client, "1" for server.
        m_form.SaveSetting(key::kNetMode, QStringLiteral("0"));
    });
}

void OptionMenus::mnuNetServer_Click()
{
    m_form.trap(QStringLiteral("mnuNetServer"), [&] {
        m_form.mnuNetClient.setChecked(false);
        m_form.mnuNetServer.setChecked(true);
        m_form.netmode = NetRole::Server;
        m_form.SaveSetting(key::kNetMode, QStringLiteral("1"));
    });
}

void OptionMenus::mnuNetAutoconnect_Click()
{
    m_form.trap(QStringLiteral("mnuNetAutoconnect on"), [&] {
        // Switch binds the setting key, the form's field and the menu item, so flip turns them
        // together.
        Switch{key::kAutoconnect, m_form.autoconnect, m_form.mnuNetAutoconnect}.flip(m_form);
    });
}

void OptionMenus::mnuMinimized_Click()
{
    // The choice applies at the next start; the window stays as it is.
    m_form.trap(QStringLiteral("mnuMinimized"), [&] {
        Switch{key::kWindowState, m_form.WindowState, m_form.mnuMinimized}.flip(m_form);
    });
}

void OptionMenus::mnuRTTYOffset_Click()
{
    m_form.trap(QStringLiteral("mnuRTTYOffset on/off"), [&] {
        Switch{key::kRttyOffset, m_form.rttyoffset, m_form.mnuRTTYOffset}.flip(m_form);
    });
}

void OptionMenus::mnuPoll_Click()
{
    m_form.trap(QStringLiteral("mnuPoll"), [&] {
        // Polling applies only at the operator end; at the station the switch is left unchanged.
        if (m_form.isStation()) {
            m_form.MsgBox(QStringLiteral("Must be in remote operator mode to enable the poll function."),
                          QStringLiteral("Poll Error"));
            return;
        }
        const Switch poll{key::kPoll, m_form.poll, m_form.mnuPoll};
        poll.flip(m_form);
        // Polling follows the switch once the menu is done.
        if (poll.off())
            m_form.clearRadioDisplay();
    });
}

void OptionMenus::mnuTCPPort1_Click()
{
    choosePort(1);
}
void OptionMenus::mnuTCPPort2_Click()
{
    choosePort(2);
}

void OptionMenus::choosePort(int which, bool save)
{
    m_form.trap(which == 1 ? QStringLiteral("mnutcp1") : QStringLiteral("mnutcp2"), [&] {
        // Any socket state other than Closed refuses the change, so a port in use never moves
        // under a connection.
        if (m_form.wskServer1.State() != platform::Socket::Closed) {
            m_form.MsgBox(QStringLiteral("Can't set port unless connection is closed."),
                          QStringLiteral("Set Port Error"), Icon::Information);
            return;
        }
        // which picks the first or the second port setting; any value other than 1 means port 2.
        const settings::Key &port = which == 1 ? key::kTcpPort : key::kTcpPort2;
        // Read as start-up reads it; a value it could not read stays in the file, the fallback is used.
        const std::optional<double> n =
            settings::numberOf(port, m_form.GetSetting(port), settings::Decimals::Rounded);
        // QString::number with 'f' and no decimals writes the number with no fraction or exponent,
        // for example 5000 as "5000". An unreadable value gives the key's fallback text.
        m_form.port = n ? QString::number(*n, 'f', 0) : port.fallbackValue();
        m_form.port2.clear();
        m_form.netport = which;
        // useTcpPort passes save as false, so start-up does not rewrite the stored port choice.
        if (save)
            m_form.SaveSetting(key::kNetPort, QString::number(which));
        // For which equal to 1 or 2, exactly one of the two port items ends up checked.
        m_form.mnuTCPPort1.setChecked(which == 1);
        m_form.mnuTCPPort2.setChecked(which == 2);
        // The socket's local port follows the text just chosen, converted by CLng.
        m_form.wskServer1.setLocalPort(vb::CLng(m_form.port));
    });
}

void OptionMenus::askValue(const QString &prompt, const settings::Key &key, const QString &errorText,
                           const QString &errorTitle, const std::function<void(const QString &)> &apply)
{
    const QString answer = m_form.InputBox(prompt);
    // An empty answer leaves everything unchanged and shows no box.
    if (answer.isEmpty())
        return;
    // Text that is no number at all is the trap's Type mismatch.
    if (vb::CDbl(answer) >= key.low && vb::CDbl(answer) <= key.high)
        apply(answer);
    else
        m_form.MsgBox(errorText, errorTitle);
}

void OptionMenus::mnuTimeout_Click()
{
    m_form.trap(QStringLiteral("mnuTimeout_Click"), [&] {
        askValue(
            QStringLiteral("Enter new timeout timer value in milliseconds (0 to disable, 30 sec = 30000)"),
            key::kTimeout, QStringLiteral("Please enter a timer value between 0 and 120000."),
            QStringLiteral("Timer Value Error"), [&](const QString &answer) {
                m_form.SaveSetting(key::kTimeout, answer);
                // CLng turns the checked text into whole milliseconds for the running value.
                m_form.timeout = std::chrono::milliseconds(vb::CLng(answer));
            });
    });
}

void OptionMenus::mnuDefineTCP1_Click()
{
    m_form.trap(QStringLiteral("mnuDefineTCP1_Click"), [&] {
        askValue(QStringLiteral("Enter new port for ") + m_form.mnuTCPPort1.caption(), key::kTcpPort,
                 QString::fromLatin1(kTcpPortRange), QStringLiteral("TCP Port Number Error"),
                 [&](const QString &answer) {
                     m_form.mnuTCPPort1.setCaption(QStringLiteral("TCP Port ") + answer);
                     m_form.SaveSetting(key::kTcpPort, answer);
                     // Only the caption, the setting and the form's port text change here; the
                     // socket keeps its port until choosePort runs.
                     m_form.port = answer;
                 });
    });
}

void OptionMenus::mnuDefineTCP2_Click()
{
    m_form.trap(QStringLiteral("mnuDefineTCP2_Click"), [&] {
        askValue(QStringLiteral("Enter new port for ") + m_form.mnuTCPPort2.caption(), key::kTcpPort2,
                 QString::fromLatin1(kTcpPortRange), QStringLiteral("TCP Port Error"),
                 [&](const QString &answer) {
                     m_form.mnuTCPPort2.setCaption(QStringLiteral("TCP Port ") + answer);
                     m_form.SaveSetting(key::kTcpPort2, answer);
                     // As for port 1, but the second setting and port2 are written; the socket is
                     // not moved here.
                     m_form.port2 = answer;
                 });
    });
}

void OptionMenus::mnuPollTimer_Click()
{
    m_form.trap(QStringLiteral("mnuPollTimer_Click"), [&] {
        askValue(
            QStringLiteral("Enter new poll timer value in milliseconds (suggested 1000 - for 1 second)."),
            key::kPollTime, QStringLiteral("Please enter a timer value between 500 and 10000."),
            QStringLiteral("Poll Timer Value Error"), [&](const QString &answer) {
                m_form.SaveSetting(key::kPollTime, answer);
                // askValue has already checked the range, so polltime only ever takes values
                // within the key's low..high.
                m_form.polltime = std::chrono::milliseconds(vb::CLng(answer));
            });
    });
}

void OptionMenus::mnuDebounce_Click()
{
    m_form.trap(QStringLiteral("mnuDebounce_Click"), [&] {
        askValue(QStringLiteral("Enter new debounce timer value in milliseconds (suggested 10 for most "
                                "footswitches, or 40 for old style Heil)."),
                 key::kDebounceTime, QStringLiteral("Please enter a timer value between 0 and 100."),
                 QStringLiteral("Debounce Timer Value Error"), [&](const QString &answer) {
                     m_form.SaveSetting(key::kDebounceTime, answer);
                     m_form.debouncetime = std::chrono::milliseconds(vb::CLng(answer));
                 });
    });
}

void OptionMenus::mnuRTTYOffsetValue_Click()
{
    m_form.trap(QStringLiteral("mnuRTTYOffsetValue_Click"), [&] {
        askValue(QStringLiteral(
                     "Enter new RTTY offset value in kHz (suggested -2.1 for K3 on LSB). Current value is ") +
                     m_form.rttyoffsetvalue,
                 key::kRttyOffsetValue,
                 QStringLiteral("Please enter an offset value between -3.0 and 3.0 kHz."),
                 QStringLiteral("RTTY Offset Value Error"), [&](const QString &answer) {
                     m_form.SaveSetting(key::kRttyOffsetValue, answer);
                     // The offset is kept as the typed text, not converted, and the prompt shows
                     // it back as it is next time.
                     m_form.rttyoffsetvalue = answer;
                 });
    });
}

void OptionMenus::mnuChangeKey_Click()
{
    m_form.trap(QStringLiteral("mnuChangeKey_Click"), [&] {
        const QString title = QStringLiteral("Change Encryption Key");
        // refuse adds the same closing sentence to every reason, so the user knows the old key
        // still holds.
        auto refuse = [&](const QString &why) {
            m_form.MsgBox(why + QStringLiteral(" The link key is unchanged."), title, Icon::Warning);
        };
        // Typed unseen, as a password is; the key made for the user stands in the prompt to copy.
        const std::optional<QString> answer = m_form.dialogs().secret(
            QStringLiteral("Enter a new encryption key. The same key must be entered at each end.\n\n"
                           "A key is strong from %1 characters on: a phrase of several words, or a random "
                           "key such as this one, made for you now:\n\n%2")
                .arg(kStrongLinkKeyLength)
                .arg(generateLinkKey()),
            title);
        // With no answer the handler ends, and no message is shown.
        if (!answer)
            return;
        if (answer->isEmpty()) {
            refuse(QStringLiteral("An empty key is refused."));
            return;
        }
        // The default key is refused for both links, and before the strength check, so the user
        // gets this specific reason.
        if (isDefaultLinkKey(*answer)) {
            refuse(QStringLiteral("The built-in default key is refused: it is the same in every copy of "
                                  "Ostrel."));
            return;
        }
        // A weak key is refused only while the authenticated link is on. Otherwise it is accepted
        // with a warning in the log, since the sealed-text link's peers may already use such keys.
        if (const std::optional<QString> weak = weakLinkKey(*answer)) {
            if (m_form.securelink) {
                m_form.MsgBox(QStringLiteral("This key is refused for the authenticated link: %1. Take the "
                                             "random key offered, or a long phrase of several words.")
                                  .arg(*weak),
                              QString(), Icon::Warning);
                return;
            }
            qCWarning(lcOptions).noquote()
                << QStringLiteral("the new link key is weak (%1): the sealed-text link takes it, the "
                                  "authenticated link would not")
                       .arg(*weak);
        }
        const std::optional<QString> again =
            m_form.dialogs().secret(QStringLiteral("Enter the same key again."), title);
        if (!again)
            return;
        // The key is kept only if the second entry matches the first exactly.
        if (*again != *answer) {
            refuse(QStringLiteral("The two keys typed differ."));
            return;
        }
        m_form.Password = *answer;
        // Key is refreshed from the current store pass phrase, so the stored text is sealed under
        // the phrase now in effect.
        m_form.Key = m_form.storeKey();
        // Password holds the plain key in memory; the setting holds only SealText's output.
        m_form.SaveSetting(key::kPassword, crypto::SealText(*answer, m_form.Key));
        // The status line must not go on showing the old key's risk; the authenticated link
        // says it in its own words.
        if (!m_form.securelink)
            m_form.setStatus(QStringLiteral("new link key set"));
    });
}

void OptionMenus::mnuSecureLink_Click()
{
    m_form.trap(QStringLiteral("mnuSecureLink"), [&] {
        Switch{key::kSecureLink, m_form.securelink, m_form.mnuSecureLink}.flip(m_form);
    });
}

void OptionMenus::openDocument(const QString &fileName, const QString &what)
{
    // The desktop's own viewer opens the file; a missing file is reported rather than
    // handed to a viewer that would fail out of sight, and so is a desktop without a viewer.
    const QString path = m_form.programFile(fileName);
    // Only a regular file passes; a missing file or a directory throws file-not-found to the trap
    // around the caller.
    if (!QFileInfo(path).isFile())
        throw platform::RuntimeError(platform::err::kFileNotFound, QStringLiteral("File not found"));
    // The callback captures the form by reference and path and what by value, since it may run
    // after openDocument returns.
    form::frmQuenlar &form = m_form;
    m_form.launcher().openDocument(path, [&form, path, what](bool opened) {
        if (!opened)
            form.MsgBox(QStringLiteral("No viewer could be started for the %1. It is here: %2 (open it in a "
                                       "web browser or text viewer).")
                            .arg(what, path),
                        QString(), Icon::Information);
    });
}

void OptionMenus::mnuUserGuide_Click()
{
    m_form.trap(QStringLiteral("UserGuide_click"),
                [&] { openDocument(QStringLiteral("Ostrel.html"), QStringLiteral("user guide")); });
}

void OptionMenus::mnuViewReadme_Click()
{
    m_form.trap(QStringLiteral("ReadMe_click"),
                [&] { openDocument(QStringLiteral("readme.txt"), QStringLiteral("readme")); });
}

void OptionMenus::mnuHelpAbout_Click()
{
    m_form.MsgBox(QStringLiteral("Ostrel %1\n\nRemote operation of an amateur-radio station: PTT, CAT "
                                 "and audio over one sealed TCP link.\n\nReleased under the MIT License.")
                      .arg(QStringLiteral(OSTREL_VERSION)),
                  QStringLiteral("About Ostrel"), Icon::Information);
}

} // namespace app
