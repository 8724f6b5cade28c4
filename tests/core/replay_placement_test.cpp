// Where a file of the replay folder goes after a game: one row per case of
// the switch-out and of the next launch's save before its switch-in, as
// docs/reliability.md lists them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ReplayPlacement.h"

namespace {

// The answers a file's questions get; each question asked is noted.
struct Answers {
    // Each answer defaults to no, so a row names only the ones that are yes and `{}` means no to
    // all four.
    bool held = false, placedUnchanged = false, sameAsSet = false, asNoted = false;
};

// Filled by position: the four flags in a row stand for `switchOut`, `setUsable`, `byTheGame` and
// `setHasName`. Swapping two still compiles and tests another case.
struct Row {
    const char* what;
    bool switchOut, setUsable, byTheGame, setHasName;
    Answers answers;
    PlacementDecision expected;
    // An upper bound, not a list of what must be asked. The texts have to match the names given in
    // `Decide`: "held", "placed", "same", "noted".
    std::set<std::string> mayAsk;  // the questions that may be asked
};

// Runs `PlaceReplay` on one row. The flags are handed over as plain values, the answers as
// callables that note their name in `asked` when called, so an answer the decision never needs
// leaves no trace. `asked` is only added to; the caller passes it in empty.
PlacementDecision Decide(const Row& row, std::set<std::string>& asked) {
    PlacementFacts f;
    f.switchOut = row.switchOut;
    f.setUsable = row.setUsable;
    f.byTheGame = row.byTheGame;
    f.setHasName = row.setHasName;
    auto question = [&](const char* name, bool answer) {
        // `name` and `answer` are captured by value because they are parameters of `question` and
        // gone once it returns; `asked` is the caller's set, which outlives the call.
        return [&asked, name, answer] {
            asked.insert(name);
            return answer;
        };
    };
    f.heldElsewhere = question("held", row.answers.held);
    f.placedUnchanged = question("placed", row.answers.placedUnchanged);
    f.sameAsSetFile = question("same", row.answers.sameAsSet);
    f.setFileAsNoted = question("noted", row.answers.asNoted);
    return PlaceReplay(f);
}

constexpr PlacementDecision kStays{Placement::Stays};
constexpr PlacementDecision kLeft{Placement::LeftForNextLaunch};
constexpr PlacementDecision kIntoSet{Placement::IntoSet};
constexpr PlacementDecision kOver{Placement::OverSetsFile};
// The two rescue decisions differ only in their reason.
constexpr PlacementDecision kRescueOnly{Placement::IntoRescue, RescueReason::OnlyInReplayFolder};
constexpr PlacementDecision kRescueOther{Placement::IntoRescue, RescueReason::SetHadAnother};

TEST(ReplayPlacement, EveryCaseOfTheSwitchOutAndOfTheSaveFirst) {
    // Some rows give a yes to a question they forbid. The first has `placedUnchanged` true but an
    // empty `mayAsk`, so `kLeft` has to follow from the flags alone. "held" is allowed only at the
    // next launch or when the set is unusable.
    const Row rows[] = {
        // The switch-out of the launch that ran the game.
        {"a placed copy the game left alone (the set's old time): nothing, unread",
         true,
         true,
         false,
         true,
         {.placedUnchanged = true},
         kLeft,
         {}},
        {"a placed copy of a set's file of a time after the note, left alone",
         true,
         true,
         true,
         true,
         {.placedUnchanged = true},
         kStays,
         {"placed"}},
        {"put in by hand during the game with an older time: the next launch saves it",
         true,
         true,
         false,
         false,
         {},
         kLeft,
         {}},
        {"the game's new replay joins the set, whatever other sets hold",
         true,
         true,
         true,
         false,
         {.held = true},
         kIntoSet,
         {"placed"}},
        {"the set's own copy (same bytes, put there during the game)",
         true,
         true,
         true,
         true,
         {.sameAsSet = true},
         kStays,
         {"placed", "same"}},
        {"the game saved over a slot whose set file is as noted",
         true,
         true,
         true,
         true,
         {.asNoted = true},
         kOver,
         {"placed", "same", "noted"}},
        {"the set's file was changed during the game (or dropped in, one tick apart)",
         true,
         true,
         true,
         true,
         {},
         kRescueOther,
         {"placed", "same", "noted"}},
        {"the set is gone, another folder holds the file",
         true,
         false,
         true,
         true,
         {.held = true},
         kStays,
         {"held"}},
        {"the set is gone, no folder holds the file",
         true,
         false,
         false,
         false,
         {},
         kRescueOnly,
         {"held"}},
        // The next launch, saving what a cut-off launch or the player left.
        {"another folder holds it", false, true, true, false, {.held = true}, kStays, {"held"}},
        {"the cut-off game's replay joins the noted set that lacks its name",
         false,
         true,
         true,
         false,
         {},
         kIntoSet,
         {"held"}},
        {"the noted set has another file of that name: never replaced here",
         false,
         true,
         true,
         true,
         {.asNoted = true},
         kRescueOther,
         {"held"}},
        {"older than the note, the noted set lacks the name: the player's own",
         false,
         true,
         false,
         false,
         {},
         kRescueOnly,
         {"held"}},
        {"no note, or the noted folder is another now",
         false,
         false,
         true,
         false,
         {},
         kRescueOnly,
         {"held"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Fresh for each row, or questions asked for an earlier row would count against this one.
        std::set<std::string> asked;
        EXPECT_EQ(Decide(row, asked), row.expected);
        // Checks one direction only: a question outside `mayAsk` fails, an allowed one left
        // unasked passes.
        for (const auto& q : asked) EXPECT_TRUE(row.mayAsk.count(q)) << "asked " << q;
    }
}

// The rescue reason follows from the decision that failed: `kIntoSet` means the set lacked the
// name, `kOver` that it already had a file of that name.
TEST(ReplayPlacement, ACopyThatFailedGoesIntoTheRescueSet) {
    EXPECT_EQ(WhenTheCopyFailed(kIntoSet), kRescueOnly);
    EXPECT_EQ(WhenTheCopyFailed(kOver), kRescueOther);
}

}  // namespace
