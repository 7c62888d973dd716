/*
 * Builds the main window's model: buttons, labels, lamps, text boxes and menu items, each with its
 * design caption and position in twips. It also carries out the form's services: message and input
 * boxes, the error trap around handlers, the status line and the settings store. The environment
 * passed in supplies the ports, the socket, the dialogs, the settings store, the program folder
 * and the end-of-program hook, and the form keeps it in m_env for later calls. The menus hold raw
 * pointers to the form's own items, so they are valid only while the form lives. The audio windows
 * are created last, after every control exists.
 */
#include "form/frmquenlar.h"

#include "form/audiowindows.h"
#include "platform/runtimeerror.h"

#include <QDir>
#include <QFileInfo>

// Changes to the status label and every message box's text are written to these two categories, so
// a session can be followed in the log without the window.
Q_LOGGING_CATEGORY(lcStatus, "ostrel.status")
Q_LOGGING_CATEGORY(lcMessage, "ostrel.message")

namespace form {

namespace {

// Gives the pointer that a Menu stores for an item, which keeps the menu lists below short.
MenuItem *item(MenuItem &m)
{
    return &m;
}

} // namespace

// Each control is given its name, its design caption and its position as {left, top, width,
// height} in twips; the ports and the socket are taken from env before env itself is moved into
// m_env.
frmQuenlar::frmQuenlar(Environment env)
    : cmdListen("cmdListen", "Server &Listen", {120, 2760, 855, 495}),
      cmdShutdown("cmdShutdown", "Server &Shutdown", {1080, 2760, 975, 495}),
      cmdConnect("cmdConnect", "Client &Connect", {2160, 2760, 855, 495}),
      cmdDisconnect("cmdDisconnect", "Client &Disconnect", {3120, 2760, 975, 495}),
      cmdConfigAudio("cmdConfigAudio", "&Audio Setup", {4200, 2760, 855, 495}),
      cmdExit("cmdExit", "E&xit", {5160, 2760, 855, 495}), cmdPTT("cmdPTT", "&PTT", {3120, 1680, 1455, 495}),
      txtVFOA("txtVFOA", "", {3120, 120, 2055, 435}), txtVFOB("txtVFOB", "", {3120, 600, 2055, 435}),
      lblVFOA("lblVFOA", "A", {2760, 120, 360, 435}), lblVFOB("lblVFOB", "B", {2760, 600, 360, 435}),
      lblIP("lblIP", "This PC local IP:", {120, 120, 2535, 255}),
      lblHost("lblHost", "This PC host name:", {120, 480, 2535, 255}),
      lblStatusCaption("lblStatusCaption", "Status:", {120, 840, 600, 240}),
      lblNetworkStatus("lblNetworkStatus", "Network Status", {120, 1200, 1575, 255}),
      lblLocalFootswitch("lblLocalFootswitch", "Local Footswitch (DSR)", {120, 1560, 1680, 255}),
      lblRadioPTT("lblRadioPTT", "Radio PTT (DTR/RTS)", {120, 1920, 1680, 255}),
      lblRemoteVFO("lblRemoteVFO", "Remote VFO Enabled", {120, 2280, 1680, 255}),
      lblFSEnabled("lblFSEnabled", "Remote Footswitch Enabled", {2280, 2280, 1920, 255}),
      lblHeartbeat("lblHeartbeat", "Heartbeat", {4680, 2280, 720, 255}),
      lblPTT("lblPTT", "PTT", {2400, 1080, 480, 255}), lblSplit("lblSplit", "Split", {2880, 1080, 480, 255}),
      lblCW("lblCW", "CW", {3360, 1080, 380, 255}), lblLSB("lblLSB", "LSB", {3740, 1080, 460, 255}),
      lblUSB("lblUSB", "USB", {4200, 1080, 600, 255}), lblFM("lblFM", "FM", {4800, 1080, 480, 255}),
      lblAM("lblAM", "AM", {5280, 1080, 360, 255}), lblData("lblData", "DATA", {5640, 1080, 600, 255}),
      lblStatus("lblStatus", "", {720, 840, 2025, 240}), shpPort1("shpPort1", {1800, 1200, 495, 255}),
      shpDSR("shpDSR", {1800, 1560, 495, 255}), shpDTR("shpDTR", {1800, 1920, 495, 255}),
      shpVFOEnabled("shpVFOEnabled", {1800, 2280, 495, 255}),
      shpFSEnabled("shpFSEnabled", {4200, 2280, 495, 255}), shpHB("shpHB", {5400, 2280, 495, 255}),
      shpPTT("shpPTT", {2400, 1440, 255, 135}), shpSplit("shpSplit", {2880, 1440, 255, 135}),
      shpCW("shpCW", {3360, 1440, 255, 135}), shpLSB("shpLSB", {3740, 1440, 255, 135}),
      shpUSB("shpUSB", {4200, 1440, 255, 135}), shpFM("shpFM", {4800, 1440, 255, 135}),
      shpAM("shpAM", {5280, 1440, 255, 135}), shpData("shpData", {5720, 1440, 255, 135}),
      mnuPortsAssign("mnuPortsAssign", QStringLiteral("&Assign device\u2026")),
      mnuVFOAssign("mnuVFOAssign", QStringLiteral("&Assign device\u2026")),
      mnuTCPPort1("mnuTCPPort1", "TCP Port 9877"), mnuTCPPort2("mnuTCPPort2", "TCP Port 9878"),
      mnuClient("mnuClient", "Remote &Operator"), mnuServer("mnuServer", "Remote &Station"),
      mnuNetClient("mnuNetClient", "Network &Client"),
      mnuNetServer("mnuNetServer", "Network S&erver (requires cloud connect or port forwarding)"),
      mnuNetAutoconnect("mnuNetAutoconnect", "&Automatically Connect"),
      mnuMinimized("mnuMinimized", "&Run Minimized"), mnuTimeout("mnuTimeout", "&Timeout Timer Value"),
      mnuDefineTCP1("mnuDefineTCP1", "Define TCP Port &1"),
      mnuDefineTCP2("mnuDefineTCP2", "Define TCP Port &2"), mnuFSEnabled("mnuFSEnabled", "&FS Enabled"),
      mnuDTRPTT("mnuDTRPTT", "FS &DTR PTT"), mnuRTSPTT("mnuRTSPTT", "FS RT&S PTT"),
      mnuVFOEnabled("mnuVFOEnabled", "&VFO Enabled"), mnuChangeKey("mnuChangeKey", "&Change Encryption Key"),
      mnuPoll("mnuPoll", "&Polling Enabled"), mnuPollTimer("mnuPollTimer", "P&olling Timer Value"),
      mnuDebounce("mnuDebounce", "Footswitch &Debounce Value"),
      mnuRigctl("mnuRigctl", "&Hamlib Rig Control Server"),
      mnuSecureLink("mnuSecureLink", "Authenticated &Link"),
      mnuRTTYOffset("mnuRTTYOffset", "Enable RTTY &Offset"),
      mnuRTTYOffsetValue("mnuRTTYOffsetValue", "Change RTTY Offset &Value"),
      mnuMumbleAudio("mnuMumbleAudio", "&Mumble Audio"), mnuSonobusAudio("mnuSonobusAudio", "&Sonobus Audio"),
      mnuUserGuide("mnuUserGuide", "&User Guide"), mnuViewReadme("mnuViewReadme", "View &Readme File"),
      mnuHelpAbout("mnuHelpAbout", "&About Ostrel"), mnuRadioOn("mnuRadioOn", "Radio &On"),
      mnuRadioOff("mnuRadioOff", "Radio O&ff"), mnuTxLogFolder("mnuTxLogFolder", "Transmission &Log Folder"),
      MSComm1(env.fsPort), MSComm2(env.vfoPort), wskServer1(env.socket), m_env(std::move(env))
{
    // The window's title is kDesignCaption until a handler changes it.
    window.setCaption(QString::fromLatin1(kDesignCaption));
    // The subscription is held in m_statusLog, so every change of the status text is logged until
    // the form is destroyed.
    m_statusLog = lblStatus.subscribe([this] { qCInfo(lcStatus).noquote() << lblStatus.text(); });

    // The FS and VFO menus get separate items for the same 16 ports, so each menu carries its own
    // check marks.
    for (int n = 1; n <= 16; ++n) {
        // Ports 1 to 9 carry their digit as access key; 10 to 16 have none.
        const QString caption = n <= 9 ? QStringLiteral("Com&%1").arg(n) : QStringLiteral("Com%1").arg(n);
        mnuPortsCom[n - 1] = std::make_unique<MenuItem>(QStringLiteral("mnuPortsCom%1").arg(n), caption);
        mnuVFOCom[n - 1] = std::make_unique<MenuItem>(QStringLiteral("mnuVFOCom%1").arg(n), caption);
    }

    // Each port menu lists Com1 to Com16 in order and then its Assign item, 17 items in all.
    Menu fsPorts{"mnuPorts", "&FS Port", {}};
    Menu vfoPorts{"mnuVFO", "&VFO Port", {}};
    for (int i = 0; i < 16; ++i) {
        fsPorts.items.push_back(mnuPortsCom[i].get());
        vfoPorts.items.push_back(mnuVFOCom[i].get());
    }
    fsPorts.items.push_back(&mnuPortsAssign);
    vfoPorts.items.push_back(&mnuVFOAssign);
    menus.push_back(std::move(fsPorts));
    menus.push_back(std::move(vfoPorts));
    // menus holds the top-level menus in this order: FS Port, VFO Port, Network Port, Mode,
    // Options, RTTY, Audio, Radio, Help.
    menus.push_back({"mnuNetwork", "&Network Port", {item(mnuTCPPort1), item(mnuTCPPort2)}});
    menus.push_back(
        {"mnuMode", "&Mode", {item(mnuClient), item(mnuServer), item(mnuNetClient), item(mnuNetServer)}});
    menus.push_back({"mnuOptions",
                     "&Options",
                     {item(mnuNetAutoconnect), item(mnuMinimized), item(mnuTimeout), item(mnuDefineTCP1),
                      item(mnuDefineTCP2), item(mnuFSEnabled), item(mnuDTRPTT), item(mnuRTSPTT),
                      item(mnuVFOEnabled), item(mnuChangeKey), item(mnuSecureLink), item(mnuPoll),
                      item(mnuPollTimer), item(mnuDebounce), item(mnuRigctl)}});
    menus.push_back({"mnuRTTY", "&RTTY", {item(mnuRTTYOffset), item(mnuRTTYOffsetValue)}});
    menus.push_back({"mnuAudio", "A&udio", {item(mnuMumbleAudio), item(mnuSonobusAudio)}});
    menus.push_back({"mnuRadio", "Ra&dio", {item(mnuRadioOn), item(mnuRadioOff), item(mnuTxLogFolder)}});
    menus.push_back({"mnuHelp", "&Help", {item(mnuUserGuide), item(mnuViewReadme), item(mnuHelpAbout)}});

    // Created only after every control is built, since AudioWindows keeps a reference to this form
    // for both of its windows.
    m_audio = std::make_unique<form::AudioWindows>(*this);
}

// Defined in this file, which includes audiowindows.h, so the unique_ptr to AudioWindows is
// destroyed where that type is complete.
frmQuenlar::~frmQuenlar() = default;

void frmQuenlar::MsgBox(const QString &text, const QString &title, platform::Dialogs::Icon icon)
{
    // An empty title falls back to kAppTitle. The title and the text are logged before the dialog
    // is asked to show them.
    const QString shownTitle = title.isEmpty() ? QString::fromLatin1(kAppTitle) : title;
    qCInfo(lcMessage).noquote() << shownTitle + QStringLiteral(": ") + text;
    m_env.dialogs.message(text, shownTitle, icon);
}

void frmQuenlar::errorReport(const QString &context, const platform::RuntimeError &e)
{
    // The message names the handler's context first, then the error's own report, and is shown
    // under the application title with the information icon.
    MsgBox(QStringLiteral("VB6 runtime error (") + context + QStringLiteral("): ") + e.report(), QString(),
           platform::Dialogs::Icon::Information);
}

void frmQuenlar::trap(const QString &context, const std::function<void()> &body)
{
    // Passes body to trapErrors with a handler that reports any RuntimeError under the same
    // context it was given.
    platform::trapErrors(context, body, [&](const platform::RuntimeError &e) { errorReport(context, e); });
}

void frmQuenlar::trapSend(const QString &context, const QString &refusal, const QString &refusalTitle,
                          const std::function<void()> &body)
{
    platform::trapErrors(context, body, [&](const platform::RuntimeError &e) {
        // Only this one error number shows the caller's refusal text and title; every other error
        // gets the usual runtime error report.
        if (e.number() == platform::err::kWrongProtocolOrState)
            MsgBox(refusal, refusalTitle);
        else
            errorReport(context, e);
    });
}

void frmQuenlar::setRoutineStatus(const QString &text)
{
    // The routine text replaces the label only when the label is empty or already shows routine
    // text, and only when the text differs; otherwise it is only logged. For example, with an
    // empty label "A" is shown and m_routineShown becomes true, and a second "A" is only logged.
    // Either way, each text is logged once.
    if ((m_routineShown || lblStatus.text().isEmpty()) && lblStatus.text() != text) {
        lblStatus.setText(text); // logged as it changes
        m_routineShown = true;
    } else {
        qCInfo(lcStatus).noquote() << text;
    }
}

void frmQuenlar::clearRadioDisplay()
{
    // Only five lamps are darkened (USB, LSB, CW, PTT and Split); FM, AM and Data keep their
    // state.
    for (Lamp *lamp : {&shpUSB, &shpLSB, &shpCW, &shpPTT, &shpSplit})
        lamp->setFillStyle(Lamp::kTransparent);
    txtVFOA.setText(QString());
    txtVFOB.setText(QString());
}

void showSwitch(int choice, MenuItem &whenOn, MenuItem *whenOff)
{
    // A choice of 1 checks whenOn and unchecks whenOff, and 0 does the reverse; any other value
    // unchecks both. whenOff may be null for a switch that has a single item.
    whenOn.setChecked(choice == 1);
    if (whenOff)
        whenOff->setChecked(choice == 0);
}

QString frmQuenlar::InputBox(const QString &prompt, const QString &title, const QString &defaultAnswer)
{
    // As in MsgBox, an empty title becomes kAppTitle.
    return m_env.dialogs.input(prompt, title.isEmpty() ? QString::fromLatin1(kAppTitle) : title,
                               defaultAnswer);
}

QString frmQuenlar::programFile(const QString &fileName) const
{
    // fileName is resolved against the environment's program folder; QDir::filePath returns an
    // absolute fileName unchanged.
    return QDir(m_env.programFolder).filePath(fileName);
}

void frmQuenlar::loadIcon(const QString &fileName)
{
    // Compiled into the program, so that a PTT change never reads a file.
    const QString path = QStringLiteral(":/icons/") + fileName;
    // Checked against Qt's resources under :/icons/. A missing icon throws kFileNotFound and
    // leaves the window's icon unchanged, and the caller's trap reports the error.
    if (!QFileInfo(path).isFile())
        throw platform::RuntimeError(platform::err::kFileNotFound, QStringLiteral("File not found"));
    window.setIconFile(path);
}

QString frmQuenlar::GetSetting(const QString &key, const QString &defaultValue) const
{
    // Plain keys go under the fixed "settings" section; the Key overloads below use each key's own
    // section and its fallback value.
    return m_env.settings.GetSetting(QStringLiteral("settings"), key, defaultValue);
}

void frmQuenlar::SaveSetting(const QString &key, const QString &value)
{
    m_env.settings.SaveSetting(QStringLiteral("settings"), key, value);
}

QString frmQuenlar::GetSetting(const settings::Key &key) const
{
    return m_env.settings.GetSetting(QString::fromLatin1(key.section), key.key(), key.fallbackValue());
}

void frmQuenlar::SaveSetting(const settings::Key &key, const QString &value)
{
    m_env.settings.SaveSetting(QString::fromLatin1(key.section), key.key(), value);
}

bool frmQuenlar::readFsComPort()
{
    // Reads the setting into comport on every call. When it is empty, the selection message is
    // shown and false is returned, so the caller can stop.
    comport = GetSetting(settings::kComPort);
    if (!comport.isEmpty())
        return true;
    MsgBox(QStringLiteral("Please select a FS Com port first - Remote Operator port FS is connected to, "
                          "Remote Station virtual serial port pair that connects to N1MM."),
           QStringLiteral("FS Com Port error"));
    return false;
}

void frmQuenlar::endProgram()
{
    // When no hook is set, ending the program does nothing.
    if (m_env.endProgram)
        m_env.endProgram();
}

std::vector<const Button *> frmQuenlar::buttons() const
{
    // Seven buttons, each listed once, for the window to draw.
    return {&cmdListen, &cmdShutdown, &cmdConnect, &cmdDisconnect, &cmdConfigAudio, &cmdExit, &cmdPTT};
}

std::vector<const TextControl *> frmQuenlar::labels() const
{
    // Label and TextBox are one type, but only the 20 labels are listed here, not the text boxes.
    return {&lblIP,       &lblHost,      &lblStatusCaption, &lblNetworkStatus, &lblLocalFootswitch,
            &lblRadioPTT, &lblRemoteVFO, &lblFSEnabled,     &lblHeartbeat,     &lblPTT,
            &lblSplit,    &lblCW,        &lblLSB,           &lblUSB,           &lblFM,
            &lblAM,       &lblData,      &lblVFOA,          &lblVFOB,          &lblStatus};
}

std::vector<Lamp *> frmQuenlar::lamps()
{
    // All 14 lamps, given as mutable pointers, unlike the const lists that buttons() and labels()
    // return.
    return {&shpPort1, &shpDSR, &shpDTR, &shpVFOEnabled, &shpFSEnabled, &shpHB, &shpPTT,
            &shpSplit, &shpCW,  &shpLSB, &shpUSB,        &shpFM,        &shpAM, &shpData};
}

} // namespace form
