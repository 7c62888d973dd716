/*
 * The FS and VFO port menus of the main form: each numbered item stores its port number, reopens
 * the matching serial port under an error trap and moves the check mark. "Assign device" has the
 * user pick a present serial device and then a slot, stores the device's path under key "COMn" of
 * section "ports", and opens that slot through the same item handler. showDevicePaths refreshes
 * each item's tooltip and detail from the stored numbers and the device names. portNumber, heldBy
 * and offeredSlot turn stored text and the devices present into slot numbers 1 to 16.
 */
#include "form/portmenus.h"

#include "form/frmquenlar.h"
#include "platform/portmap.h"
#include "platform/vb.h"

#include <QFileInfo>

#include <algorithm>

namespace form {

namespace {

// The DSR lamp is red while the FS port holds DSR and green otherwise.
constexpr uint32_t kDsrOn = colour::kRed;
constexpr uint32_t kDsrOff = colour::kGreen;

// Every one of the sixteen items must exist, since each is dereferenced; an n outside 1 to 16,
// such as 0, leaves all sixteen unchecked.
void checkOnly(std::array<std::unique_ptr<MenuItem>, 16> &items, int16_t n)
{
    for (int i = 1; i <= 16; ++i)
        items[i - 1]->setChecked(i == n);
}

} // namespace

void PortMenus::mnuPortsCom_Click(int16_t n)
{
    // The one item without a blank before the parenthesis keeps its own report text.
    const QString context = n == 7 ? QStringLiteral("VB6 runtime error(com7): ")
                                   : QStringLiteral("VB6 runtime error (com%1): ").arg(n);
    // A failure in openFs shows the context text followed by the error's report; the steps it
    // finished before failing stay done.
    platform::trapErrors(
        QStringLiteral("FS port %1").arg(n), [&] { openFs(n); },
        [&](const platform::RuntimeError &e) {
            m_form.MsgBox(context + e.report(), QString(), platform::Dialogs::Icon::Information);
        });
}

void PortMenus::mnuVFOCom_Click(int16_t n)
{
    const QString context = QStringLiteral("VB6 runtime error (vfo com%1): ").arg(n);
    platform::trapErrors(
        QStringLiteral("VFO port %1").arg(n), [&] { openVfo(n); },
        [&](const platform::RuntimeError &e) {
            m_form.MsgBox(context + e.report(), QString(), platform::Dialogs::Icon::Information);
        });
}

void PortMenus::openFs(int16_t n)
{
    // The number is saved and copied to comport before the port is touched, so a failed open still
    // leaves the new number chosen.
    m_form.SaveSetting(settings::kComPort, QString::number(n));
    m_form.comport = QString::number(n);
    // The port is closed before its number changes and opened again after it.
    if (m_form.MSComm1.PortOpen())
        m_form.MSComm1.setPortOpen(false);
    m_form.MSComm1.setCommPort(n);
    m_form.MSComm1.setPortOpen(true);
    // The handler runs once the port is open, before the DSR lamp, the check mark and the line
    // settings.
    if (m_onFsOpened)
        m_onFsOpened();
    m_form.shpDSR.setFillColor(m_form.MSComm1.DSRHolding() ? kDsrOn : kDsrOff);
    checkOnly(m_form.mnuPortsCom, n);
    m_form.MSComm1.setSettings(QStringLiteral("9600,N,8,1"));
}

void PortMenus::openVfo(int16_t n)
{
    m_form.SaveSetting(settings::kVfoPort, QString::number(n));
    m_form.vfoport = QString::number(n);
    if (m_form.MSComm2.PortOpen())
        m_form.MSComm2.setPortOpen(false);
    m_form.MSComm2.setCommPort(n);
    m_form.MSComm2.setPortOpen(true);
    checkOnly(m_form.mnuVFOCom, n);
    m_form.MSComm2.setSettings(QStringLiteral("38400,N,8,1"));
}

int16_t PortMenus::portNumber(const QString &stored)
{
    // Val reads the leading numeric part: "3" and "3x" give 3; "2.5", "17" and "" give 0.
    const double n = platform::vb::Val(stored);
    return (n >= 1 && n <= 16 && n == static_cast<int>(n)) ? static_cast<int16_t>(n) : 0;
}

void PortMenus::showDevicePaths()
{
    // A slot the user named no device for is shown only when its device is there or the slot is
    // in use: sixteen "(missing)" serial ports would bury the one that matters.
    const auto show = [](MenuItem &item, const QString &path, bool named, bool inUse) {
        // A missing device is one whose path does not exist in the file system.
        const bool missing = !QFileInfo::exists(path);
        item.setToolTip(missing ? path + QStringLiteral(" (missing)") : path);
        if (missing && !named && !inUse)
            item.setDetail(QString());
        else
            item.setDetail(shortPath(path) + (missing ? QStringLiteral(" (missing)") : QString()));
    };
    // A stored number outside 1 to 16 becomes 0, which matches no slot, so no slot counts as in
    // use.
    const int16_t fs = portNumber(m_form.comport), vfo = portNumber(m_form.vfoport);
    for (int16_t n = 1; n <= 16; ++n) {
        // The same name decides both menus, because slot n is one shared entry of section "ports".
        const bool named = !platform::namedDevicePath(m_form.settings(), n).isEmpty();
        show(*m_form.mnuPortsCom[n - 1], m_form.MSComm1.devicePath(n), named, n == fs);
        show(*m_form.mnuVFOCom[n - 1], m_form.MSComm2.devicePath(n), named, n == vfo);
    }
}

QString PortMenus::shortPath(const QString &path)
{
    // By-id names run to sixty characters; the menu keeps both ends, the tooltip the whole.
    constexpr int kLongest = 44;
    if (path.size() <= kLongest)
        return path;
    // With 44 as the limit, head is 22 and tail 21; with the ellipsis the result is exactly 44
    // characters.
    const int head = kLongest / 2, tail = kLongest - head - 1;
    return path.left(head) + QChar(0x2026) + path.right(tail);
}

void PortMenus::mnuPortsAssign_Click()
{
    assign(Family::Fs);
}

void PortMenus::mnuVFOAssign_Click()
{
    assign(Family::Vfo);
}

void PortMenus::assign(Family family)
{
    const bool fs = family == Family::Fs;
    const QString title =
        fs ? QStringLiteral("FS Port: Assign Device") : QStringLiteral("VFO Port: Assign Device");
    const std::vector<platform::SerialDevice> devices = m_form.serialDevices();
    if (devices.empty()) {
        m_form.MsgBox(QStringLiteral("No serial device is present. Plug in the USB serial adapter, then "
                                     "choose Assign device again."),
                      title, platform::Dialogs::Icon::Information);
        return;
    }
    platform::SerialPort &port = fs ? m_form.MSComm1 : m_form.MSComm2;
    // With no valid stored number this falls back to slot 1, so the device and slot lookups always
    // get a slot from 1 to 16.
    const int16_t current = std::max<int16_t>(portNumber(fs ? m_form.comport : m_form.vfoport), 1);
    QStringList listed;
    for (const platform::SerialDevice &d : devices)
        listed << d.describe();
    const int chosen = m_form.dialogs().choose(QStringLiteral("Serial devices present, each by its stable "
                                                              "name where the system gives one:"),
                                               title, listed, preselected(devices, port.devicePath(current)));
    // A return outside the list, such as a negative one, changes nothing.
    if (chosen < 0 || chosen >= static_cast<int>(devices.size()))
        return;
    const QString path = devices[static_cast<size_t>(chosen)].path;

    QStringList slotList;
    for (int16_t n = 1; n <= 16; ++n)
        slotList << QStringLiteral("Com%1: %2").arg(n).arg(port.devicePath(n));
    // offeredSlot counts from 1, while the dialog's preselected index counts from 0.
    const int slot = m_form.dialogs().choose(QStringLiteral("Put %1 in slot:").arg(path), title, slotList,
                                             offeredSlot(devices, path, current) - 1);
    if (slot < 0 || slot >= 16)
        return;
    const auto n = static_cast<int16_t>(slot + 1);
    const QString held = heldBy(devices, n);
    // A slot that already holds this very device needs no question.
    if (!held.isEmpty() && held != path) {
        // The onboard port or another adapter is there: it is not replaced without a word.
        const int answer = m_form.dialogs().choose(
            QStringLiteral("Com%1 is %2. Put %3 there instead?").arg(n).arg(held, path), title,
            {QStringLiteral("Replace it"), QStringLiteral("Keep it")}, 1);
        // Anything but "Replace it" (index 0) keeps the slot, including the preselected "Keep it".
        if (answer != 0) {
            m_form.setStatus(QStringLiteral("Assign device: nothing changed"));
            return;
        }
    }
    // The path is saved before the refresh and the click, so both see the new name.
    m_form.settings().SaveSetting(QStringLiteral("ports"), QStringLiteral("COM%1").arg(n), path);
    showDevicePaths();
    // The item's own handler opens the slot, so a failure there gets that item's error notice.
    if (fs)
        mnuPortsCom_Click(n);
    else
        mnuVFOCom_Click(n);
    // With the port's switch off, the slot is stored but nothing uses it yet; the status says
    // which option turns it on.
    const bool enabled = fs ? m_form.FSEnabled : m_form.VFOEnabled;
    m_form.setStatus(enabled
                         ? QStringLiteral("Com%1 is %2 now").arg(n).arg(path)
                         : QStringLiteral("Com%1 is %2 now: switch on Options → %3 to use it")
                               .arg(n)
                               .arg(path, fs ? QStringLiteral("FS Enabled") : QStringLiteral("VFO Enabled")));
}

int PortMenus::preselected(const std::vector<platform::SerialDevice> &devices, const QString &inSlot)
{
    // A stable name first: the onboard port's node is the one a slip of the finger would clobber.
    const auto stable = [](const platform::SerialDevice &d) { return !d.node.isEmpty() && d.path != d.node; };
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].path == inSlot && stable(devices[i]))
            return static_cast<int>(i);
    for (size_t i = 0; i < devices.size(); ++i)
        if (stable(devices[i]))
            return static_cast<int>(i);
    // With no stable name in the list, the first device is offered.
    return 0;
}

QString PortMenus::heldBy(const std::vector<platform::SerialDevice> &devices, int16_t n) const
{
    // A name whose device is gone (an adapter moved to another socket) holds nothing.
    const QString named = platform::namedDevicePath(m_form.settings(), n);
    // With no name stored, the slot stands for its default device path.
    const QString device = named.isEmpty() ? platform::defaultDevicePath(n) : named;
    for (const platform::SerialDevice &d : devices)
        if (d.path == device || d.node == device)
            return device;
    return QString();
}

int16_t PortMenus::offeredSlot(const std::vector<platform::SerialDevice> &devices, const QString &path,
                               int16_t current) const
{
    // Order of choice: a slot already naming this path, then the current slot if free, then the
    // first free slot, else the current slot.
    for (int16_t n = 1; n <= 16; ++n)
        if (platform::namedDevicePath(m_form.settings(), n) == path)
            return n;
    if (heldBy(devices, current).isEmpty())
        return current;
    for (int16_t n = 1; n <= 16; ++n)
        if (heldBy(devices, n).isEmpty())
            return n;
    return current;
}

} // namespace form
