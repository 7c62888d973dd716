#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace form {
class frmQuenlar;
}
namespace platform {
class Timer;
}

namespace securelink {

class Heartbeat;

// Everything that arrives on the link: the heartbeat, and each sealed text opened and acted
// on by itself, in the order it came.
class Dispatcher {
public:
    // Operations of other subsystems that messages lead to; an empty one is not wired yet.
    struct Operations {
        std::function<void(const QString &)> catDisplayUpdate;
        std::function<void()> radioKey, radioUnkey; // at the station, telling the line on the status
        std::function<void()> pttKeepAlive;         // at a station that keys the radio: PTT is still held
        std::function<void()> stationReleased;      // at the operator: the station's dead-man released PTT
        std::function<bool()> mumbleConnect, mumbleDisconnect, sonobusConnect, sonobusDisconnect;
    };

    static constexpr int kMaxKept = 64 * 1024;
    // Each sealed text costs a key derivation: a flood is worked off in slices, so the
    // heartbeat, the footswitch and the window keep running between them.
    static constexpr int kOpenPerSlice = 16;

    Dispatcher(form::frmQuenlar &form, Heartbeat &heartbeat);
    ~Dispatcher();

    void setOperations(Operations ops) { m_ops = std::move(ops); }

    void wskServer1_DataArrival();
    // A new connection starts with nothing kept from the last one.
    void reset();

private:
    void work(const QString &data);
    void take(const QString &opened);
    void act(const QString &message);
    bool audio(const QString &message, bool firstMatchOnly);

    form::frmQuenlar &m_form;
    Heartbeat &m_heartbeat;
    Operations m_ops;
    QString m_kept;
    QString m_tentative; // acted on already; acted on again only if the next arrival extends it
    std::unique_ptr<platform::Timer> m_more; // picks up texts a slice left
    bool m_toldUnreadable = false;           // this connection's unreadable texts have been told of
};

} // namespace securelink
