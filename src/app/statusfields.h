#pragma once

#include <QString>

#include <memory>

namespace form {
class frmQuenlar;
}
namespace link {
class DatagramPath;
class Dispatcher;
class LinkControl;
class LinkEcho;
} // namespace link
namespace cat {
class RigControlServer;
}
namespace platform {
class Timer;
}

namespace app {

// Writes the status bar's fields from the state they show: the link and how it is carried, its
// round trip, the key's risk and the rig control server. Refreshed after every event the program
// handles and every half second, so a countdown and a client that came or went show too.
class StatusFields {
public:
    static constexpr int kRefreshMs = 1000; // whole seconds are the finest any field counts

    StatusFields(form::frmQuenlar &form, const link::LinkControl &link, const link::Dispatcher &dispatcher,
                 const link::LinkEcho &echo, const cat::RigControlServer &rigctl,
                 const link::DatagramPath &datagrams);
    ~StatusFields();
    StatusFields(const StatusFields &) = delete;
    StatusFields &operator=(const StatusFields &) = delete;

    void refresh();

private:
    void showLink();
    void showRoundTrip();
    void showKeyRisk();
    void showRigctl();
    void showKeepAlive();

    form::frmQuenlar &m_form;
    const link::LinkControl &m_link;
    const link::Dispatcher &m_dispatcher;
    const link::LinkEcho &m_echo;
    const cat::RigControlServer &m_rigctl;
    const link::DatagramPath &m_datagrams;
    std::unique_ptr<platform::Timer> m_timer;
};

} // namespace app
