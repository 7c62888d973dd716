#pragma once

#include "platform/keystate.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>

namespace platform {

class EvdevKeySource;
class XInput2KeySource;

// Moves a key state table by Linux key events: each key's own code and, for a left or right
// shift, control or alt key, also the generic code, which is down while either side is.
class LinuxKeyFeed {
public:
    explicit LinuxKeyFeed(KeyStateTable &table) : m_table(table) {}

    void key(int linuxKeyCode, bool down);
    void releaseAll();

private:
    KeyStateTable &m_table;
    std::array<bool, 256> m_sideDown{};
};

// GetAsyncKeyState of the keys seen system-wide: from the kernel's keyboards when one can be
// read, else from the X server's raw key events, else from nothing, which the log says once.
// Needs the Qt application object: its sources read on the event loop.
class SystemKeyState : public KeyState {
public:
    enum class Source { None, KernelDevices, XInput2 };

    // An empty display name means none; the default is the one DISPLAY names.
    explicit SystemKeyState(const QString &inputFolder = QStringLiteral("/dev/input"),
                            const QByteArray &displayName = qgetenv("DISPLAY"));
    ~SystemKeyState() override;

    SystemKeyState(const SystemKeyState &) = delete;
    SystemKeyState &operator=(const SystemKeyState &) = delete;

    int16_t GetAsyncKeyState(int vk) override;
    bool setOnPress(std::function<void()> onPress) override;

    Source source() const { return m_source; }

private:
    KeyStateTable m_table;
    Source m_source = Source::None;
    std::unique_ptr<EvdevKeySource> m_kernel;
    std::unique_ptr<XInput2KeySource> m_x;
};

} // namespace platform
