#include "platform/launcher.h"

#include <QProcess>

namespace platform {

int64_t ProcessLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    qint64 pid = 0;
    if (!QProcess::startDetached(program, arguments, QString(), &pid))
        return 0;
    return pid;
}

}  // namespace platform
