/*
 * Plays a K3's side of a serial line. A socket notifier on the master feeds onReadable, which
 * splits the bytes at each ";" and hands every command to obey. obey reports the command, drops it
 * while switched off, handles PS itself and passes the rest to obeyPowered, which changes stored
 * settings or appends an answer to m_out. flush then writes m_out, whole or a chunk at a time,
 * with a single-shot timer between chunks. With a power line, a second timer polls the other
 * pseudo-terminal's modem lines every 5 ms and switches the radio on.
 */
#include "support/radiostandin.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace fakes {

namespace {

// A radio takes no command this long; text that never ends is noise and is let go.
constexpr int kLongestCommand = 256;
constexpr int kChunkGapMs = 3;

// Eleven digits, zero-padded: 14074000 gives "00014074000".
QByteArray hz11(qint64 hz)
{
    return QStringLiteral("%1").arg(hz, 11, 10, QLatin1Char('0')).toLatin1();
}

// Only the length and the eleven digits after the two-letter name are checked; the caller checks
// the name. "FA00007100000" passes, "FA7100000" does not.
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
    // Without a slave the constructor stops here, with no notifier and no timer, and ok() is
    // false.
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
    // Single-shot: flush starts it again while output remains, so chunks leave one per interval.
    m_nextChunk.setSingleShot(true);
    m_nextChunk.setInterval(kChunkGapMs);
    QObject::connect(&m_nextChunk, &QTimer::timeout, [this] { flush(); });
}

// The notifier goes before the pseudo-terminal it watches.
RadioStandIn::~RadioStandIn() = default;

// The answer is 38 characters with its ";". The offset is a sign and four digits, so -30 Hz gives
// "-0030", and the mode goes in as one character, '0' plus m_mode.
QByteArray RadioStandIn::ifAnswer() const
{
    // Columns 3-13 VFO A, 14-18 blank, 19-23 RIT/XIT offset, 24-25 RIT/XIT on, 27-28 memory
    // channel, 29 transmit, 30 mode, 31 VFO, 32 scan, 33 split, 34-36 response/data/fixed.
    QByteArray a = "IF" + hz11(m_vfoA) + "     " + (m_ritOffset < 0 ? '-' : '+') +
                   QByteArray::number(std::abs(m_ritOffset)).rightJustified(4, '0');
    a += m_rit ? '1' : '0';
    a += m_xit ? '1' : '0';
    a += " 00";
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

// Drains the master until read has nothing more, so one notification takes everything waiting.
// Each byte also goes to m_received, ";" included. A command is obeyed as soon as its ";" arrives,
// so answers can be written before the rest of the read is parsed.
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
                    // When the command already holds kLongestCommand bytes, the next byte empties
                    // it and is itself dropped. Collecting starts again after that byte.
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

// The table is searched in order by prefix, so "BW$" must stay ahead of "BW"; otherwise "BW$0270"
// would be read as BW with data "$0270" and answered "?;". Any command with a listed prefix
// returns true, whether or not it was answered; the caller answers "?;" only when none matches.
bool RadioStandIn::reading(const QByteArray &command)
{
    struct Setting {
        const char *name;
        int digits, min, max;
        int *value;
    };
    // References into each VFO's width table at its current mode digit, so BW reads and sets the
    // filter of whatever mode is selected now.
    int &width = m_widthA[static_cast<size_t>(m_mode)];
    int &widthB = m_widthB[static_cast<size_t>(m_modeB)];
    const Setting settings[] = {
        {"BW$", 4, 5, 9999, &widthB},  {"BW", 4, 5, 9999, &width},       {"PC", 3, 0, 110, &m_power},
        {"AG", 3, 0, 250, &m_afGain},  {"RG", 3, 0, 250, &m_rfGain},     {"MG", 3, 0, 60, &m_micGain},
        {"KS", 3, 8, 50, &m_keySpeed}, {"NB", 1, 0, 1, &m_noiseBlanker}, {"VX", 1, 0, 1, &m_vox},
        {"LK", 1, 0, 1, &m_lock},      {"RT", 1, 0, 1, &m_rit},          {"XT", 1, 0, 1, &m_xit},
    };
    for (const Setting &s : settings) {
        const QByteArray name(s.name);
        if (!command.startsWith(name))
            continue;
        const QByteArray data = command.mid(name.size());
        // No data is a query: "PC" at 100 watts answers "PC100;", and "NB" answers "NB0;".
        if (data.isEmpty()) {
            m_out += name + QByteArray::number(*s.value).rightJustified(s.digits, '0') + ';';
            return true;
        }
        // The data must be exactly s.digits decimal digits, so "PC50" and "NBX" get "?;" and
        // change nothing.
        bool digits = data.size() == s.digits;
        for (char c : data)
            digits = digits && c >= '0' && c <= '9';
        if (!digits) {
            m_out += "?;";
            return true;
        }
        // Range limited, and a width to the 50 Hz below it.
        int value = std::clamp(data.toInt(), s.min, s.max);
        // Width entries are found by address. "PC150" sets 110 and "BW0273" sets 270. "BW0007"
        // rounds down to 5, which is also the minimum.
        if (s.value == &width || s.value == &widthB)
            value = std::max(s.min, value - value % 5);
        *s.value = value;
        return true;
    }
    return false;
}

// The second slave is left for the port under test to open. The radio goes off at once and answers
// nothing until the polled line reaches its active level.
bool RadioStandIn::usePowerLine(bool rts, bool activeHigh)
{
    m_powerPty = std::make_unique<testkit::Pty>();
    if (!m_powerPty->ok()) {
        m_error = QString::fromLocal8Bit(m_powerPty->error().c_str());
        return false;
    }
    m_powerPath = QString::fromLocal8Bit(m_powerPty->slavePath().c_str());
    m_powerRts = rts;
    m_powerActiveHigh = activeHigh;
    m_powered = false;
    m_powerWatch.setInterval(5);
    QObject::connect(&m_powerWatch, &QTimer::timeout, [this] { watchPowerLine(); });
    m_powerWatch.start();
    return true;
}

void RadioStandIn::powerEvent(const QByteArray &event)
{
    if (m_onPower)
        m_onPower(event);
}

// A failed read of the lines skips this tick, and the next one tries again. Events come only when
// the level changes.
void RadioStandIn::watchPowerLine()
{
    const int lines = m_powerPty->modemLines();
    if (lines < 0)
        return;
    // The master's DSR is the slave's DTR, its CTS the slave's RTS.
    const bool up = (lines & (m_powerRts ? TIOCM_CTS : TIOCM_DSR)) != 0;
    // For active low, a line that is down counts as active: DTR low with activeHigh false gives up
    // false and active true.
    const bool active = up == m_powerActiveHigh;
    if (active == m_lineActive)
        return;
    m_lineActive = active;
    powerEvent(active ? "POWER LINE ACTIVE" : "POWER LINE IDLE");
    // The line only switches the radio on; going idle leaves it on. After a PS0 the line must go
    // idle and then active again, because m_lineActive stays true while the line is held.
    if (active && !m_powered) {
        m_powered = true;
        powerEvent("POWER ON");
    }
}

void RadioStandIn::obey(const QByteArray &command)
{
    if (m_onCommand)
        m_onCommand(command);
    if (!m_powered)
        return; // switched off: the port hears, nothing answers
    if (command == "PS") {
        m_out += "PS1;";
    } else if (command == "PS0") {
        // Switching off drops any answer not yet sent and returns before flush.
        m_powered = false;
        m_out.clear();
        powerEvent("POWER OFF");
        return;
    } else if (command == "PS1") {
        // Already on: nothing to do, nothing said.
    } else {
        obeyPowered(command);
    }
    // While a chunk gap is running, the new answer waits behind the rest; flushing now would cut
    // that gap short.
    if (!m_nextChunk.isActive())
        flush();
}

// Checks run in order and the first match wins, so a refusal overrides even IF. A prefix without
// "$" leaves its "$" form alone: refusing "BW" answers "BW0270" with "?;" but not "BW$0270".
// Settings that are taken send no answer.
void RadioStandIn::obeyPowered(const QByteArray &command)
{
    const auto isMode = [](char c) { return c >= '1' && c <= '9' && c != '8'; };
    bool refused = false;
    for (const QByteArray &r : m_refused)
        refused = refused || (command.startsWith(r) && (r.endsWith('$') || !command.startsWith(r + '$')));
    // "MD$" is also three characters starting with "MD", but '$' is no mode digit, so it reaches
    // its own query. "FA7100000" and "FT0" fall through to reading, which knows neither, and get
    // "?;". RO needs a sign and four digits: "RO-0150" sets -150.
    if (refused)
        m_out += "?;";
    else if (command == "IF")
        m_out += ifAnswer();
    else if (command == "FA")
        m_out += "FA" + hz11(m_vfoA) + ';';
    else if (command == "FB")
        m_out += fbAnswer();
    else if (command.startsWith("FA") && setsFrequency(command))
        m_vfoA = command.mid(2).toLongLong();
    else if (command.startsWith("FB") && setsFrequency(command))
        m_vfoB = command.mid(2).toLongLong();
    else if (command == "MD")
        m_out += "MD" + QByteArray::number(m_mode) + ';';
    else if (command.size() == 3 && command.startsWith("MD") && isMode(command[2]))
        m_mode = command[2] - '0';
    else if (command == "MD$")
        m_out += "MD$" + QByteArray::number(m_modeB) + ';';
    else if (command.size() == 4 && command.startsWith("MD$") && isMode(command[3]))
        m_modeB = command[3] - '0';
    else if (command == "SM")
        m_out += "SM" + QByteArray::number(m_meter).rightJustified(4, '0') + ';';
    else if (command == "FT1")
        m_split = true; // transmit on VFO B
    else if (command == "FR0")
        m_split = false; // receive and transmit on VFO A
    else if (command == "RC")
        m_ritOffset = 0;
    else if (command == "RU" || command == "RD")
        m_ritOffset = std::clamp(m_ritOffset + (command == "RU" ? 10 : -10), -9999, 9999);
    else if (command.size() == 7 && command.startsWith("RO") && (command[2] == '+' || command[2] == '-') &&
             std::all_of(command.begin() + 3, command.end(), [](char c) { return c >= '0' && c <= '9'; }))
        m_ritOffset = (command[2] == '-' ? -1 : 1) * command.mid(3).toInt();
    else if (!reading(command))
        m_out += "?;"; // a command a K3 does not know, or data it cannot read
}

// Each call writes at most one chunk, or all of m_out when the chunk size is 0, and removes only
// the bytes the master took. EAGAIN or EINTR keeps the output for a retry, and any other failure
// drops it. With chunks of 4, "FB00007100000;" goes out as 4, 4, 4 and 2 bytes.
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
