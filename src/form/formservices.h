#pragma once

#include "form/settingkeys.h"
#include "platform/dialogs.h"
#include "platform/runtimeerror.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class Timer;
}

namespace form {

class frmQuenlar;

// The window's services each view passes on: the status line, message boxes, the handlers'
// error trap, the settings and the clock. The form itself stays behind them.
class FormServices {
public:
    FormServices(frmQuenlar &form) : m_owner(form) {} // implicit: handlers pass the form

    void setStatus(const QString &text) const;
    void setRoutineStatus(const QString &text) const;
    QString status() const;
    void MsgBox(const QString &text, const QString &title = QString(),
                platform::Dialogs::Icon icon = platform::Dialogs::Icon::None) const;
    void errorReport(const QString &context, const platform::RuntimeError &e) const;
    void trap(const QString &context, const std::function<void()> &body) const;
    void trapSend(const QString &context, const QString &refusal, const QString &refusalTitle,
                  const std::function<void()> &body) const;
    QString GetSetting(const QString &key, const QString &defaultValue = QString()) const;
    void SaveSetting(const QString &key, const QString &value) const;
    QString GetSetting(const settings::Key &key) const;
    void SaveSetting(const settings::Key &key, const QString &value) const;
    std::unique_ptr<platform::Timer> createTimer() const;
    int64_t nowMs() const;

protected:
    frmQuenlar &owner() const { return m_owner; }

private:
    frmQuenlar &m_owner;
};

} // namespace form
