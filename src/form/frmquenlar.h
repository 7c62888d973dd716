#pragma once

#include "form/controls.h"
#include "form/settingkeys.h"
#include "form/statusbar.h"
#include "form/values.h"
#include "platform/datagramsocket.h"
#include "platform/devicewatch.h"
#include "platform/dialogs.h"
#include "platform/keystate.h"
#include "platform/launcher.h"
#include "platform/lineserver.h"
#include "platform/runtimeerror.h"
#include "platform/serialdevices.h"
#include "platform/serialport.h"
#include "platform/settingsstore.h"
#include "platform/socket.h"
#include "platform/timer.h"

#include <QLoggingCategory>

#include <array>
#include <chrono>
#include <functional>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcStatus)
Q_DECLARE_LOGGING_CATEGORY(lcMessage)

namespace form {
class AudioWindows;
}

namespace form {

// A choice shown as check marks: `whenOn` checked for the second choice, `whenOff` for the first;
// none chosen (-1) leaves both unchecked.
void showSwitch(int choice, MenuItem &whenOn, MenuItem *whenOff = nullptr);
inline void showSwitch(bool on, MenuItem &whenOn, MenuItem *whenOff = nullptr)
{
    showSwitch(on ? 1 : 0, whenOn, whenOff);
}

// What the main form works with from outside: ports, socket, timers, dialogs, the settings
// store and the program folder. The program passes the real ones, tests pass fakes.
struct Environment {
    platform::Clock &clock;
    platform::SerialPort &fsPort;  // MSComm1
    platform::SerialPort &vfoPort; // MSComm2
    platform::Socket &socket;      // wskServer1
    platform::Dialogs &dialogs;
    platform::SettingsStore &settings;
    platform::Launcher &launcher;
    platform::KeyState &keys;
    QString programFolder;
    QString storeKey;                              // the pass phrase of stored secrets
    std::function<void()> endProgram;              // ends the process at once
    platform::DeviceWatch *deviceWatch = nullptr;  // where a lost port's device may come back
    platform::LineServer *rigctlServer = nullptr;  // the Hamlib rig control server's; none: no server
    platform::DatagramSocket *datagrams = nullptr; // the keep-alive datagrams'; none: TCP only
    platform::SerialPort *powerPort = nullptr;     // the power-on line's, when not the FS port's
    QString dataFolder;                            // the station's transmission log's; "": the user's
    std::function<std::vector<platform::SerialDevice>()> serialDevices = {}; // those present; none: no list
};

// The main form model: every control of the window, the ports and the socket, and the values
// the subsystems share. It decides nothing; the handlers do, and own the timers they run by.
class frmQuenlar {
public:
    explicit frmQuenlar(Environment env);
    ~frmQuenlar();
    frmQuenlar(const frmQuenlar &) = delete;
    frmQuenlar &operator=(const frmQuenlar &) = delete;

    static constexpr const char *kAppTitle = "Ostrel";
    static constexpr const char *kDesignCaption = "Quenlar ";
    static constexpr int kTwipsPerPixel = 15;
    static constexpr int kClientWidth = 6510; // twips
    static constexpr int kClientHeight = 3495;

    // --- the window's services -------------------------------------------------------------
    void setStatus(const QString &text)
    {
        m_routineShown = false;
        lblStatus.setText(text);
    }
    // A routine text (a poll or the logger's CAT sent): logged as every status is, but shown only
    // in place of another routine text, so that a link event or an error stays in view until a
    // newer one.
    void setRoutineStatus(const QString &text);
    const QString &status() const { return lblStatus.text(); }
    // A message box with OK; title "" means the application's title.
    void MsgBox(const QString &text, const QString &title = QString(),
                platform::Dialogs::Icon icon = platform::Dialogs::Icon::None);
    // The error report of a trapped handler: "VB6 runtime error (context): 13 - Type mismatch".
    void errorReport(const QString &context, const platform::RuntimeError &e);
    // Runs body under the handler's trap; a failure ends it with the error report.
    void trap(const QString &context, const std::function<void()> &body);
    // As trap(), but a send refused because the link is not up is told with its own notice.
    void trapSend(const QString &context, const QString &refusal, const QString &refusalTitle,
                  const std::function<void()> &body);
    QString InputBox(const QString &prompt, const QString &title = QString(),
                     const QString &defaultAnswer = QString());
    // Shows one of the program's own window icons ("Ostrel1.ico"); 53 for a name it has none of.
    void loadIcon(const QString &fileName);
    QString programFile(const QString &fileName) const;

    // Settings of section "settings".
    QString GetSetting(const QString &key, const QString &defaultValue = QString()) const;
    void SaveSetting(const QString &key, const QString &value);
    // A key of the settings table, read with its fallback.
    QString GetSetting(const settings::Key &key) const;
    void SaveSetting(const settings::Key &key, const QString &value);
    // Reads the FS port's number into `comport`; without one, asks for it and returns false.
    bool readFsComPort();

    platform::Dialogs &dialogs() { return m_env.dialogs; }
    std::unique_ptr<platform::Timer> createTimer() { return m_env.clock.createTimer(); }
    int64_t nowMs() const { return m_env.clock.nowMs(); }
    platform::LineServer *rigctlServer() { return m_env.rigctlServer; }
    platform::DatagramSocket *datagrams() { return m_env.datagrams; }
    platform::SerialPort *powerPort() { return m_env.powerPort; }
    const QString &dataFolder() const { return m_env.dataFolder; }
    platform::SettingsStore &settings() { return m_env.settings; }
    platform::Launcher &launcher() { return m_env.launcher; }
    platform::KeyState &keys() { return m_env.keys; }
    platform::DeviceWatch *deviceWatch() { return m_env.deviceWatch; }
    std::vector<platform::SerialDevice> serialDevices() const
    {
        return m_env.serialDevices ? m_env.serialDevices() : std::vector<platform::SerialDevice>{};
    }
    const QString &storeKey() const { return m_env.storeKey; }
    void endProgram();

    // --- controls --------------------------------------------------------------------------
    WindowModel window;

    Button cmdListen, cmdShutdown, cmdConnect, cmdDisconnect, cmdConfigAudio, cmdExit, cmdPTT;
    TextBox txtVFOA, txtVFOB;
    Label lblVFOA, lblVFOB;
    Label lblIP, lblHost, lblStatusCaption, lblNetworkStatus, lblLocalFootswitch, lblRadioPTT, lblRemoteVFO,
        lblFSEnabled, lblHeartbeat;
    Label lblPTT, lblSplit, lblCW, lblLSB, lblUSB, lblFM, lblAM, lblData;
    Label lblStatus;
    StatusBar statusBar;

    Lamp shpPort1, shpDSR, shpDTR, shpVFOEnabled, shpFSEnabled, shpHB;
    Lamp shpPTT, shpSplit, shpCW, shpLSB, shpUSB, shpFM, shpAM, shpData;

    std::array<std::unique_ptr<MenuItem>, 16> mnuPortsCom; // index n-1
    std::array<std::unique_ptr<MenuItem>, 16> mnuVFOCom;
    MenuItem mnuPortsAssign, mnuVFOAssign; // "Assign device…" after the slots
    MenuItem mnuTCPPort1, mnuTCPPort2;
    MenuItem mnuClient, mnuServer, mnuNetClient, mnuNetServer;
    MenuItem mnuNetAutoconnect, mnuMinimized, mnuTimeout, mnuDefineTCP1, mnuDefineTCP2, mnuFSEnabled,
        mnuDTRPTT, mnuRTSPTT, mnuVFOEnabled, mnuChangeKey, mnuPoll, mnuPollTimer, mnuDebounce, mnuRigctl,
        mnuSecureLink;
    MenuItem mnuRTTYOffset, mnuRTTYOffsetValue;
    MenuItem mnuMumbleAudio, mnuSonobusAudio;
    MenuItem mnuUserGuide, mnuViewReadme, mnuHelpAbout;
    MenuItem mnuRadioOn, mnuRadioOff, mnuTxLogFolder;

    // The menu bar in order.
    std::vector<Menu> menus;

    std::vector<const Button *> buttons() const;
    std::vector<const TextControl *> labels() const; // every label, text boxes not included
    std::vector<Lamp *> lamps();
    // Lamps of the radio's state dark and both frequency displays empty.
    void clearRadioDisplay();

    // --- hidden components ------------------------------------------------------------------
    platform::SerialPort &MSComm1;
    platform::SerialPort &MSComm2;
    platform::Socket &wskServer1;

    // --- shared values: the settings as the handlers read and write them ------------------------
    // Typed, checked once as start-up reads them (form/settingread.h); a menu changes the value
    // and saves its stored text at once.
    Role mode = Role::None;
    NetRole netmode = NetRole::None;
    int netport = 1;                            // which of the two TCP ports is chosen: 1 or 2
    QString port, port2;                        // the two TCP port numbers; `port` is the one in use
    QString comport;                            // FS port number (footswitch in, PTT line out), "1" to "16"
    QString vfoport;                            // VFO (CAT) port number, "1" to "16"
    bool autoconnect = false;                   // listen or connect at start
    QString Password;                           // the link key, opened
    QString Key;                                // the pass phrase stored secrets are sealed under
    bool poll = false;                          // the operator polls the radio through the link
    std::chrono::milliseconds polltime{1000};   // polling interval
    std::chrono::milliseconds debouncetime{10}; // footswitch debounce
    std::chrono::milliseconds timeout{30000};   // transmit timeout; 0 none
    bool WindowState = false;                   // starts minimized
    bool VFOEnabled = false;                    // the CAT relay on the VFO port
    bool FSEnabled = false;                     // the FS port (footswitch or PTT line)
    PttLine DTRPTT = PttLine::Dtr;              // the station's PTT line
    bool rttyoffset = false;                    // shown frequencies shifted in RTTY
    QString rttyoffsetvalue;                    // that shift, kHz
    AudioSource audiosource = AudioSource::Mumble;
    bool rigctl = true;                           // the Hamlib rig control server at the operator
    QString rigctlport;                           // its TCP port
    QString rigctladdress;                        // the address it listens on
    bool securelink = false;                      // the link inside TLS keyed by the link key, at both ends
    bool reconnect = true;                        // a client connects again after an end it did not ask for
    std::chrono::milliseconds reconnectmax{5000}; // the longest wait between those attempts
    QString hbmsg;                                // the plain heartbeat text
    std::chrono::milliseconds hbtxint{0};         // heartbeat send interval (client)
    std::chrono::milliseconds hbrxint{0};         // heartbeat check interval
    int16_t hbcount = 0;                          // checks since the last heartbeat
    int hbmaximum = 0;                            // silent checks allowed before the link is down
    // operator: keep-alive interval while PTT is held; 0 off (at both roles)
    std::chrono::milliseconds pttkeepalive{0};
    // station: silence after which a keep-alive operator's PTT is released; 0 off
    std::chrono::milliseconds pttdeadman{0};
    // operator: keep-alive datagram interval while PTT is held, beside TCP; 0 off (at both roles)
    std::chrono::milliseconds pttdatagram{0};
    // station: the power-on line's port number ("" none), line, pulse and level; the off command
    QString powerport;
    PttLine powerline = PttLine::Rts;
    std::chrono::milliseconds powerpulse{500};
    bool poweractivelow = false;
    QString poweroff = QStringLiteral("PS0;");
    // station: the transmission log's size before rotation, and the rotated files kept
    int64_t txlogsize = 1048576;
    int txlogkeep = 5;

    bool isOperator() const { return mode == Role::Operator; }
    bool isStation() const { return mode == Role::Station; }
    bool isClient() const { return netmode == NetRole::Client; }
    bool isServer() const { return netmode == NetRole::Server; }
    bool mumbleAudio() const { return audiosource == AudioSource::Mumble; }
    bool sonobusAudio() const { return audiosource == AudioSource::Sonobus; }
    PttLine pttLine() const { return DTRPTT; }

    form::AudioWindows &audioWindows() { return *m_audio; }

private:
    Environment m_env;
    Subscription m_statusLog; // every status line goes to the log
    bool m_routineShown = false;
    std::unique_ptr<form::AudioWindows> m_audio;
};

} // namespace form
