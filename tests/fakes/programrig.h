#pragma once

#include "app/program.h"
#include "fakes/fakes.h"

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace fakes {

// A started program on fakes, with the settings given before start-up.
class ProgramRig : public Rig {
public:
    using Settings = std::initializer_list<std::pair<const char *, const char *>>;
    // datagrams: the program has the keep-alive datagram socket (Rig::datagrams).
    explicit ProgramRig(Settings settings, bool datagrams = false);
    // The same from a list made at run time.
    explicit ProgramRig(const std::vector<std::pair<const char *, const char *>> &settings,
                        bool datagrams = false);

    app::Program &program() { return *m_program; }
    form::frmQuenlar &form() { return m_program->form(); }

    // What went out on the link, sealed texts opened with the link key, heartbeats as they are.
    QStringList sentOpened() const;
    // The same without the PTT keep-alives, as a station without a dead-man reads the link.
    QStringList sentWithoutKeepAlives() const;
    // Seals text with the link key, as the other end would.
    QString sealed(const QString &text) const;
    // The peer sends these messages sealed, joined in one arrival.
    void peerSendsSealed(const QStringList &messages);

private:
    std::unique_ptr<app::Program> m_program;
};

} // namespace fakes
