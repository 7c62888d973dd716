/*
 * Builds a started program over the Rig fakes. It stores a sealed link key and the given settings,
 * constructs and loads the program, then clears what start-up recorded. The helpers seal and open
 * link traffic with the form's current Password.
 */
#include "fakes/programrig.h"

#include "crypto/cipher.h"
#include "link/messages.h"

namespace fakes {

ProgramRig::ProgramRig(Settings values, bool datagrams)
    : ProgramRig(std::vector<std::pair<const char *, const char *>>(values), datagrams)
{
}

ProgramRig::ProgramRig(const std::vector<std::pair<const char *, const char *>> &values, bool datagrams)
{
    withDatagrams = datagrams;
    // A program that is set up: its own link key, so that no default-key warning stands on
    // the status line the tests read.
    settings.SaveSetting(QStringLiteral("settings"), QStringLiteral("Password"),
                         crypto::SealText(QStringLiteral("rig link key"), storeKey));
    // The given settings are stored after the key, so a test may replace Password.
    for (const auto &[key, value] : values)
        settings.SaveSetting(QStringLiteral("settings"), QString::fromLatin1(key),
                             QString::fromLatin1(value));
    m_program = std::make_unique<app::Program>(environment());
    m_program->load();
    // What start-up recorded is cleared, so tests count only what they provoke.
    dialogs.messages.clear();
    fs.events.clear();
    socket.calls.clear();
}

QStringList ProgramRig::sentOpened() const
{
    QStringList out;
    for (const QString &s : socket.sent)
        out << (s.startsWith(QLatin1String("U2FsdGVkX1"))
                    ? crypto::OpenSealedText(s, m_program->form().Password)
                    : s);
    return out;
}

QStringList ProgramRig::sentWithoutKeepAlives() const
{
    QStringList out = sentOpened();
    out.removeAll(link::messages::kPttKeepAlive);
    return out;
}

QString ProgramRig::sealed(const QString &text) const
{
    return crypto::SealText(text, m_program->form().Password);
}

void ProgramRig::peerSendsSealed(const QStringList &messages)
{
    QString data;
    for (const QString &m : messages)
        data += sealed(m);
    socket.peerSends(data);
}

} // namespace fakes
