#pragma once

#include "platform/timer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace audio {

// How often the far end may have a client started here: a replayed or repeated request beyond one
// in kGapMs is dropped, and the drops of a burst are counted in one log line once it has passed.
class RemoteStarts {
public:
    static constexpr int64_t kGapMs = 3000;

    // `client` names it in the log ("Mumble"); `timer` counts a burst out.
    RemoteStarts(QString client, std::unique_ptr<platform::Timer> timer);
    ~RemoteStarts();
    RemoteStarts(const RemoteStarts &) = delete;
    RemoteStarts &operator=(const RemoteStarts &) = delete;

    // True: the start may go on, and the next one waits kGapMs from now.
    bool admit(int64_t nowMs);
    int dropped() const { return m_dropped; }

private:
    void tally();

    QString m_client;
    std::unique_ptr<platform::Timer> m_timer;
    int64_t m_lastMs = 0;
    bool m_any = false;
    int m_dropped = 0; // in the burst not yet logged
};

} // namespace audio
