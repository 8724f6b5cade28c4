// Where a file of the replay folder goes, after the game and before the next
// switch-in: one row for each case docs/reliability.md tells.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "ReplayPlacement.h"

namespace {

// Whether another folder holds the file; nullopt: the rule must not ask (it
// would list every other set for a replay that does not need it).
using Held = std::optional<bool>;

struct PlacementCase {
    const char* label;
    ReplayFacts facts;
    Held held;
    PlacementDecision expected;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.label; }

constexpr SavingStep kAfter = SavingStep::AfterGame;
constexpr SavingStep kBefore = SavingStep::BeforeSwitchIn;
constexpr PlacementDecision kStays{Placement::Stays};
constexpr PlacementDecision kIntoSet{Placement::IntoSet, RescueReason::OnlyInReplayFolder};
constexpr PlacementDecision kOverSetFile{Placement::OverSetFile, RescueReason::SetHadAnother};
constexpr PlacementDecision kRescueOnlyHere{Placement::IntoRescue,
                                            RescueReason::OnlyInReplayFolder};
constexpr PlacementDecision kRescueSetHadAnother{Placement::IntoRescue,
                                                 RescueReason::SetHadAnother};
constexpr PlacementDecision kLeft{Placement::LeftForNextLaunch};

// The switch-out of a launch whose note is its base and whose set is there.
constexpr ReplayFacts AfterGame(SetFile setFile, bool byTheGame = true) {
    return {.step = kAfter,
            .setUsable = true,
            .based = true,
            .placedUnchanged = false,
            .byTheGame = byTheGame,
            .setFile = setFile};
}

class ReplayPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(ReplayPlacement, FollowsTheOneRule) {
    const PlacementCase& c = GetParam();
    bool asked = false;
    const PlacementDecision decision = PlacementOf(c.facts, [&] {
        asked = true;
        return c.held.value_or(false);
    });
    EXPECT_EQ(decision.where, c.expected.where);
    if (decision.where == Placement::IntoRescue || decision.where == Placement::IntoSet ||
        decision.where == Placement::OverSetFile) {
        EXPECT_EQ(decision.reason, c.expected.reason);
    }
    if (!c.held) {
        EXPECT_FALSE(asked) << "other sets were looked at for nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayPlacement,
    ::testing::Values(
        // After the game: the switch-out merges into the set.
        PlacementCase{"PlacedCopyTheGameLeftAlone",
                      {.step = kAfter,
                       .setUsable = true,
                       .based = true,
                       .placedUnchanged = true,
                       .byTheGame = false,
                       .setFile = SetFile::SameBytes},
                      Held{},
                      kStays},
        PlacementCase{"GamesNewReplayJoinsTheSet", AfterGame(SetFile::None), Held{}, kIntoSet},
        PlacementCase{"GameReplayTheSetHoldsAlready", AfterGame(SetFile::SameBytes), Held{},
                      kStays},
        PlacementCase{"GameSavedOverASlotTheSetStillHasAsNoted", AfterGame(SetFile::AsNoted),
                      Held{}, kOverSetFile},
        PlacementCase{"GameSavedOverASlotWhoseSetFileIsALink", AfterGame(SetFile::Link), Held{},
                      kOverSetFile},
        PlacementCase{"SetFileChangedDuringTheGame", AfterGame(SetFile::Other), false,
                      kRescueSetHadAnother},
        PlacementCase{"SetFileChangedDuringTheGameButAnotherFolderHoldsTheReplay",
                      AfterGame(SetFile::Other), true, kStays},
        PlacementCase{"PutIntoTheReplayFolderByHandDuringTheGame", AfterGame(SetFile::None, false),
                      Held{}, kLeft},
        PlacementCase{"NoBaseTheGameRemadeTheReplayFolder",
                      {.step = kAfter,
                       .setUsable = true,
                       .based = false,
                       .placedUnchanged = false,
                       .byTheGame = true,
                       .setFile = SetFile::AsNoted},
                      false,
                      kRescueSetHadAnother},
        PlacementCase{"NoBaseANameTheSetLacksIsStillAdded",
                      {.step = kAfter,
                       .setUsable = true,
                       .based = false,
                       .placedUnchanged = false,
                       .byTheGame = true,
                       .setFile = SetFile::None},
                      Held{},
                      kIntoSet},
        PlacementCase{"SetGoneDuringTheGame",
                      {.step = kAfter, .setUsable = false, .byTheGame = true},
                      false,
                      kRescueOnlyHere},
        PlacementCase{"SetGoneDuringTheGameAndAnotherFolderHoldsTheReplay",
                      {.step = kAfter, .setUsable = false, .byTheGame = true},
                      true,
                      kStays},
        PlacementCase{"SetGoneAPlacedCopyMayBeTheLastOne",
                      {.step = kAfter,
                       .setUsable = false,
                       .based = true,
                       .placedUnchanged = true,
                       .byTheGame = false},
                      false,
                      kRescueOnlyHere},
        // Before the next switch-in: the save of what a cut-off launch or
        // the player left in the replay folder.
        PlacementCase{"PlayersOwnReplayHeldNowhere",
                      {.step = kBefore, .setUsable = false, .byTheGame = false},
                      false,
                      kRescueOnlyHere},
        PlacementCase{"PlayersOwnReplayThatASetHolds",
                      {.step = kBefore, .setUsable = false, .byTheGame = false},
                      true,
                      kStays},
        PlacementCase{"CutOffGamesNewReplayJoinsTheNotedSet",
                      {.step = kBefore,
                       .setUsable = true,
                       .based = true,
                       .byTheGame = true,
                       .setFile = SetFile::None},
                      false,
                      kIntoSet},
        PlacementCase{"CutOffGamesReplayThatAnotherFolderHolds",
                      {.step = kBefore,
                       .setUsable = true,
                       .based = true,
                       .byTheGame = true,
                       .setFile = SetFile::None},
                      true,
                      kStays},
        PlacementCase{"CutOffGameSavedOverASlotIsNeverPutOverTheSetsFile",
                      {.step = kBefore,
                       .setUsable = true,
                       .based = true,
                       .byTheGame = true,
                       .setFile = SetFile::AsNoted},
                      false,
                      kRescueSetHadAnother},
        PlacementCase{"CutOffGameSavedOverASlotWhoseSetFileIsALink",
                      {.step = kBefore,
                       .setUsable = true,
                       .based = true,
                       .byTheGame = true,
                       .setFile = SetFile::Link},
                      false,
                      kRescueSetHadAnother},
        PlacementCase{"FileOlderThanTheCutOffLaunchsNote",
                      {.step = kBefore,
                       .setUsable = true,
                       .based = true,
                       .byTheGame = false,
                       .setFile = SetFile::None},
                      false,
                      kRescueOnlyHere},
        PlacementCase{"NotedSetRenamedOrGone",
                      {.step = kBefore, .setUsable = false, .byTheGame = true},
                      false,
                      kRescueOnlyHere}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
