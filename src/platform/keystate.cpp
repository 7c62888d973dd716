#include "platform/keystate.h"

#include <cstddef>

namespace platform {

int16_t KeyStateTable::GetAsyncKeyState(int vk)
{
    if (vk < 1 || vk > 255)
        return 0;
    const auto i = static_cast<size_t>(vk);
    int16_t state = 0;
    // A tap that went down and up between two queries still reads as down once: a shuttle
    // sends its key press and release within a millisecond.
    if (m_down[i] || m_pressed[i])
        state = static_cast<int16_t>(state | kDown);
    if (m_pressed[i])
        state = static_cast<int16_t>(state | kPressedSinceLastQuery);
    m_pressed[i] = false;
    return state;
}

bool KeyStateTable::setOnPress(std::function<void()> onPress)
{
    m_onPress = std::move(onPress);
    return true;
}

void KeyStateTable::keyDown(int vk)
{
    if (vk < 1 || vk > 255)
        return;
    const auto i = static_cast<size_t>(vk);
    const bool newPress = !m_down[i]; // a repeat of a held key is not a new press
    m_down[i] = true;
    if (!newPress)
        return;
    m_pressed[i] = true;
    if (m_onPress)
        m_onPress();
}

void KeyStateTable::keyUp(int vk)
{
    if (vk >= 1 && vk <= 255)
        m_down[static_cast<size_t>(vk)] = false;
}

void KeyStateTable::releaseAll()
{
    m_down.fill(false);
}

} // namespace platform
