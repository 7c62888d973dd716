#pragma once

namespace form {
class Button;
class MenuItem;
struct Menu;
} // namespace form

namespace app {

// What the window forwards from the user: each call runs the handler the program's
// convention names for that control and event.
class UiEvents {
public:
    virtual ~UiEvents() = default;

    virtual void menuItemClicked(const form::MenuItem &item) = 0;
    // A menu is about to open: what it shows of the world outside may have changed.
    virtual void menuOpening(const form::Menu &menu) { (void)menu; }
    virtual void buttonClicked(const form::Button &button) = 0;
    // The PTT button's mouse down and up, from the press and release themselves.
    virtual void pttMouseDown() = 0;
    virtual void pttMouseUp() = 0;
    // The spacebar seen by key preview, auto-repeat already dropped.
    virtual void spaceKeyDown() = 0;
    virtual void spaceKeyUp() = 0;
    virtual void windowActivated() = 0;
    // The close box (or the platform's close): the unload sequence.
    virtual void windowClosing() = 0;
};

} // namespace app
