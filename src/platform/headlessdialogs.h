#pragma once

#include "platform/dialogs.h"

namespace platform {

// Dialogs where there is no screen: notices only go to the log (the form logs every message
// box), prompts answer Cancel.
class HeadlessDialogs : public Dialogs {
public:
    void message(const QString &, const QString &, Icon) override {}
    QString input(const QString &, const QString &, const QString &) override { return QString(); }
    std::optional<QString> secret(const QString &, const QString &) override { return std::nullopt; }
    int choose(const QString &, const QString &, const QStringList &, int) override { return -1; }
    QString openFile(const QString &, const QString &, const QString &) override { return QString(); }
};

} // namespace platform
