#pragma once

#include "fakes/fakedatagramsocket.h"
#include "fakes/fakelineserver.h"
#include "fakes/manualclock.h"
#include "form/frmquenlar.h"
#include "platform/dialogs.h"
#include "platform/keystate.h"
#include "platform/portmap.h"
#include "platform/serialdevices.h"
#include "platform/serialport.h"
#include "platform/settingsstore.h"
#include "platform/socket.h"

#include <QString>
#include <QStringList>
#include <algorithm>

#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace fakes {

// A serial port with its lines and bytes in plain view; devices listed in `present` exist.
class FakeSerialPort : public platform::SerialPort {
public:
    int16_t CommPort() const override { return m_port; }
    void setCommPort(int16_t n) override;
    bool PortOpen() const override { return m_open; }
    void setPortOpen(bool open) override;
    QString Settings() const override { return m_settings; }
    void setSettings(const QString &s) override { m_settings = s; }
    bool DTREnable() const override { return m_dtr; }
    void setDTREnable(bool on) override;
    bool RTSEnable() const override { return m_rts; }
    void setRTSEnable(bool on) override;
    QString lineFailure() const override { return m_open ? m_lineFailure : QString(); }
    int16_t RThreshold() const override { return m_threshold; }
    void setRThreshold(int16_t n) override { m_threshold = n; }
    bool DSRHolding() const override { return m_open && dsr; }
    QString Input() override;
    void setOutput(const QString &data) override;
    // "/dev/fakeN", or with a port map the device it names, as the program's ports read it.
    QString devicePath(int16_t n) const override
    {
        return portMap ? platform::devicePath(*portMap, n) : QStringLiteral("/dev/fake%1").arg(n);
    }

    // Test side: the far end writes, raises DSR, or the device goes away.
    void receive(const QString &data);
    void setDsr(bool on);
    void unplug();

    const platform::SettingsStore *portMap = nullptr;
    std::vector<int16_t> present{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<int16_t> busy;
    bool dsr = false;
    // While set, the device refuses every line change with this cause ("DTR 1 refused").
    QString refuseLines;
    QString written;
    // Every line change and open/close in order, e.g. "open 3", "DTR 1", "RTS 0", "close".
    QStringList events;
    int opens = 0;

private:
    void lineChange(const char *line, bool on);

    int16_t m_port = 1;
    bool m_open = false;
    QString m_settings = QStringLiteral("9600,N,8,1");
    bool m_dtr = false, m_rts = false;
    QString m_lineFailure;
    int16_t m_threshold = 0;
    QString m_input;
};

// A socket whose far side the test plays: it records calls and raises events on demand.
class FakeSocket : public platform::Socket {
public:
    int32_t LocalPort() const override { return m_localPort; }
    void setLocalPort(int32_t p) override { m_localPort = p; }
    QString LocalHostName() const override { return QStringLiteral("shack-pc"); }
    QString LocalIP() const override { return QStringLiteral("192.0.2.10"); }
    int16_t State() const override { return state; }
    QString RemoteHost() const override { return remoteHost; }
    int32_t RemotePort() const override { return remotePort; }
    void Connect(const QString &host, int32_t port) override;
    void Listen() override;
    void Accept(int32_t requestID) override;
    void SendData(const QString &data) override;
    QString GetData() override;
    void Close() override;
    void setPresharedKey(const QByteArray &key) override;
    bool Secure() const override { return state == Connected && m_secure; }
    void setDeadRouteMs(int32_t ms) override { deadRouteMs = ms; }

    // Test side.
    // A client asks the listening server; in the authenticated link one that finished its
    // handshake, while a connected peer stays connected.
    // Accept takes the newcomer's address when one is given.
    void peerConnects(int32_t requestID, const QString &host = QString(), int32_t port = 0);
    void connected(); // the client's connection comes up
    void peerSends(const QString &data);
    void peerCloses();
    void fail(int32_t number = 10061, const QString &description = QStringLiteral("Connection refused"));
    // The authenticated link's server turned a newcomer away.
    void refuse(int32_t number, const QString &peer, const QString &description = QString());

    int16_t state = Closed;
    QStringList calls; // "Close", "Listen 9877", "Connect host 9877", "Accept 5"
    QStringList sent;
    QString remoteHost;
    int32_t remotePort = 0;
    QByteArray presharedKey;    // the last key given
    int presharedKeysGiven = 0; // how often one was given
    int32_t deadRouteMs = 0;    // the last bound given
    qsizetype readAhead = 0;    // most GetData hands out at once, as the real socket's cap; 0: all
    qsizetype held() const { return m_inbox.size(); }

private:
    int32_t m_localPort = 0;
    QString m_inbox;
    bool m_secure = false; // the key was set at the last Connect or Listen
    std::map<int32_t, std::pair<QString, int32_t>> m_newcomers;
};

// Records every notice and answers prompts from a queue ("" once it is empty).
class FakeDialogs : public platform::Dialogs {
public:
    struct Shown {
        QString text, title;
        Icon icon;
    };
    void message(const QString &text, const QString &title, Icon icon) override;
    QString input(const QString &prompt, const QString &title, const QString &defaultAnswer) override;
    // From the answers too; once they are spent, Cancel.
    std::optional<QString> secret(const QString &prompt, const QString &title) override;
    // From choices; once they are spent, Cancel. Each offer is kept.
    int choose(const QString &prompt, const QString &title, const QStringList &items, int current) override;
    QString openFile(const QString &title, const QString &initialDir, const QString &filter) override;

    struct Offer {
        QString prompt;
        QStringList items;
        int current;
    };
    std::vector<Offer> offers;
    std::deque<int> choices;
    QStringList secretPrompts;
    std::vector<Shown> messages;
    QStringList prompts;
    std::deque<QString> answers;
    std::deque<QString> files;
    QStringList texts() const;
};

// Records what would be started; fails when told to.
class FakeLauncher : public platform::Launcher {
public:
    int64_t startDetached(const QString &program, const QStringList &arguments) override;
    // Recorded as a start of "xdg-open" with the path; no viewer when `fail` or `noViewer`.
    void openDocument(const QString &path, std::function<void(bool opened)> done) override;
    bool terminate(int64_t pid) override;
    bool stillRuns(int64_t pid) const override
    {
        return std::find(running.begin(), running.end(), pid) != running.end();
    }
    // Answers at once, as a lookup done before would; with holdVersions, at answerVersions().
    void packageVersion(const QString &program, std::function<void(const QString &version)> done) override;
    QString configFolder() const override { return config; }
    // Answers the lookups held so far with `version`, in the order they were asked.
    void answerVersions();

    std::vector<int64_t> running; // started and not yet ended; terminate() ends them
    std::vector<int64_t> terminated;
    QString version;          // what packageVersion() reports
    QStringList versionAsked; // the programs packageVersion() was asked about
    bool holdVersions = false;
    std::vector<std::function<void(const QString &)>> heldVersions;
    QString config; // configFolder()
    struct Started {
        QString program;
        QStringList arguments;
    };
    std::vector<Started> started;
    bool fail = false;
    bool noViewer = false;
};

// Everything a form needs, owned in one place; the program folder holds the two icons.
struct Rig {
    Rig();
    ~Rig();

    form::Environment environment();

private:
    struct Folder;
    std::unique_ptr<Folder> m_folder;

public:
    platform::ManualClock clock;
    FakeSerialPort fs, vfo;
    FakeSerialPort power; // the power-on line's own port
    FakeSocket socket;
    FakeLineServer rigctlServer;
    FakeDatagramSocket datagrams;
    bool withDatagrams = false; // the keep-alive datagram path: off unless a test wants it
    FakeDialogs dialogs;
    FakeLauncher launcher;
    std::vector<platform::SerialDevice> serialDevices; // what "Assign device…" finds present
    platform::KeyStateTable keys;
    platform::SettingsStore settings; // a file in the program folder
    QString programFolder;
    QString storeKey = QStringLiteral("Z5 Lumber Gatehouse");
    int endCalls = 0;
};

} // namespace fakes
