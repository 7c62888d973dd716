#pragma once

#include "form/linkview.h"

#include <QString>
#include <QStringList>

#include "link/framing.h"
#include "link/pttlinereport.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class Timer;
}

namespace link {

class Heartbeat;

// Everything that arrives on the link: the heartbeat, and each message acted on by itself, in
// the order it came. On the plain stream messages are sealed texts, each opened here; inside the
// authenticated link they are frames.
class Dispatcher {
public:
    // Operations of other subsystems that messages lead to; an empty one is not wired yet.
    struct Operations {
        std::function<void(const QString &)> catDisplayUpdate;
        std::function<void()> radioKey, radioUnkey; // at the station, telling the line on the status
        std::function<void()> pttKeepAlive;         // at a station that keys the radio: PTT is still held
        std::function<void()> stationReleased;      // at the operator: the station's dead-man released PTT
        // at the operator: the station's word on its line, read into its state
        std::function<void(const PttLineReport &)> stationPttLine;
        // at the station: what pressed the PTT just sent; a power request (kPowerOn, kPowerOff,
        // kPowerAsk); CAT text written to the radio's port
        std::function<void(const QString &)> pttSource, powerRequest, catToRadio;
        // at the operator: the station's word on its radio's power, and why it refused a request
        std::function<void(const QString &)> powerState, powerRefused;
        std::function<bool()> mumbleConnect, mumbleDisconnect, sonobusConnect, sonobusDisconnect;
        // A frame of the authenticated link that may be the link echo's: true when it was.
        std::function<bool(const QString &)> linkEcho;
    };

    // While this much is held unread here and whole messages wait in it, nothing more is taken
    // from the socket: the socket holds at most its own read-ahead and TCP makes the sender
    // wait, so a flood costs bounded memory and loses nothing.
    static constexpr int kHoldBack = 16 * 1024;
    // An unfinished sealed text longer than this is no message of this program: it is dropped.
    static constexpr int kMaxKept = 64 * 1024;
    // Each sealed text costs a key derivation: a flood is worked off in slices, so the
    // heartbeat, the footswitch and the window keep running between them.
    static constexpr int kOpenPerSlice = 16;
    // Frames cost nothing to open; slices still let other events in between.
    static constexpr int kFramesPerSlice = 256;

    Dispatcher(const form::LinkView &form, Heartbeat &heartbeat);
    ~Dispatcher();

    void setOperations(Operations ops) { m_ops = std::move(ops); }
    // How a connection that cannot go on is ended: with one of platform::linkcause or
    // kThisEndNotSecure (link/linktexts.h).
    void setOnBroken(std::function<void(int32_t cause)> onBroken) { m_onBroken = std::move(onBroken); }

    void wskServer1_DataArrival();
    // A new connection starts with nothing kept from the last one.
    void reset();
    // Characters held here, taken from the socket and not yet acted on.
    qsizetype backlog() const;
    // Texts of this connection that did not open with the link key: the key differs.
    bool unreadableSeen() const { return m_toldUnreadable; }

private:
    // The one trap of every arrival: a failure loses what it acted on, shows the status line and
    // logs its cause.
    void trapArrival(const QString &context, const std::function<void()> &step);
    // The next slice: what is held, and more from the socket while little is held.
    void more();
    // Whether the socket is left unread: whole messages wait for their slices, and many.
    bool holdingBack() const;
    void take(const QString &data);
    void work(const QString &data);
    void actOpened(const QString &opened);
    void workFrames();
    // Whether the beginning of a plain connection may be read as the seed format: false while
    // too little is there, and when it is the authenticated link's (the connection is ended).
    bool plainStart(const QString &data);
    void broken(int32_t cause);
    void act(const QString &message);
    bool audio(const QString &message, bool firstMatchOnly);

    form::LinkView m_form;
    Heartbeat &m_heartbeat;
    Operations m_ops;
    QString m_kept;
    QString m_tentative;  // acted on already; acted on again only if the next arrival extends it
    FrameReader m_frames; // the authenticated link's stream
    std::function<void(int32_t)> m_onBroken;
    std::unique_ptr<platform::Timer> m_more; // picks up texts a slice left, and data left in the socket
    bool m_socketMayHold = false;            // data may wait in the socket: the next slice asks
    bool m_atStart = true;                   // nothing of this connection has been read yet
    bool m_toldUnreadable = false;           // this connection's unreadable texts have been told of
    bool m_workLeft = false;                 // whole messages wait in the backlog for the next slice
};

} // namespace link
