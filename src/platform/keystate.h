#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace platform {

// System-wide key state by virtual-key code, as the shuttle keys are read: whatever window has
// the focus, a key counts as pressed from its event, so a short tap between two queries is
// never missed.
class KeyState {
public:
    static constexpr int16_t kDown = static_cast<int16_t>(0x8000);
    static constexpr int16_t kPressedSinceLastQuery = 0x0001;

    virtual ~KeyState() = default;

    // Top bit: down now; lowest bit: pressed since the previous query of this code, which
    // this query clears. Codes outside 1..255 read 0.
    virtual int16_t GetAsyncKeyState(int vk) = 0;

    // Tells of every new press (not a repeat) as it happens, so a scanner may rest between
    // presses. Returns false where presses are not told; such a state must be scanned always.
    virtual bool setOnPress(std::function<void()> onPress)
    {
        (void)onPress;
        return false;
    }
};

// The state itself, fed with key events by whatever source sees them.
class KeyStateTable : public KeyState {
public:
    int16_t GetAsyncKeyState(int vk) override;
    bool setOnPress(std::function<void()> onPress) override;

    void keyDown(int vk);
    void keyUp(int vk);
    // Everything up (a source that went away cannot tell which keys were released).
    void releaseAll();

private:
    std::array<bool, 256> m_down{};
    std::array<bool, 256> m_pressed{};
    std::function<void()> m_onPress;
};

// Windows virtual-key code of a Linux input key code (linux/input-event-codes.h), 0 for keys
// without one. F13..F24 give 124..135.
int virtualKeyOfLinuxKey(int linuxKeyCode);

} // namespace platform
