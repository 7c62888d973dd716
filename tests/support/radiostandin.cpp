#include "support/radiostandin.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace fakes {

namespace {

// A radio takes no command this long; text that never ends is noise and is let go.
constexpr int kLongestCommand = 256;
constexpr int kChunkGapMs = 3;

QByteArray hz11(qint64 hz)
{
    return QStringLiteral("%1").arg(hz, 11, 10, QLatin1Char('0')).toLatin1();
}

bool setsFrequency(const QByteArray &command)
{
    if (command.size() != 13)
        return false;
    for (int i = 2; i < command.size(); ++i)
        if (command[i] < '0' || command[i] > '9')
            return false;
    return true;
}

} // namespace

RadioStandIn::RadioStandIn()
{
    if (!m_pty.openSlave(O_NONBLOCK)) {
        m_error = QString::fromLocal8Bit(m_pty.error().c_str());
        return;
    }
    m_path = QString::fromLocal8Bit(m_pty.slavePath().c_str());
    // A radio's port echoes nothing and changes no byte, whoever opens it.
    termios raw{};
    if (tcgetattr(m_pty.slave(), &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(m_pty.slave(), TCSANOW, &raw);
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_pty.master(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { onReadable(); });
    m_nextChunk.setSingleShot(true);
    m_nextChunk.setInterval(kChunkGapMs);
    QObject::connect(&m_nextChunk, &QTimer::timeout, [this] { flush(); });
}

// The notifier goes before the pseudo-terminal it watches.
RadioStandIn::~RadioStandIn() = default;

QByteArray RadioStandIn::ifAnswer() const
{
    // Columns 3-13 VFO A, 14-18 blank, 19-23 RIT/XIT offset, 24-25 RIT/XIT on, 27-28 memory
    // channel, 29 transmit, 30 mode, 31 VFO, 32 scan, 33 split, 34-36 response/data/fixed.
    QByteArray a = "IF" + hz11(m_vfoA) + "     +0000" + "00" + " 00";
    a += m_transmit ? '1' : '0';
    a += static_cast<char>('0' + m_mode);
    a += "00";
    a += m_split ? '1' : '0';
    a += "001 ;";
    return a;
}

QByteArray RadioStandIn::fbAnswer() const
{
    return "FB" + hz11(m_vfoB) + ';';
}

void RadioStandIn::onReadable()
{
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(m_pty.master(), buf, sizeof buf);
        if (n > 0) {
            m_received.append(buf, static_cast<int>(n));
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == ';') {
                    obey(m_command);
                    m_command.clear();
                } else if (m_command.size() < kLongestCommand) {
                    m_command += buf[i];
                } else {
                    m_command.clear();
                }
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Anything but "nothing more now" would be reported again at once: stop listening.
        if (n == 0 || errno != EAGAIN)
            m_notifier->setEnabled(false);
        return;
    }
}

void RadioStandIn::obey(const QByteArray &command)
{
    if (m_onCommand)
        m_onCommand(command);
    if (command == "IF")
        m_out += ifAnswer();
    else if (command == "FA")
        m_out += "FA" + hz11(m_vfoA) + ';';
    else if (command == "FB")
        m_out += fbAnswer();
    else if (command.startsWith("FA") && setsFrequency(command))
        m_vfoA = command.mid(2).toLongLong();
    else if (command.startsWith("FB") && setsFrequency(command))
        m_vfoB = command.mid(2).toLongLong();
    else if (command.size() == 3 && command.startsWith("MD") && command[2] >= '1' && command[2] <= '9' &&
             command[2] != '8')
        m_mode = command[2] - '0';
    else if (command == "MD$")
        m_out += "MD$" + QByteArray::number(m_modeB) + ';';
    else if (command.size() == 4 && command.startsWith("MD$") && command[3] >= '1' && command[3] <= '9' &&
             command[3] != '8')
        m_modeB = command[3] - '0';
    else if (command == "SM")
        m_out += "SM" + QByteArray::number(m_meter).rightJustified(4, '0') + ';';
    else if (command == "FT1")
        m_split = true; // transmit on VFO B
    else if (command == "FR0")
        m_split = false; // receive and transmit on VFO A
    if (!m_nextChunk.isActive())
        flush();
}

void RadioStandIn::flush()
{
    if (m_out.isEmpty())
        return;
    const qsizetype size = m_chunkSize > 0 ? std::min<qsizetype>(m_chunkSize, m_out.size()) : m_out.size();
    const ssize_t n = ::write(m_pty.master(), m_out.constData(), static_cast<size_t>(size));
    if (n > 0)
        m_out.remove(0, n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR)
        m_out.clear();
    if (!m_out.isEmpty())
        m_nextChunk.start();
}

} // namespace fakes
