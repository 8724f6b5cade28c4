// Where a file of the replay folder goes when a launch saves the replay
// folder: after its game (the switch-out), or before it switches anything in
// (the save of what a cut-off launch or the player left there). One rule for
// both, so the two can never part ways; docs/reliability.md tells each case.
#pragma once

#include <functional>

#include "Holdings.h"

// When the replay folder is being saved.
enum class SavingStep {
    AfterGame,       // the switch-out of the launch that started the game
    BeforeSwitchIn,  // the next launch, before it changes anything
};

// The set's file of the replay's name, as it is now.
enum class SetFile {
    None,       // the set has no file of that name
    SameBytes,  // it holds the replay's bytes
    AsNoted,    // other bytes, still as the note recorded them at the switch-in
    Link,       // a link: a name with no data of its own
    Other,      // another replay
};

// What the step knows of one file of the replay folder.
struct ReplayFacts {
    SavingStep step = SavingStep::AfterGame;
    // The set the file may join is there and is still the folder the note
    // names (after the game: the launch's set; before: the noted set).
    bool setUsable = false;
    // The note is the base of the merge: the replay folder is the one it was
    // written into, and its token is the launch's.
    bool based = false;
    // The copy the switch-in placed, unchanged since.
    bool placedUnchanged = false;
    // Written after the note, so the game's (an older one was put there by hand).
    bool byTheGame = false;
    SetFile setFile = SetFile::None;
};

enum class Placement {
    Stays,              // nothing to do: some folder holds its bytes already
    IntoSet,            // copied into the set under its own name
    OverSetFile,        // replaces the set's file of that name
    IntoRescue,         // copied into the launch's rescue set
    LeftForNextLaunch,  // stays in the replay folder; the next launch saves it
};

struct PlacementDecision {
    Placement where = Placement::Stays;
    // Why it goes into the rescue set; for a copy into the set, the reason
    // should that copy fail.
    RescueReason reason = RescueReason::OnlyInReplayFolder;
    bool operator==(const PlacementDecision&) const = default;
};

// The one rule: a replay is removed or overwritten only where another folder
// holds the same bytes; whatever else would be lost goes into the rescue set.
// `heldElsewhere` is asked only when the answer matters, since it may list
// every other set: the game's new replays join their set without it.
PlacementDecision PlacementOf(const ReplayFacts& facts, const std::function<bool()>& heldElsewhere);
