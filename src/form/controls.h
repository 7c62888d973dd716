#pragma once

#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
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

class Observable;

// One subscriber's hold on a control's changes: they stop coming when it is destroyed or reset,
// whichever of the two, it or the control, goes first.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    ~Subscription() { reset(); }
    Subscription(Subscription &&other) noexcept
        : m_list(std::move(other.m_list)), m_entry(std::move(other.m_entry))
    {
    }
    Subscription &operator=(Subscription &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_list = std::move(other.m_list);
            m_entry = std::move(other.m_entry);
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;

    void reset();

private:
    friend class Observable;
    struct Entry {
        std::function<void()> onChange;
        bool active = true;
    };
    using List = std::vector<std::shared_ptr<Entry>>;
    Subscription(std::weak_ptr<List> list, std::shared_ptr<Entry> entry)
        : m_list(std::move(list)), m_entry(std::move(entry))
    {
    }

    std::weak_ptr<List> m_list;
    std::shared_ptr<Entry> m_entry;
};

// Tells its subscribers when a control changes.
class Observable {
public:
    Observable() = default;
    // A copy is a control of its own: the original's subscribers do not follow it.
    Observable(const Observable &) : Observable() {}
    Observable &operator=(const Observable &) { return *this; }

    // Subscribing is no change of the control, so a read-only view may subscribe too.
    Subscription subscribe(std::function<void()> onChange) const
    {
        auto entry = std::make_shared<Subscription::Entry>();
        entry->onChange = std::move(onChange);
        m_subscribers->push_back(entry);
        return Subscription(m_subscribers, std::move(entry));
    }

protected:
    void notify()
    {
        // A subscriber may end its own or another's subscription while told: each is asked
        // whether it is still on just before it is called.
        const Subscription::List now = *m_subscribers;
        for (const auto &entry : now)
            if (entry->active)
                entry->onChange();
    }

private:
    mutable std::shared_ptr<Subscription::List> m_subscribers = std::make_shared<Subscription::List>();
};

inline void Subscription::reset()
{
    if (!m_entry)
        return;
    m_entry->active = false;
    if (const auto list = m_list.lock())
        list->erase(std::remove(list->begin(), list->end(), m_entry), list->end());
    m_entry.reset();
    m_list.reset();
}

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
    // Shown beside the caption, as a shortcut would be: a port slot's device.
    const QString &detail() const { return m_detail; }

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
    void setDetail(const QString &d)
    {
        if (m_detail != d) {
            m_detail = d;
            notify();
        }
    }

private:
    QString m_name;
    QString m_caption;
    bool m_checked = false;
    QString m_toolTip;
    QString m_detail;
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
