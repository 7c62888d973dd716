#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// The window's controls as plain models: handlers write them, the window draws them.
namespace form {

// Colours in the 0x00BBGGRR form of the program's numbers, and the two system colours.
namespace colour {
constexpr uint32_t kRed = 255;
constexpr uint32_t kGreen = 65280;
constexpr uint32_t kYellow = 65535;
constexpr uint32_t kButtonFace = 0x8000000F;
constexpr uint32_t kWindowBackground = 0x80000005;
} // namespace colour

// Tells its subscribers when a control changes.
class Observable {
public:
    // Subscribing is no change of the control, so a read-only view may subscribe too.
    void subscribe(std::function<void()> onChange) const { m_subscribers.push_back(std::move(onChange)); }

protected:
    void notify()
    {
        for (const auto &s : m_subscribers)
            s();
    }

private:
    mutable std::vector<std::function<void()>> m_subscribers;
};

// A control with a name and design position in twips (Left, Top, Width, Height).
struct Placement {
    int left = 0, top = 0, width = 0, height = 0;
};

// A round indicator lamp: lit when its fill style is solid (0), dark when transparent (1).
class Lamp : public Observable {
public:
    static constexpr int kSolid = 0;
    static constexpr int kTransparent = 1;

    Lamp(QString name, Placement at) : m_name(std::move(name)), m_at(at) {}

    const QString &name() const { return m_name; }
    const Placement &placement() const { return m_at; }
    uint32_t FillColor() const { return m_fillColor; }
    int FillStyle() const { return m_fillStyle; }
    bool lit() const { return m_fillStyle == kSolid; }

    void setFillColor(uint32_t c) { set(m_fillColor, c); }
    void setFillStyle(int s) { set(m_fillStyle, s); }

private:
    template <typename T> void set(T &field, T value)
    {
        if (field != value) {
            field = value;
            notify();
        }
    }
    QString m_name;
    Placement m_at;
    uint32_t m_fillColor = colour::kButtonFace;
    int m_fillStyle = kSolid;
};

// A text control: a label's caption or a text box's text.
class TextControl : public Observable {
public:
    TextControl(QString name, QString designText, Placement at)
        : m_name(std::move(name)), m_designText(designText), m_text(std::move(designText)), m_at(at)
    {
    }

    const QString &name() const { return m_name; }
    const Placement &placement() const { return m_at; }
    const QString &designText() const { return m_designText; }
    const QString &text() const { return m_text; }
    void setText(const QString &text)
    {
        if (m_text != text) {
            m_text = text;
            notify();
        }
    }

private:
    QString m_name;
    QString m_designText;
    QString m_text;
    Placement m_at;
};

using Label = TextControl;
using TextBox = TextControl;

// A command button; its caption carries the access key ("&PTT").
class Button {
public:
    Button(QString name, QString caption, Placement at)
        : m_name(std::move(name)), m_caption(std::move(caption)), m_at(at)
    {
    }
    const QString &name() const { return m_name; }
    const QString &caption() const { return m_caption; }
    const Placement &placement() const { return m_at; }

private:
    QString m_name;
    QString m_caption;
    Placement m_at;
};

// A menu item with caption and check mark; a menu's items are its children.
class MenuItem : public Observable {
public:
    MenuItem(QString name, QString caption) : m_name(std::move(name)), m_caption(std::move(caption)) {}

    const QString &name() const { return m_name; }
    const QString &caption() const { return m_caption; }
    bool Checked() const { return m_checked; }
    const QString &toolTip() const { return m_toolTip; }

    void setCaption(const QString &c)
    {
        if (m_caption != c) {
            m_caption = c;
            notify();
        }
    }
    void setChecked(bool on)
    {
        if (m_checked != on) {
            m_checked = on;
            notify();
        }
    }
    void setToolTip(const QString &t)
    {
        if (m_toolTip != t) {
            m_toolTip = t;
            notify();
        }
    }

private:
    QString m_name;
    QString m_caption;
    bool m_checked = false;
    QString m_toolTip;
};

// A top-level menu: its caption and items in order, with the handler each item runs.
struct Menu {
    QString name;
    QString caption;
    std::vector<MenuItem *> items;
};

// The window itself: title, icon file, position in twips, normal or minimized, focus.
class WindowModel : public Observable {
public:
    enum State { Normal = 0, Minimized = 1 };

    const QString &Caption() const { return m_caption; }
    const QString &iconFile() const { return m_iconFile; }
    float Left() const { return m_left; }
    float Top() const { return m_top; }
    int WindowState() const { return m_state; }
    bool KeyPreview() const { return m_keyPreview; }
    bool Visible() const { return m_visible; }
    const QString &focusedControl() const { return m_focus; }
    // Counts focus requests, so the window can tell a renewed request from other changes.
    unsigned focusRequests() const { return m_focusRequests; }

    void setCaption(const QString &c) { set(m_caption, c); }
    void setIconFile(const QString &f) { set(m_iconFile, f); }
    // Moves the window (twips), as the window's Move does.
    void Move(float left, float top)
    {
        if (m_left != left || m_top != top) {
            m_left = left;
            m_top = top;
            notify();
        }
    }
    void setWindowState(int s) { set(m_state, s); }
    void setKeyPreview(bool on) { set(m_keyPreview, on); }
    void setVisible(bool on) { set(m_visible, on); }
    void setFocus(const QString &controlName)
    {
        m_focus = controlName;
        ++m_focusRequests;
        notify(); // asked again even when unchanged: focus may have wandered in the window
    }
    // The window reports where the user moved it, without notifying back.
    void movedByUser(float left, float top)
    {
        m_left = left;
        m_top = top;
    }

private:
    template <typename T> void set(T &field, const T &value)
    {
        if (field != value) {
            field = value;
            notify();
        }
    }
    QString m_caption;
    QString m_iconFile;
    float m_left = 0, m_top = 0;
    int m_state = Normal;
    bool m_keyPreview = false;
    bool m_visible = false;
    QString m_focus;
    unsigned m_focusRequests = 0;
};

} // namespace form
