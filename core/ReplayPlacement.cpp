#include "ReplayPlacement.h"

PlacementDecision PlaceReplay(const PlacementFacts& f) {
    const PlacementDecision rescueOnly{Placement::IntoRescue, RescueReason::OnlyInReplayFolder};
    const PlacementDecision rescueOther{Placement::IntoRescue, RescueReason::SetHadAnother};
    if (!f.switchOut) {
        // Before a switch-in may remove it: whatever no folder holds is
        // saved. Only what was written after the note can be the cut-off
        // game's; an older file was put there by hand and is no replay of
        // that set. A set's file is never replaced here: only the launch
        // that ran the game may.
        if (f.heldElsewhere()) return {Placement::Stays};
        if (f.setUsable && f.byTheGame && !f.setHasName) return {Placement::IntoSet};
        return f.setUsable && f.setHasName ? rescueOther : rescueOnly;
    }
    // The set is gone or another folder: a copy may be the only one left.
    if (!f.setUsable) return f.heldElsewhere() ? PlacementDecision{Placement::Stays} : rescueOnly;
    // The placed copies keep the set's times, so those the game left alone
    // end here too, unread.
    if (!f.byTheGame) return {Placement::LeftForNextLaunch};
    if (f.placedUnchanged()) return {Placement::Stays};
    // The game's replay goes into the set whatever other sets hold.
    if (!f.setHasName) return {Placement::IntoSet};
    if (f.sameAsSetFile()) return {Placement::Stays};
    if (f.setFileAsNoted()) return {Placement::OverSetsFile};
    return rescueOther;
}
