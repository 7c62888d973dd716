#pragma once

namespace ptt {

// What a press or a release says when there is no link to carry it: the text and its title.
struct Refusal {
    const char *text;
    const char *title;
};
inline constexpr Refusal kPressRefused{"Cannot PTTON until connected to station.", "PTTON Error"};
inline constexpr Refusal kReleaseRefused{"Cannot PTT until connected to station.", "PTT Error"};

// Where a press or release of the operator's PTT comes from.
enum class PttSource { Footswitch, Button, Spacebar, RigControl };

// How the sources differ. Everything else is the same for all of them: a press that goes out
// sends "PTTON" and holds PTT with its keep-alives, says "PTTON sent to station" and sets the
// transmit icon; a release the same with "PTTOFF".
struct SourceRule {
    PttSource source;
    const char *name;         // in the log
    const char *pressedText;  // status line before the press, at either end; nullptr for none
    const char *releasedText; // the same for the release
    // Without the link a press sends nothing and still sets the lamp and the icon. A source
    // without it tries the send, and the link's refusal ends the press before the icon is set.
    bool onlyWhenLinked;
    bool lamp;            // the footswitch lamp (shpDSR) turns red on the press, green on the release
    bool transmitTimeout; // the press starts the transmit timeout and the release stops it
};

// One row per source, in the order of PttSource.
inline constexpr SourceRule kSourceRules[] = {
    {PttSource::Footswitch, "footswitch", nullptr, nullptr, true, true, true},
    {PttSource::Button, "button", "screen PTT pressed", "screen PTT released", false, false, false},
    {PttSource::Spacebar, "spacebar", "spacebar PTT pressed", "spacebar PTT released", false, false, false},
    {PttSource::RigControl, "rig control client", nullptr, nullptr, true, true, true},
};

constexpr const SourceRule &ruleOf(PttSource source)
{
    return kSourceRules[static_cast<int>(source)];
}

constexpr bool rulesInOrder()
{
    int i = 0;
    for (const SourceRule &rule : kSourceRules)
        if (static_cast<int>(rule.source) != i++)
            return false;
    return true;
}
static_assert(rulesInOrder(), "one row per source, in the order of PttSource");

} // namespace ptt
