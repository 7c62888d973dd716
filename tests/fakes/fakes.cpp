/*
 * Implements the serial port, socket, dialog and launcher doubles, and the Rig that owns one of
 * each. Each double keeps what the program did in public lists such as events, calls, sent,
 * messages and started. Test-side methods such as receive, peerSends and peerConnects change the
 * fake's state and then call the program's handlers. Dialog answers and launcher results come from
 * queues and flags that the test sets beforehand. Rig also writes the files a form expects into a
 * temporary program folder, then hands all of this out through environment().
 */
#include "fakes/fakes.h"

#include "platform/runtimeerror.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace fakes {

using platform::RuntimeError;

void FakeSerialPort::setCommPort(int16_t n)
{
    // The number can only change while the port is closed, and it must lie in 1..16.
    if (m_open)
        throw RuntimeError(platform::err::kPortAlreadyOpen, QStringLiteral("Port already open"));
    if (n < 1 || n > 16)
        throw RuntimeError(platform::err::kInvalidPortNumber, QStringLiteral("Invalid port number"));
    m_port = n;
}

void FakeSerialPort::setPortOpen(bool open)
{
    if (!open) {
        if (m_open)
            events << QStringLiteral("close");
        m_open = false;
        return;
    }
    if (m_open)
        throw RuntimeError(platform::err::kPortAlreadyOpen, QStringLiteral("Port already open"));
    // At open the device must be listed in `present` and absent from `busy`. These give the two
    // error codes the program sees.
    if (std::find(present.begin(), present.end(), m_port) == present.end())
        throw RuntimeError(platform::err::kInvalidPortNumber, QStringLiteral("Invalid port number"));
    if (std::find(busy.begin(), busy.end(), m_port) != busy.end())
        throw RuntimeError(platform::err::kPortAlreadyOpen, QStringLiteral("Port already open"));
    m_open = true;
    // The line failure is taken from refuseLines at open, and again at each line change.
    m_lineFailure = refuseLines;
    ++opens;
    // An open logs three entries, for example "open 3", "DTR 0", "RTS 0", so tests can check the
    // line levels the port opened with.
    events << QStringLiteral("open %1").arg(m_port) << QStringLiteral("DTR %1").arg(m_dtr)
           << QStringLiteral("RTS %1").arg(m_rts);
}

void FakeSerialPort::lineChange(const char *line, bool on)
{
    // On a closed port the line level is still stored, as its setter runs first, but no event is
    // logged.
    if (!m_open)
        return;
    m_lineFailure = refuseLines;
    // A refused change is logged with a suffix, for example "DTR 1 refused". Clearing refuseLines
    // lets the next change go through.
    events << QStringLiteral("%1 %2%3")
                  .arg(QLatin1String(line))
                  .arg(on)
                  .arg(refuseLines.isEmpty() ? QString() : QStringLiteral(" refused"));
}

void FakeSerialPort::setDTREnable(bool on)
{
    m_dtr = on;
    lineChange("DTR", on);
}

void FakeSerialPort::setRTSEnable(bool on)
{
    m_rts = on;
    lineChange("RTS", on);
}

QString FakeSerialPort::Input()
{
    QString data;
    // Swapping hands over everything received so far and leaves the buffer empty for the next
    // read.
    data.swap(m_input);
    return data;
}

void FakeSerialPort::setOutput(const QString &data)
{
    if (!m_open)
        throw RuntimeError(platform::err::kPortNotOpen, QStringLiteral("The device is not open"));
    written += data;
}

void FakeSerialPort::receive(const QString &data)
{
    m_input += data;
    // The comm event is raised whether or not the port is open.
    raiseOnComm();
}

void FakeSerialPort::setDsr(bool on)
{
    // Repeating the same DSR level raises nothing. A change on a closed port is stored and raises
    // nothing.
    if (dsr == on)
        return;
    dsr = on;
    if (m_open)
        raiseOnComm();
}

void FakeSerialPort::unplug()
{
    // Unplugging closes the port without a "close" entry. It logs "lost" and raises the lost event
    // instead.
    m_open = false;
    events << QStringLiteral("lost");
    raiseOnLost(QStringLiteral("device removed"));
}

void FakeSocket::Connect(const QString &host, int32_t port)
{
    calls << QStringLiteral("Connect %1 %2").arg(host).arg(port);
    remoteHost = host;
    remotePort = port;
    state = Connecting;
    // Secure() follows whether a key was set at the moment of Connect. A key given later counts
    // only from the next Connect or Listen.
    m_secure = !presharedKey.isEmpty();
}

void FakeSocket::Listen()
{
    calls << QStringLiteral("Listen %1").arg(m_localPort);
    state = Listening;
    m_secure = !presharedKey.isEmpty();
}

void FakeSocket::setPresharedKey(const QByteArray &key)
{
    presharedKey = key;
    ++presharedKeysGiven;
}

void FakeSocket::Accept(int32_t requestID)
{
    calls << QStringLiteral("Accept %1").arg(requestID);
    // Accept takes the address recorded by peerConnects for this request, if any. Otherwise the
    // earlier remote address stays.
    if (const auto newcomer = m_newcomers.find(requestID); newcomer != m_newcomers.end()) {
        remoteHost = newcomer->second.first;
        remotePort = newcomer->second.second;
        m_newcomers.erase(newcomer);
    }
    state = Connected;
}

void FakeSocket::SendData(const QString &data)
{
    if (state != Connected)
        throw RuntimeError(platform::err::kWrongProtocolOrState,
                           QStringLiteral("Wrong protocol or connection state for the requested "
                                          "transaction or request"));
    sent << data;
}

QString FakeSocket::GetData()
{
    QString data;
    // With readAhead 4 and "ABCDEFG" held, one read returns "ABCD" and the next "EFG". An inbox of
    // exactly readAhead characters is returned whole.
    if (readAhead > 0 && m_inbox.size() > readAhead) {
        data = m_inbox.left(readAhead);
        m_inbox.remove(0, readAhead);
        return data;
    }
    data.swap(m_inbox);
    return data;
}

void FakeSocket::Close()
{
    calls << QStringLiteral("Close");
    state = Closed;
}

void FakeSocket::peerConnects(int32_t requestID, const QString &host, int32_t port)
{
    if (!host.isEmpty())
        m_newcomers[requestID] = {host, port};
    // An authenticated link that is already connected stays connected when another peer asks. In
    // every other case the state becomes ConnectionPending.
    if (!(m_secure && state == Connected))
        state = ConnectionPending;
    if (events().connectionRequest)
        events().connectionRequest(requestID);
}

void FakeSocket::connected()
{
    state = Connected;
    if (events().connect)
        events().connect();
}

void FakeSocket::peerSends(const QString &data)
{
    m_inbox += data;
    // The handler gets the total held, not the size of this piece. Two sends of 3 before any read
    // report 3, then 6.
    if (events().dataArrival)
        events().dataArrival(static_cast<int32_t>(m_inbox.size()));
}

void FakeSocket::peerCloses()
{
    state = Closing;
    if (events().close)
        events().close();
}

void FakeSocket::refuse(int32_t number, const QString &peer, const QString &description)
{
    // A refusal only raises the event. The socket's state stays as it is.
    if (events().refused)
        events().refused(number, description, peer);
}

void FakeSocket::fail(int32_t number, const QString &description)
{
    // Failing sets the Error state before the handler runs, so the handler sees it.
    state = Error;
    if (events().error)
        events().error(number, description);
}

void FakeDialogs::message(const QString &text, const QString &title, Icon icon)
{
    messages.push_back({text, title, icon});
}

QString FakeDialogs::input(const QString &prompt, const QString &, const QString &)
{
    prompts << prompt;
    // Once the answers run out, input returns an empty string. Each prompt is still recorded.
    if (answers.empty())
        return QString();
    QString a = answers.front();
    answers.pop_front();
    return a;
}

std::optional<QString> FakeDialogs::secret(const QString &prompt, const QString &)
{
    secretPrompts << prompt;
    if (answers.empty())
        return std::nullopt;
    QString a = answers.front();
    answers.pop_front();
    return a;
}

int FakeDialogs::choose(const QString &prompt, const QString &, const QStringList &items, int current)
{
    offers.push_back({prompt, items, current});
    // Once the choices run out, -1 is returned, which stands for Cancel. The offer is still
    // recorded.
    if (choices.empty())
        return -1;
    const int c = choices.front();
    choices.pop_front();
    return c;
}

QString FakeDialogs::openFile(const QString &, const QString &, const QString &)
{
    if (files.empty())
        return QString();
    QString f = files.front();
    files.pop_front();
    return f;
}

QStringList FakeDialogs::texts() const
{
    QStringList out;
    for (const auto &m : messages)
        out << m.text;
    return out;
}

int64_t FakeLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    // A failed start returns 0 and records nothing.
    if (fail)
        return 0;
    started.push_back({program, arguments});
    // Never the same id twice in a test program, as a system hands them out.
    static int64_t next = 4242;
    const int64_t pid = next++;
    running.push_back(pid);
    return pid;
}

void FakeLauncher::openDocument(const QString &path, std::function<void(bool opened)> done)
{
    // The completion runs before this returns. It reports false when fail or noViewer is set, and
    // only an unfailed call is recorded.
    if (!fail)
        started.push_back({QStringLiteral("xdg-open"), {path}});
    done(!fail && !noViewer);
}

bool FakeLauncher::terminate(int64_t pid)
{
    // Only a pid that is still running can be ended once. A second terminate of the same pid
    // returns false.
    const auto it = std::find(running.begin(), running.end(), pid);
    if (it == running.end())
        return false;
    running.erase(it);
    terminated.push_back(pid);
    return true;
}

void FakeLauncher::packageVersion(const QString &program, std::function<void(const QString &version)> done)
{
    versionAsked << program;
    if (holdVersions)
        heldVersions.push_back(std::move(done));
    else
        done(version);
}

void FakeLauncher::answerVersions()
{
    // The held callbacks are moved out before any runs. Lookups asked from inside a callback,
    // while holdVersions is still set, then wait for the next answerVersions().
    const auto held = std::move(heldVersions);
    // A moved-from vector has no promised contents, so clear() makes it surely empty.
    heldVersions.clear();
    for (const auto &done : held)
        done(version);
}

struct Rig::Folder {
    QTemporaryDir dir;
};

// m_folder is declared before settings, so the temporary folder exists when the settings file path
// is built from it.
Rig::Rig()
    : m_folder(std::make_unique<Folder>()), settings(m_folder->dir.filePath(QStringLiteral("Ostrel.conf")))
{
    programFolder = m_folder->dir.path();
    // Each icon file gets placeholder bytes. The form only needs the files to exist in the program
    // folder.
    for (const char *name : {"Ostrel.ico", "Ostrel1.ico"}) {
        QFile f(programFolder + QLatin1Char('/') + QLatin1String(name));
        if (f.open(QIODevice::WriteOnly))
            f.write("icon");
    }
    // This user has run Mumble once: its wizards are done, so the other end may start it.
    launcher.config = programFolder + QStringLiteral("/config");
    QDir().mkpath(launcher.config + QStringLiteral("/Mumble"));
    QFile conf(launcher.config + QStringLiteral("/Mumble/Mumble.conf"));
    // The config file is written under launcher.config, which configFolder() reports to the
    // program.
    if (conf.open(QIODevice::WriteOnly))
        conf.write("[General]\nlastupdate=2\n\n[net]\ncertificate=@ByteArray(0\\x82)\n");
}

Rig::~Rig() = default;

form::Environment Rig::environment()
{
    form::Environment env{clock,
                          fs,
                          vfo,
                          socket,
                          dialogs,
                          settings,
                          launcher,
                          keys,
                          programFolder,
                          storeKey,
                          [this] { ++endCalls; }};
    // The optional parts are set after construction. datagrams is only set when withDatagrams is
    // true.
    env.rigctlServer = &rigctlServer;
    if (withDatagrams)
        env.datagrams = &datagrams;
    env.powerPort = &power;
    env.dataFolder = programFolder + QStringLiteral("/data");
    // The lambda reads serialDevices at each call, so a test may change the list after
    // environment() has been taken.
    env.serialDevices = [this] { return serialDevices; };
    return env;
}

} // namespace fakes
