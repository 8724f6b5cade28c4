// Where a file of the replay folder goes once a game has run: one rule for
// the switch-out of the launch that ran the game and for the next launch,
// which saves what a cut-off launch left before it switches anything.
#pragma once

#include <functional>

#include "Holdings.h"

enum class Placement {
    Stays,              // another folder holds it, or it is the set's own copy
    LeftForNextLaunch,  // put there by hand during the game: the next launch saves it
    IntoSet,            // the set lacks its name
    OverSetsFile,       // the game saved over a slot while the set's file is as noted
    IntoRescue,         // into the rescue set, for `why`
};

struct PlacementDecision {
    Placement where = Placement::Stays;
    RescueReason why = RescueReason::OnlyInReplayFolder;
    bool operator==(const PlacementDecision&) const = default;
};

// What is known of one file, and what may be asked; the questions may read
// files, so each is asked only when the answer decides.
struct PlacementFacts {
    bool switchOut = false;   // the launch that ran the game; else a later one saving first
    bool setUsable = false;   // the (noted) set is still the folder switched in
    bool byTheGame = false;   // written after the note
    bool setHasName = false;  // the set has a file of its name
    std::function<bool()> heldElsewhere;    // another folder holds its bytes
    std::function<bool()> placedUnchanged;  // the copy placed from the set, left alone
    std::function<bool()> sameAsSetFile;    // the set's file holds its bytes
    std::function<bool()> setFileAsNoted;   // the set's file is as noted, or a link
};

PlacementDecision PlaceReplay(const PlacementFacts& facts);

// Where a copy that failed goes instead.
inline PlacementDecision WhenTheCopyFailed(const PlacementDecision& d) {
    return {Placement::IntoRescue, d.where == Placement::OverSetsFile
                                       ? RescueReason::SetHadAnother
                                       : RescueReason::OnlyInReplayFolder};
}
