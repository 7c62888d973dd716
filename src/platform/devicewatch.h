#pragma once

#include <QString>

#include <functional>

namespace platform {

// Tells when a device node can be found again at a path, for a serial port whose USB adapter
// was pulled out and may be plugged in again.
class DeviceWatch {
public:
    virtual ~DeviceWatch() = default;

    // From now on calls `appeared` from the event loop, a moment after something new is found at
    // path (the node itself, a link to it, or the folders on the way, made anew or given other
    // permissions), until cancel(id). The device may still refuse to open: the caller tries and
    // waits for the next call if it does. A later watch with the same id replaces this one.
    virtual void watch(int id, const QString &path, std::function<void()> appeared) = 0;
    virtual void cancel(int id) = 0;
};

} // namespace platform
