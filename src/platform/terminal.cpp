#include "platform/terminal.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

termios g_saved{};

// A signal while echo is off must not leave the terminal without it.
void restoreAndDie(int sig)
{
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void say(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    [[maybe_unused]] const auto n =
        ::write(STDERR_FILENO, bytes.constData(), static_cast<size_t>(bytes.size()));
}

// One line typed without echo, its line end dropped; false at end of input or on a read error.
bool readHiddenLine(const QString &prompt, QByteArray &line)
{
    // Echo off before the prompt: a key typed (or pasted) the moment the prompt shows must be
    // neither shown nor flushed away by the switch.
    termios quiet = g_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    say(prompt);
    line.clear();
    bool ended = false;
    for (;;) {
        char c;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (c == '\n') {
            ended = true;
            break;
        }
        line.append(c);
    }
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    if (!ended)
        say(QStringLiteral("\n"));
    return ended;
}

} // namespace

SecretInput readSecret(const QString &prompt, const QString &again)
{
    SecretInput result;
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &g_saved) != 0) {
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly))
            result.text = in.readAll();
        return result;
    }
    result.fromTerminal = true;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
        std::signal(sig, restoreAndDie);
    QByteArray first, second;
    if (!readHiddenLine(prompt, first) || !readHiddenLine(again, second))
        result.error = QStringLiteral("no key was typed");
    else if (first != second)
        result.error = QStringLiteral("the two keys typed differ");
    else
        result.text = first;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
        std::signal(sig, SIG_DFL);
    first.fill('\0');
    second.fill('\0');
    return result;
}

} // namespace platform
