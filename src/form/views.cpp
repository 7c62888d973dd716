/*
 * Gives the form's parts their narrow views of the main form. Each FormServices method hands its
 * call straight to the owning form, so every view shares one status line, one message box, one
 * error trap, one settings store and one clock. Each view constructor binds its reference members
 * to the form's members of the same name, so a view reads and writes the form's own controls and
 * settings, not copies of them, and is usable only while that form lives. Switch::flip ties a
 * setting, its menu check mark and the store together.
 */
#include "form/audioview.h"
#include "form/catview.h"
#include "form/frmquenlar.h"
#include "form/linkview.h"
#include "form/powerview.h"
#include "form/pttview.h"
#include "form/switch.h"

namespace form {

void FormServices::setStatus(const QString &text) const
{
    // Plain and routine status are two separate calls on the form; this object keeps no status of
    // its own.
    m_owner.setStatus(text);
}

void FormServices::setRoutineStatus(const QString &text) const
{
    m_owner.setRoutineStatus(text);
}

QString FormServices::status() const
{
    return m_owner.status();
}

void FormServices::MsgBox(const QString &text, const QString &title, platform::Dialogs::Icon icon) const
{
    m_owner.MsgBox(text, title, icon);
}

void FormServices::errorReport(const QString &context, const platform::RuntimeError &e) const
{
    m_owner.errorReport(context, e);
}

void FormServices::trap(const QString &context, const std::function<void()> &body) const
{
    m_owner.trap(context, body);
}

void FormServices::trapSend(const QString &context, const QString &refusal, const QString &refusalTitle,
                            const std::function<void()> &body) const
{
    m_owner.trapSend(context, refusal, refusalTitle, body);
}

// The overload taking a plain name and default goes to the form as is; the one taking a Key lets
// the form use the key's own section and name.
QString FormServices::GetSetting(const QString &key, const QString &defaultValue) const
{
    return m_owner.GetSetting(key, defaultValue);
}

void FormServices::SaveSetting(const QString &key, const QString &value) const
{
    m_owner.SaveSetting(key, value);
}

QString FormServices::GetSetting(const settings::Key &key) const
{
    return m_owner.GetSetting(key);
}

void FormServices::SaveSetting(const settings::Key &key, const QString &value) const
{
    m_owner.SaveSetting(key, value);
}

void Switch::flip(const FormServices &form) const
{
    // The value changes first so that the check mark and the stored text both follow the new
    // state.
    value = !value;
    item.setChecked(value);
    // "1" and "0" are the values of kOffOn, so readSwitch reads back exactly what is saved here.
    form.SaveSetting(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

std::unique_ptr<platform::Timer> FormServices::createTimer() const
{
    // The form makes the timer and the caller owns it through the returned pointer.
    return m_owner.createTimer();
}

int64_t FormServices::nowMs() const
{
    // Every view takes its time from the form, so all of them read one clock.
    return m_owner.nowMs();
}

// Every member is a reference, so a change the link makes to hbcount or reconnect is the form's
// own value at once.
LinkView::LinkView(frmQuenlar &f)
    : FormServices(f), window(f.window), cmdPTT(f.cmdPTT), shpPort1(f.shpPort1), shpHB(f.shpHB),
      wskServer1(f.wskServer1), MSComm2(f.MSComm2), mode(f.mode), netmode(f.netmode), port(f.port),
      poll(f.poll), FSEnabled(f.FSEnabled), VFOEnabled(f.VFOEnabled), reconnect(f.reconnect),
      reconnectmax(f.reconnectmax), hbmsg(f.hbmsg), Password(f.Password), hbcount(f.hbcount),
      hbtxint(f.hbtxint), hbrxint(f.hbrxint), hbmaximum(f.hbmaximum), pttkeepalive(f.pttkeepalive),
      pttdatagram(f.pttdatagram)
{
}

QString LinkView::InputBox(const QString &prompt, const QString &title, const QString &defaultAnswer) const
{
    // The question is asked through the form, not directly, so it goes through the form's own
    // dialogs.
    return owner().InputBox(prompt, title, defaultAnswer);
}

void LinkView::clearRadioDisplay() const
{
    owner().clearRadioDisplay();
}

// FSEnabled here and mnuFSEnabled together make the Switch that fsEnabled() returns, so flipping
// it changes the form's own flag and menu item.
PttView::PttView(frmQuenlar &f)
    : FormServices(f), shpDSR(f.shpDSR), shpDTR(f.shpDTR), shpFSEnabled(f.shpFSEnabled),
      mnuFSEnabled(f.mnuFSEnabled), mnuDTRPTT(f.mnuDTRPTT), mnuRTSPTT(f.mnuRTSPTT), MSComm1(f.MSComm1),
      wskServer1(f.wskServer1), mode(f.mode), comport(f.comport), FSEnabled(f.FSEnabled), DTRPTT(f.DTRPTT),
      timeout(f.timeout), debouncetime(f.debouncetime), pttkeepalive(f.pttkeepalive), pttdeadman(f.pttdeadman)
{
}

void PttView::loadIcon(const QString &fileName) const
{
    owner().loadIcon(fileName);
}

bool PttView::readFsComPort() const
{
    return owner().readFsComPort();
}

// The VFO and poll settings and the mode lamps are shared with the form, so the values it read at
// start-up are used here.
CatView::CatView(frmQuenlar &f)
    : FormServices(f), txtVFOA(f.txtVFOA), txtVFOB(f.txtVFOB), shpVFOEnabled(f.shpVFOEnabled),
      shpPTT(f.shpPTT), shpSplit(f.shpSplit), shpCW(f.shpCW), shpLSB(f.shpLSB), shpUSB(f.shpUSB),
      shpFM(f.shpFM), shpAM(f.shpAM), shpData(f.shpData), mnuVFOEnabled(f.mnuVFOEnabled),
      mnuRigctl(f.mnuRigctl), MSComm2(f.MSComm2), wskServer1(f.wskServer1), mode(f.mode), poll(f.poll),
      rttyoffset(f.rttyoffset), rttyoffsetvalue(f.rttyoffsetvalue), rigctlport(f.rigctlport),
      rigctladdress(f.rigctladdress), VFOEnabled(f.VFOEnabled), vfoport(f.vfoport), rigctl(f.rigctl),
      polltime(f.polltime)
{
}

AudioView::AudioView(frmQuenlar &f)
    : FormServices(f), mnuMumbleAudio(f.mnuMumbleAudio), mnuSonobusAudio(f.mnuSonobusAudio),
      audiosource(f.audiosource)
{
}

AudioWindows &AudioView::audioWindows() const
{
    return owner().audioWindows();
}

platform::Launcher &AudioView::launcher() const
{
    return owner().launcher();
}

platform::Dialogs &AudioView::dialogs() const
{
    return owner().dialogs();
}

// powerPort is bound to what f.powerPort() returns, not to a field, and radioField is the status
// bar's radio field, so power state shows there.
PowerView::PowerView(frmQuenlar &f)
    : FormServices(f), MSComm1(f.MSComm1), MSComm2(f.MSComm2), powerPort(f.powerPort()),
      wskServer1(f.wskServer1), radioField(f.statusBar.radio), mode(f.mode), comport(f.comport),
      FSEnabled(f.FSEnabled), VFOEnabled(f.VFOEnabled), DTRPTT(f.DTRPTT), powerport(f.powerport),
      powerline(f.powerline), powerpulse(f.powerpulse), poweractivelow(f.poweractivelow), poweroff(f.poweroff)
{
}

platform::Dialogs &PowerView::dialogs() const
{
    // Dialogs and the launcher come from the form on each call, not held as members.
    return owner().dialogs();
}

platform::Launcher &PowerView::launcher() const
{
    return owner().launcher();
}

} // namespace form
