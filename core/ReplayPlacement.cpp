#include "ReplayPlacement.h"

PlacementDecision PlacementOf(const ReplayFacts& facts,
                              const std::function<bool()>& heldElsewhere) {
    const bool afterGame = facts.step == SavingStep::AfterGame;
    // Before anything is switched in, nothing is known of how the replay
    // folder came to hold a file (a crash, the game run without kel, the
    // player's own): what another folder holds is never carried.
    if (!afterGame && heldElsewhere()) return {Placement::Stays};
    // After the game only what would otherwise go into the rescue set is
    // looked for elsewhere, so the game's replays cost no listing of sets.
    auto rescue = [&](RescueReason reason) -> PlacementDecision {
        if (afterGame && heldElsewhere()) return {Placement::Stays};
        return {Placement::IntoRescue, reason};
    };
    if (afterGame && facts.setUsable && facts.placedUnchanged) return {Placement::Stays};
    if (!facts.setUsable) return rescue(RescueReason::OnlyInReplayFolder);
    const RescueReason reasonHere = facts.setFile == SetFile::None
                                        ? RescueReason::OnlyInReplayFolder
                                        : RescueReason::SetHadAnother;
    // An older file was put there by hand during the game; it is none of the
    // set's, and the next launch saves it with whatever else it finds.
    if (!facts.byTheGame)
        return afterGame ? PlacementDecision{Placement::LeftForNextLaunch} : rescue(reasonHere);
    switch (facts.setFile) {
        case SetFile::None:
            return {Placement::IntoSet, RescueReason::OnlyInReplayFolder};
        case SetFile::SameBytes:
            return {Placement::Stays};
        case SetFile::Link:
            // A link holds no replay of its own; the game saved over the slot.
            if (afterGame) return {Placement::OverSetFile, RescueReason::SetHadAnother};
            break;
        case SetFile::AsNoted:
            // The game saved over the slot, as the player told it to. Only
            // the launch that started the game knows that it did.
            if (afterGame && facts.based)
                return {Placement::OverSetFile, RescueReason::SetHadAnother};
            break;
        case SetFile::Other:
            break;
    }
    return rescue(RescueReason::SetHadAnother);
}
