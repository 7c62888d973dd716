#include "link/pttlinereport.h"

#include "link/messages.h"

#include <array>
#include <utility>

namespace link {

namespace {

using State = PttLineReport::State;

constexpr std::array<std::pair<State, const char *>, 3> kWords{{
    {State::KeyRefused, "key-refused"},
    {State::ReleaseRefused, "release-refused"},
    {State::Released, "released"},
}};

// A station from before the state word sent its status text alone; these words of it are the
// only ones ever read, here, so that everything after decides by the state.
State legacyState(const QString &text)
{
    if (text.contains(QLatin1String(" on failed: ")))
        return State::KeyRefused;
    if (text.contains(QLatin1String(" off failed: ")))
        return State::ReleaseRefused;
    return State::Unknown;
}

} // namespace

QString PttLineReport::message() const
{
    QString word = QStringLiteral("unknown");
    for (const auto &[s, w] : kWords)
        if (s == state)
            word = QLatin1String(w);
    return QString(messages::kPttLineReport) + QLatin1Char(' ') + word + QLatin1Char(' ') + text;
}

std::optional<PttLineReport> PttLineReport::read(const QString &message)
{
    const QString prefix = QString(messages::kPttLineReport) + QLatin1Char(' ');
    if (!message.startsWith(prefix))
        return std::nullopt;
    const QString rest = message.mid(prefix.size());
    const QString word = rest.section(QLatin1Char(' '), 0, 0);
    for (const auto &[s, w] : kWords)
        if (word == QLatin1String(w))
            return PttLineReport{s, printable(rest.section(QLatin1Char(' '), 1))};
    // A station's own words start with "PTT": one that does is from before the state word.
    if (word == QLatin1String("PTT"))
        return PttLineReport{legacyState(rest), printable(rest)};
    return PttLineReport{State::Unknown, printable(rest.section(QLatin1Char(' '), 1))};
}

QString printable(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return out;
}

} // namespace link
