/*
 * Brings the main window and its subsystems into their saved state when the window loads, and
 * saves the window's place when it closes or the program exits. Form_Load runs a fixed chain of
 * readers inside one error trap: heartbeat, link key, timers, keep-alive, mode, switches, the
 * secure-link setting, the rig control server, the window's place, the serial ports and the TCP
 * ports, then the display and auto-connect steps. Each reader fills fields of the shared form from
 * the settings store and sets the matching menu checks and lamps. Where a mode is unset it asks
 * through a dialog and logs the config command that would answer it. Later steps read fields that
 * earlier ones set, such as the mode, FSEnabled and WindowState, so the order matters.
 */
#include "app/startup.h"

#include "app/keyrisk.h"
#include "app/optionmenus.h"
#include "app/securelink/securelinksetting.h"
#include "cat/rigcontrolserver.h"
#include "cat/vforelay.h"
#include "crypto/cipher.h"
#include "form/audiowindows.h"
#include "form/frmquenlar.h"
#include "form/portmenus.h"
#include "form/settingread.h"
#include "link/linkcontrol.h"
#include "link/readable.h"
#include "platform/programcommand.h"
#include "platform/vb.h"

#include <QLoggingCategory>
#include <QRegularExpression>

namespace app {

namespace {

// Two categories: "ostrel.start" carries the single line that logStart writes, and "ostrel.setup"
// carries the commands that tellSetup writes.
Q_LOGGING_CATEGORY(lcStart, "ostrel.start")
Q_LOGGING_CATEGORY(lcSetup, "ostrel.setup")

} // namespace

using namespace form;
namespace key = form::settings;

namespace vb = platform::vb;
using colour::kButtonFace;
using colour::kGreen;
using colour::kRed;
using colour::kYellow;

namespace {

// Reads a "settings" key and at once writes back what was read, so every key exists after
// the first start.
QString readBack(frmQuenlar &form, const settings::Key &key)
{
    const QString value = form.GetSetting(key);
    form.SaveSetting(key, value);
    return value;
}

bool readSwitch(frmQuenlar &form, const settings::Key &key)
{
    return settings::readSwitch(form.settings(), key);
}

void setLamp(Lamp &lamp, uint32_t colour, int style)
{
    lamp.setFillColor(colour);
    lamp.setFillStyle(style);
}

} // namespace

// With no settings file, or the default one, the command is just "<program> config set". Any other
// file is named with --settings, so the command writes the same file that this start read. A path
// made only of letters, digits and _./+=:@- is shown bare. Any other path, for example one with a
// blank in it, is wrapped in single quotes so that a shell keeps it as one argument.
QString Startup::configCommand() const
{
    const QString file = m_form.settings().filePath();
    if (file.isEmpty() || file == platform::SettingsStore::defaultFilePath())
        return platform::programCommand() + QStringLiteral(" config set");
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+=:@-]+$"));
    const QString shown = plain.match(file).hasMatch() ? file : QLatin1Char('\'') + file + QLatin1Char('\'');
    return platform::programCommand() + QStringLiteral(" --settings %1 config set").arg(shown);
}

// Each pair becomes its own info line, "<what>: <command> <arguments>". For example, the pair
// ("Remote Station", "settings mode 1") gives "Remote Station: <program> config set settings mode
// 1".
void Startup::tellSetup(const QList<std::pair<QString, QString>> &answers) const
{
    // A headless start has no menu to answer "Setup Needed" with: the log names the command.
    for (const auto &[what, arguments] : answers)
        qCInfo(lcSetup).noquote() << what + QStringLiteral(": ") + configCommand() + QLatin1Char(' ') +
                                         arguments;
}

void Startup::logStart() const
{
    // An empty value gives "NAME not set". A value equal to one of the key's choices gives
    // "<meaning> (NAME value)". Any other value is quoted and marked as neither 0 nor 1.
    auto choice = [](const QString &value, const settings::Key &key) {
        const auto name = QLatin1String(key.name);
        if (value.isEmpty())
            return QStringLiteral("%1 not set").arg(name);
        for (const settings::Choice &c : key.choices)
            if (value == QLatin1String(c.value))
                return QStringLiteral("%1 (%2 %3)").arg(QLatin1String(c.meaning), name, value);
        return QStringLiteral("%1 \"%2\" (neither 0 nor 1)").arg(name, value);
    };
    const QString netmode = m_form.GetSetting(key::kNetMode);
    // The second TCP port is shown only when netport reads exactly "2". Any other text, including
    // an empty one, shows the first port.
    const bool second = m_form.GetSetting(key::kNetPort) == QLatin1String("2");
    const QString port = second ? m_form.GetSetting(key::kTcpPort2) : m_form.GetSetting(key::kTcpPort);
    QString line =
        QStringLiteral("ostrel %1, settings %2: %3, %4, TCP port %5")
            .arg(QStringLiteral(OSTREL_VERSION), m_form.settings().filePath(),
                 choice(m_form.GetSetting(key::kMode), key::kMode), choice(netmode, key::kNetMode), port);
    const QString host = m_form.GetSetting(key::kHost);
    // The host is added only for netmode "0", the client side, and only when one is stored.
    if (netmode == QLatin1String("0") && !host.isEmpty())
        line += QStringLiteral(", host ") + host;
    qCInfo(lcStart).noquote() << line;
}

void Startup::Form_Load()
{
    logStart();
    m_form.window.setKeyPreview(true);
    // A RuntimeError from any step skips every step after it. The handler then sets the status
    // line and reports the error.
    platform::trapErrors(
        QStringLiteral("Form_Load"),
        [&] {
            readHeartbeat();
            readLinkKey();
            m_form.audioWindows().mumble(); // loading the Mumble window fills its values
            readTimers();
            readKeepAlive();
            readMode();
            readSwitches();
            m_secureLink.read(); // after the link key, before the link's Connect or Listen
            startRigctl();
            placeWindow();
            // A port opened at the Remote Station must never key the radio: DTR is raised on
            // open only where it feeds the footswitch.
            m_form.MSComm1.setDTREnable(m_form.isOperator());
            // Both ports get these line settings here, before openPorts opens them further down.
            m_form.MSComm1.setRThreshold(1);
            m_form.MSComm1.setRTSEnable(false);
            m_form.MSComm2.setRThreshold(1);
            m_form.MSComm2.setRTSEnable(false);
            m_form.MSComm2.setDTREnable(false);
            m_form.MSComm2.setRTSEnable(false);
            readTcpPorts();
            // A false result skips the DSR lamp, the host labels and the RTTY and audio switches,
            // but the title and auto-connect still run.
            if (openPorts()) {
                if (m_form.FSEnabled)
                    m_form.shpDSR.setFillColor(m_form.MSComm1.DSRHolding() ? kRed : kGreen);
                showHostAndStatus();
                readRttyAndAudio();
            }
            titleByMode();
            // A false result, from an empty answer to the host prompt, skips only the icon.
            if (!autoConnect())
                return;
            m_form.loadIcon(QStringLiteral("Ostrel1.ico"));
        },
        [&](const platform::RuntimeError &e) {
            m_form.setStatus(QStringLiteral("form load error"));
            m_form.errorReport(QStringLiteral("form load"), e);
        });
}

// The heartbeat message is read back so that the key is written to the file. The two intervals are
// in milliseconds. The counter restarts at 0 on every load, and the lamp starts in the button face
// colour.
void Startup::readHeartbeat()
{
    m_form.hbmsg = readBack(m_form, key::kHbMsg);
    auto &store = m_form.settings();
    m_form.hbtxint = settings::readMs(store, key::kHbTxInt);
    m_form.hbrxint = settings::readMs(store, key::kHbRxInt);
    m_form.hbmaximum = static_cast<int>(settings::readNumber(store, key::kHbMaximum));
    m_form.hbcount = 0;

    m_form.shpHB.setFillColor(kButtonFace);
}

// The store key has to be in m_form.Key before anything is sealed or opened. When no password is
// stored, the fallback is the default link key sealed with this store key, so it opens to the
// default link key. A stored key that opens cleanly is sealed again and written back.
void Startup::readLinkKey()
{
    m_form.Key = m_form.storeKey();
    warnIfDefaultStoreKey(m_form);
    const QString sealedDefault = crypto::SealText(QString::fromLatin1(kDefaultLinkKey), m_form.Key);
    const QString stored = m_form.GetSetting(key::kPassword.key(), sealedDefault);
    m_form.Password = crypto::OpenSealedText(stored, m_form.Key);
    // Under another pass phrase it opens to random characters. Written back sealed, they would
    // replace the only copy of the key; left, they are a key no one has, so nothing connects.
    if (!link::isReadable(m_form.Password) || m_form.Password.contains(QChar::ReplacementCharacter)) {
        tellStoredKeyUnopened(m_form);
        return;
    }
    m_form.SaveSetting(key::kPassword, crypto::SealText(m_form.Password, m_form.Key));
}

// All three values go through readMs, so each one is held in milliseconds.
void Startup::readTimers()
{
    auto &store = m_form.settings();
    m_form.timeout = settings::readMs(store, key::kTimeout);

    m_form.polltime = settings::readMs(store, key::kPollTime);
    m_form.debouncetime = settings::readMs(store, key::kDebounceTime);
}

void Startup::readKeepAlive()
{
    m_form.pttkeepalive = settings::readMs(m_form.settings(), key::kPttKeepAlive);
    m_form.pttdeadman = settings::readMs(m_form.settings(), key::kPttDeadman);
    m_form.pttdatagram = settings::readMs(m_form.settings(), key::kPttDatagram);
}

void Startup::readMode()
{
    // A missing or unreadable mode reaches roleOf as -1.
    m_form.mode = roleOf(settings::readChoice(m_form.settings(), key::kMode).value_or(-1));
    showSwitch(choiceOf(m_form.mode), m_form.mnuServer, &m_form.mnuClient);
    // Any answer other than 0 or 1 leaves the mode unset. The check below then shows the notice
    // and logs both commands.
    if (m_form.mode == Role::None) {
        // A first start with a window asks, and the choice does what the Mode menu does.
        const int chosen = m_form.dialogs().choose(
            QStringLiteral("Which end of the link is this computer?"), QStringLiteral("Setup Needed"),
            {QStringLiteral("Remote Operator: you, the footswitch and the logging program are here"),
             QStringLiteral("Remote Station: the radio is here, keyed on DTR or RTS of a serial port")},
            0);
        if (chosen == 0)
            m_options.mnuClient_Click();
        else if (chosen == 1)
            m_options.mnuServer_Click();
    }
    // This is checked after the dialog because the menu handlers are what set the mode.
    if (!m_form.isOperator() && !m_form.isStation()) {
        m_form.MsgBox(
            QStringLiteral("Please select an operator mode first, Remote Operator or Remote Station."),
            QStringLiteral("Setup Needed"));
        tellSetup({{QStringLiteral("Remote Operator"), QStringLiteral("settings mode 0")},
                   {QStringLiteral("Remote Station"), QStringLiteral("settings mode 1")}});
    }
}

void Startup::readSwitches()
{
    m_form.poll = readSwitch(m_form, key::kPoll);
    showSwitch(m_form.poll, m_form.mnuPoll);
    // A station never polls. A poll switch found on there is turned off, its menu check is cleared
    // and "0" is saved, so the file matches what runs.
    if (m_form.isStation() && m_form.poll) {
        m_form.poll = false;
        m_form.SaveSetting(key::kPoll, QStringLiteral("0"));
        m_form.mnuPoll.setChecked(false);
    }

    m_form.VFOEnabled = readSwitch(m_form, key::kVfoEnabled);
    showSwitch(m_form.VFOEnabled, m_form.mnuVFOEnabled);
    // The VFO lamp is solid green when the VFO is on and transparent red when it is off.
    if (m_form.VFOEnabled)
        setLamp(m_form.shpVFOEnabled, kGreen, Lamp::kSolid);
    else
        setLamp(m_form.shpVFOEnabled, kRed, Lamp::kTransparent);

    m_form.FSEnabled = readSwitch(m_form, key::kFsEnabled);
    showSwitch(m_form.FSEnabled, m_form.mnuFSEnabled);
    // With the footswitch off, all three lamps are transparent. With it on, the operator shows
    // only DSR as solid, and the station shows the enable and DTR lamps as solid.
    if (!m_form.FSEnabled) {
        for (Lamp *lamp : {&m_form.shpFSEnabled, &m_form.shpDTR, &m_form.shpDSR})
            setLamp(*lamp, kGreen, Lamp::kTransparent);
    } else {
        if (m_form.isOperator()) {
            setLamp(m_form.shpFSEnabled, kGreen, Lamp::kTransparent);
            setLamp(m_form.shpDTR, kGreen, Lamp::kTransparent);
            setLamp(m_form.shpDSR, kGreen, Lamp::kSolid);
        } else if (m_form.isStation()) {
            setLamp(m_form.shpFSEnabled, kGreen, Lamp::kSolid);
            setLamp(m_form.shpDTR, kGreen, Lamp::kSolid);
            setLamp(m_form.shpDSR, kGreen, Lamp::kTransparent);
        }
    }

    // The switch stored under kDtrPtt selects RTS when it is on and DTR when it is off.
    const bool rts = readSwitch(m_form, key::kDtrPtt);
    m_form.DTRPTT = rts ? PttLine::Rts : PttLine::Dtr;
    showSwitch(rts, m_form.mnuRTSPTT, &m_form.mnuDTRPTT);

    // This follows the same path as the mode: a missing value becomes -1, the dialog may set it,
    // and the check after it repeats the notice when it is still unset.
    m_form.netmode = netRoleOf(settings::readChoice(m_form.settings(), key::kNetMode).value_or(-1));
    showSwitch(choiceOf(m_form.netmode), m_form.mnuNetServer, &m_form.mnuNetClient);
    if (m_form.netmode == NetRole::None)
        askNetRole();
    if (!m_form.isClient() && !m_form.isServer()) {
        m_form.MsgBox(QStringLiteral("Please select a network mode first, Network Client or Network Server."),
                      QStringLiteral("Setup Needed"));
        tellSetup(
            {{QStringLiteral("Network Client (connects to host)"), QStringLiteral("settings netmode 0")},
             {QStringLiteral("Network Server (listens)"), QStringLiteral("settings netmode 1")}});
    }

    m_form.WindowState = readSwitch(m_form, key::kWindowState);
    showSwitch(m_form.WindowState, m_form.mnuMinimized);

    m_form.autoconnect = readSwitch(m_form, key::kAutoconnect);
    showSwitch(m_form.autoconnect, m_form.mnuNetAutoconnect);

    m_form.reconnect = readSwitch(m_form, key::kReconnect);
    m_form.reconnectmax = settings::readMs(m_form.settings(), key::kReconnectMax);
}

// The highlighted answer is Server for a station and Client otherwise. The client path selects
// client mode first and then asks for the host. The answer is trimmed, and a blank answer keeps
// the stored host.
void Startup::askNetRole()
{
    // Usually the station listens and the operator connects to it.
    const int chosen = m_form.dialogs().choose(
        QStringLiteral("How does this end reach the other?"), QStringLiteral("Setup Needed"),
        {QStringLiteral("Network Client: connects to the other end's address (asked next)"),
         QStringLiteral("Network Server: listens for the other end on TCP port %1")
             .arg(m_form.GetSetting(key::kTcpPort))},
        m_form.isStation() ? 1 : 0);
    if (chosen == 1) {
        m_options.mnuNetServer_Click();
    } else if (chosen == 0) {
        m_options.mnuNetClient_Click();
        const QString host = m_form.InputBox(QString::fromLatin1(link::kHostPrompt),
                                             QStringLiteral("Setup Needed"), m_form.GetSetting(key::kHost));
        if (!host.trimmed().isEmpty())
            m_form.SaveSetting(key::kHost, host.trimmed());
    }
}

// The port is formatted with no decimals, so a stored 4532.6 becomes "4533". apply() then acts on
// the three fields set here.
void Startup::startRigctl()
{
    m_form.rigctl = readSwitch(m_form, key::kRigctl);
    showSwitch(m_form.rigctl, m_form.mnuRigctl);
    m_form.rigctlport = QString::number(settings::readNumber(m_form.settings(), key::kRigctlPort), 'f', 0);
    m_form.rigctladdress = readBack(m_form, key::kRigctlAddress);
    m_rigctl.apply();
}

// Each coordinate that is absent becomes 0. This step relies on readSwitches having set
// WindowState before it.
void Startup::placeWindow()
{
    // The place is written when the window closes, not before: a missing one is the corner.
    auto &store = m_form.settings();
    const auto place = [&](const settings::Key &key) {
        return store.hasSetting(QLatin1String(key.section), key.key())
                   ? static_cast<float>(settings::readNumber(store, key))
                   : 0.0F;
    };
    const float top = place(key::kFormTop);
    const float left = place(key::kFormLeft);
    m_form.window.Move(left, top);
    m_form.window.setWindowState(m_form.WindowState ? WindowModel::Minimized : WindowModel::Normal);
}

// A netport choice index of 1 selects port 2. Any other index, or none at all, selects port 1.
void Startup::readTcpPorts()
{
    // Checked here once: the menus, the listen and the connect use the text as it stands.
    const auto readPort = [&](const settings::Key &key) {
        return QString::number(settings::readNumber(m_form.settings(), key), 'f', 0);
    };
    m_form.port = readPort(key::kTcpPort);
    m_form.mnuTCPPort1.setCaption(QStringLiteral("TCP Port ") + m_form.port);
    m_form.port2 = readPort(key::kTcpPort2);
    m_form.mnuTCPPort2.setCaption(QStringLiteral("TCP Port ") + m_form.port2);

    m_options.useTcpPort(settings::readChoice(m_form.settings(), key::kNetPort) == 1 ? 2 : 1);
}

// The FS port is handled first. When no FS port is chosen, the method returns false and the VFO
// port is not tried. A port number of 0 skips the menu click. The handler is called only when one
// has been set and the port is still closed after the click.
bool Startup::openPorts()
{
    if (m_form.FSEnabled) {
        if (!m_form.readFsComPort()) {
            tellSetup({{QStringLiteral("FS port COM1"), QStringLiteral("settings \"com port\" 1")},
                       {QStringLiteral("its device"), QStringLiteral("ports COM1 /dev/serial/by-id/...")}});
            return false;
        }
        if (const int16_t n = PortMenus::portNumber(m_form.comport)) {
            m_ports.mnuPortsCom_Click(n);
            if (!m_form.MSComm1.PortOpen() && m_onPortNotOpened)
                m_onPortNotOpened(PortReturn::Fs);
        }
    }
    if (m_form.VFOEnabled) {
        m_form.vfoport = m_form.GetSetting(key::kVfoPort);
        if (m_form.vfoport.isEmpty()) {
            m_form.MsgBox(QString::fromLatin1(cat::kNoVfoPort), QStringLiteral("VFO Com Port error"));
            tellSetup({{QStringLiteral("VFO port COM2"), QStringLiteral("settings vfoport 2")},
                       {QStringLiteral("its device"), QStringLiteral("ports COM2 /dev/serial/by-id/...")}});
            return false;
        }
        if (const int16_t n = PortMenus::portNumber(m_form.vfoport)) {
            m_ports.mnuVFOCom_Click(n);
            if (!m_form.MSComm2.PortOpen() && m_onPortNotOpened)
                m_onPortNotOpened(PortReturn::Vfo);
        }
    }
    return true;
}

// Each label keeps its design-time text and adds the socket's local IP or host name. The status
// starts as "winsock closed" before any connect or listen.
void Startup::showHostAndStatus()
{
    m_form.lblIP.setText(m_form.lblIP.designText() + QLatin1Char(' ') + m_form.wskServer1.LocalIP());
    m_form.lblHost.setText(m_form.lblHost.designText() + QLatin1Char(' ') +
                           m_form.wskServer1.LocalHostName());
    m_form.setStatus(QStringLiteral("winsock closed"));
    titleByMode();
}

// The offset value uses QString::number's default format, so 170 gives "170". When the audio
// source switch is on, Sonobus is chosen.
void Startup::readRttyAndAudio()
{
    m_form.rttyoffset = readSwitch(m_form, key::kRttyOffset);
    showSwitch(m_form.rttyoffset, m_form.mnuRTTYOffset);
    m_form.rttyoffsetvalue = QString::number(settings::readNumber(m_form.settings(), key::kRttyOffsetValue));

    const bool sonobus = readSwitch(m_form, key::kAudioSource);
    m_form.audiosource = sonobus ? AudioSource::Sonobus : AudioSource::Mumble;
    showSwitch(sonobus, m_form.mnuSonobusAudio, &m_form.mnuMumbleAudio);
}

// When no mode is set, the caption is left as it is.
void Startup::titleByMode()
{
    if (m_form.isOperator())
        m_form.window.setCaption(QStringLiteral("Ostrel - Operator"));
    else if (m_form.isStation())
        m_form.window.setCaption(QStringLiteral("Ostrel - Station"));
}

// When auto-connect is off, nothing happens. A client whose port is 0 does not connect. An empty
// stored host brings up the prompt, and the answer is saved even when it is empty. An empty answer
// ends the method with false. A server starts listening.
bool Startup::autoConnect()
{
    if (!m_form.autoconnect)
        return true;
    if (m_form.isClient()) {
        const int32_t p = m_link.clientPort();
        if (!p)
            return true;
        QString host = m_form.GetSetting(key::kHost);
        if (host.isEmpty()) {
            host = m_form.InputBox(QString::fromLatin1(link::kHostPrompt), QString(), host);
            m_form.SaveSetting(key::kHost, host);
            if (host.isEmpty())
                return false;
        }
        m_link.connectTo(host, p);
    } else if (m_form.isServer()) {
        m_link.listen();
    }
    return true;
}

void Startup::Form_Activate()
{
    m_form.window.setFocus(m_form.cmdPTT.name());
}

// These are the two keys that placeWindow reads at the next start, written as text through CStr.
void Startup::savePosition()
{
    m_form.SaveSetting(key::kFormTop, vb::CStr(m_form.window.Top()));
    m_form.SaveSetting(key::kFormLeft, vb::CStr(m_form.window.Left()));
}

// Closing the window closes the link and the Mumble window before it saves the place.
void Startup::Form_Unload()
{
    m_form.trap(QStringLiteral("form unload"), [&] {
        m_link.closeForExit();
        m_form.audioWindows().unloadMumble();
        savePosition();
    });
}

// Exit saves the place first, closes the link, unloads both audio windows and then ends the
// program.
void Startup::cmdExit_Click()
{
    m_form.trap(QStringLiteral("exit"), [&] {
        savePosition();
        m_link.closeForExit();
        m_form.audioWindows().unloadMumble();
        m_form.audioWindows().unloadSonobus();
        m_form.endProgram();
    });
}

} // namespace app
