#include "platform/qt/systemkeystate.h"

#include "platform/qt/evdevkeysource.h"
#include "platform/qt/xinput2keysource.h"

#include <QLoggingCategory>

#include <algorithm>
#include <grp.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

Q_LOGGING_CATEGORY(lcKeys, "ostrel.keys", QtInfoMsg)

// The generic code of a left or right modifier (shift, control, alt), 0 for other keys.
int genericVirtualKey(int vk)
{
    switch (vk) {
    case 160:
    case 161:
        return 16;
    case 162:
    case 163:
        return 17;
    case 164:
    case 165:
        return 18;
    default:
        return 0;
    }
}

// What keeps the kernel's input devices closed to this user, as far as the groups tell.
QString inputGroupHint()
{
    const group *input = ::getgrnam("input");
    if (!input)
        return QStringLiteral("there is no 'input' group");
    if (::getegid() == input->gr_gid)
        return QString();
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(n, 0)));
    if (n > 0 && ::getgroups(n, groups.data()) == n &&
        std::find(groups.begin(), groups.end(), input->gr_gid) != groups.end())
        return QString();
    return QStringLiteral("the user is not in the 'input' group, or has not logged in again "
                          "since being added");
}

} // namespace

void LinuxKeyFeed::key(int linuxKeyCode, bool down)
{
    const int vk = virtualKeyOfLinuxKey(linuxKeyCode);
    if (vk == 0)
        return;
    const int generic = genericVirtualKey(vk);
    if (down) {
        m_table.keyDown(vk);
        if (generic)
            m_table.keyDown(generic);
    } else {
        m_table.keyUp(vk);
        // The two sides come in pairs of neighbouring codes: 160/161, 162/163, 164/165.
        if (generic && !m_sideDown[static_cast<size_t>(vk ^ 1)])
            m_table.keyUp(generic);
    }
    if (generic)
        m_sideDown[static_cast<size_t>(vk)] = down;
}

void LinuxKeyFeed::releaseAll()
{
    m_sideDown.fill(false);
    m_table.releaseAll();
}

SystemKeyState::SystemKeyState(const QString &inputFolder, const QByteArray &displayName)
{
    m_kernel = std::make_unique<EvdevKeySource>(m_table, inputFolder);
    if (m_kernel->start() > 0) {
        m_source = Source::KernelDevices;
        qCInfo(lcKeys).noquote() << "shuttle keys are read from the kernel's input devices:"
                                 << m_kernel->deviceNames().join(QStringLiteral(", "));
        return;
    }

    QString why = m_kernel->whyNone();
    if (m_kernel->unreadableCount() > 0) {
        const QString hint = inputGroupHint();
        if (!hint.isEmpty())
            why += QStringLiteral(": ") + hint;
    }

    m_x = std::make_unique<XInput2KeySource>(m_table);
    if (m_x->open(displayName)) {
        m_source = Source::XInput2;
        // Both read at once would count every key twice.
        m_kernel.reset();
        QString line = QStringLiteral("shuttle keys are read from the X server's raw key events "
                                      "on display %1 (%2)")
                           .arg(m_x->displayName(), why);
        if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
            line += QStringLiteral("; under Wayland the X server sees keys only while one of "
                                   "its windows has the focus");
        qCInfo(lcKeys).noquote() << line;
        return;
    }

    // The folder stays watched: a keyboard that becomes readable later is read from then on.
    qCWarning(lcKeys).noquote()
        << QStringLiteral("no shuttle keys can be read: %1; %2").arg(why, m_x->errorString());
    m_x.reset();
}

SystemKeyState::~SystemKeyState() = default;

int16_t SystemKeyState::GetAsyncKeyState(int vk)
{
    return m_table.GetAsyncKeyState(vk);
}

bool SystemKeyState::setOnPress(std::function<void()> onPress)
{
    return m_table.setOnPress(std::move(onPress));
}

} // namespace platform
