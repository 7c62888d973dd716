#pragma once

#include "app/frmquenlar.h"
#include "app/optionmenus.h"
#include "app/portmenus.h"
#include "app/startup.h"
#include "app/uievents.h"

#include <QHash>

#include <functional>

namespace app {

// The main form with its handlers, wired to the form's components and to the window's events.
class Program : public UiEvents {
public:
    explicit Program(Environment env);

    frmQuenlar &form() { return m_form; }
    Startup &startup() { return m_startup; }
    PortMenus &portMenus() { return m_ports; }
    OptionMenus &optionMenus() { return m_options; }

    // Runs the window's load handler: the program's one entry.
    void load() { m_startup.Form_Load(); }

    void menuItemClicked(const MenuItem &item) override;
    void buttonClicked(const Button &button) override;
    void pttMouseDown() override {}
    void pttMouseUp() override {}
    void spaceKeyDown() override {}
    void spaceKeyUp() override {}
    void windowActivated() override { m_startup.Form_Activate(); }
    void windowClosing() override { m_startup.Form_Unload(); }

private:
    void wirePorts();

    frmQuenlar m_form;
    OptionMenus m_options;
    PortMenus m_ports;
    Startup m_startup;
    QHash<const MenuItem *, std::function<void()>> m_menuHandlers;
    QHash<const Button *, std::function<void()>> m_buttonHandlers;
};

}  // namespace app
