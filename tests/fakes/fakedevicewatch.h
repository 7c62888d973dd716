#pragma once

#include "platform/devicewatch.h"

#include <map>

namespace fakes {

// A device watch the test plays: it keeps what is watched and tells of a device on demand.
class FakeDeviceWatch : public platform::DeviceWatch {
public:
    void watch(int id, const QString &path, std::function<void()> appeared) override
    {
        m_watches[id] = {path, std::move(appeared)};
    }
    void cancel(int id) override { m_watches.erase(id); }

    bool watching(int id) const { return m_watches.count(id) > 0; }
    QString path(int id) const { return watching(id) ? m_watches.at(id).path : QString(); }
    // Something new is found at the path of watch id.
    void appear(int id)
    {
        const auto it = m_watches.find(id);
        if (it == m_watches.end())
            return;
        const std::function<void()> appeared = it->second.appeared;
        appeared();
    }

private:
    struct Watch {
        QString path;
        std::function<void()> appeared;
    };
    std::map<int, Watch> m_watches;
};

} // namespace fakes
