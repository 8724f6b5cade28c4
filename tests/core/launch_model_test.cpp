// Many launches on a real game folder, against a model of where each replay
// may be: random sequences of player edits, games and killed launches, with
// every replay's origin known, checked after every step.
#include "launch_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace launchmodel {

namespace {

// Draws a sequence of steps from a seed, runs it against ModelRun, and on a failure cuts the
// sequence down before reporting it. RunRandom chooses each step by what the folders hold after
// the earlier ones, so drawing and running must go hand in hand. Changing the order of the draws
// or their percentages gives every seed another sequence. Shrink works on the recorded Sequence
// alone and replays it from the start through RunSequence, as the named cases at the end do.
class Random {
public:
    explicit Random(std::uint32_t seed) : rng_(seed) {}
    // Gives 0 to n - 1, so n must be above zero. mt19937 with a plain modulo yields the same
    // numbers with every standard library, which the standard distributions do not promise.
    int Below(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
    const std::string& Pick(const std::vector<std::string>& v) {
        return v[Below(static_cast<int>(v.size()))];
    }
    std::string AnySlot() { return Slot(1 + Below(6)); }

private:
    std::mt19937 rng_;
};

// A step that fits what the folders hold now.
Step NextStep(Random& r, const ModelRun& run) {
    using namespace seq;
    const int set = r.Below(run.sets());
    const auto names = run.Names(kSetNames[set]);
    // Ten draws may all be taken, surely so when the set holds all six slots. The fallback draws
    // from 21 to 90, outside the 1 to 20 of the loop, so the search always ends.
    auto freeName = [&](bool slot) {
        for (int tries = 0; tries < 10; ++tries) {
            auto name = slot ? r.AnySlot() : UserDataName(1 + r.Below(20));
            if (std::find(names.begin(), names.end(), name) == names.end()) return name;
        }
        return UserDataName(21 + r.Below(70));
    };
    // Out of 100 rolls, 40 launch, 8 put a free name, 8 drop or play alone, 10 put over a held
    // name, 8 delete, 10 rename and 16 copy. A roll of 79 fails the test for 74 and passes the one
    // for 84: a rename. In an empty set every roll from 48 up drops or plays alone, since the
    // later steps need a name to pick.
    const int roll = r.Below(100);
    if (roll < 40) {
        std::vector<GameStep> game;
        for (int n = r.Below(5); n > 0; --n) {
            const int g = r.Below(100);
            if (g < 55)
                game.push_back(Save(r.AnySlot()));
            else if (g < 63)
                game.push_back(Remake());
            else if (g < 75)
                game.push_back(PutInSet(r.AnySlot()));
            else if (g < 85)
                game.push_back(DropDuring(r.AnySlot()));
            else {
                // A killed game does nothing more, so the steps still due are left out.
                game.push_back(Kill());
                break;
            }
        }
        return Launch(set, std::move(game));
    }
    if (roll < 48) return Put(set, freeName(r.Chance(85)));
    if (names.empty() || roll < 56)
        return r.Chance(50) ? Drop(r.AnySlot()) : PlayAlone(r.AnySlot());
    const auto& name = r.Pick(names);
    if (roll < 66) return Put(set, name);
    if (roll < 74) return Delete(set, name);
    if (roll < 84) return Rename(set, name, freeName(false));
    // Adding 1 to sets - 1 before the modulo reaches every set but the source: from set 2 of 3 it
    // gives 0 or 1. It needs two sets at least, which RunRandom provides.
    return Copy(set, name, (set + 1 + r.Below(run.sets() - 1)) % run.sets());
}

// Sets filled and maybe the player's own replays in the replay folder, then
// `length` steps chosen as the folders are; stops at the first failure.
std::pair<Sequence, Outcome> RunRandom(std::uint32_t seed, int length) {
    Random r(seed);
    Sequence q;
    q.sets = 2 + r.Below(2);
    for (int set = 0; set < q.sets; ++set)
        for (int n = r.Below(4); n > 0; --n) q.steps.push_back(seq::Put(set, r.AnySlot()));
    if (r.Chance(30))
        for (int n = 1 + r.Below(2); n > 0; --n) q.steps.push_back(seq::Drop(r.AnySlot()));

    ModelRun run(q.sets);
    for (std::size_t i = 0; i < q.steps.size(); ++i)
        if (!run.Do(q.steps[i], i)) return {q, {run.failed(), run.failure()}};
    for (int i = 0; i < length; ++i) {
        // Recorded before it runs, so that a failing sequence ends with the step that failed.
        q.steps.push_back(NextStep(r, run));
        if (!run.Do(q.steps.back(), q.steps.size() - 1)) return {q, {run.failed(), run.failure()}};
    }
    return {q, {}};
}

// The shortest sequence found by leaving out steps and game steps one at a
// time while the same check still fails.
std::pair<Sequence, Outcome> Shrink(Sequence q, Outcome outcome) {
    // One removal can make another possible, so the passes go on until one removes nothing.
    for (bool smaller = true; smaller;) {
        smaller = false;
        auto attempt = [&](const Sequence& candidate) {
            Outcome o = RunSequence(candidate);
            // A candidate that fails another check is turned down, or the result could show a
            // different failure from the one reported.
            if (o.failed != outcome.failed) return false;
            q = candidate;
            outcome = o;
            smaller = true;
            return true;
        };
        // From the back, an erased step leaves the indices still to come unchanged.
        for (std::size_t i = q.steps.size(); i-- > 0;) {
            Sequence candidate = q;
            candidate.steps.erase(candidate.steps.begin() + static_cast<std::ptrdiff_t>(i));
            attempt(candidate);
        }
        for (std::size_t i = q.steps.size(); i-- > 0;)
            for (std::size_t j = q.steps[i].game.size(); j-- > 0;) {
                Sequence candidate = q;
                auto& game = candidate.steps[i].game;
                game.erase(game.begin() + static_cast<std::ptrdiff_t>(j));
                attempt(candidate);
            }
        // Without this condition, a failing sequence of two sets would be accepted again on every
        // pass and the loop would never end.
        if (q.sets == 3) {
            Sequence candidate = q;
            candidate.sets = 2;
            attempt(candidate);
        }
    }
    return {q, outcome};
}

int FromEnvironment(const char* name, int otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : otherwise;
}

#ifdef _WIN32
// File operations under Wine are slower by far.
constexpr int kSequences = 150;
#else
constexpr int kSequences = 2000;
#endif
constexpr int kStepsPerSequence = 8;

}  // namespace

// KEL_MODEL_SEED replays one sequence (the seed a failure names);
// KEL_MODEL_SEQUENCES, KEL_MODEL_STEPS and KEL_MODEL_FIRST_SEED run more of
// them, longer ones, other ones.
TEST(LaunchModel, RandomSequencesKeepEveryReplayInItsSet) {
    InMemoryTemporaries inMemory;
    // A failure found with more steps than the default needs the same KEL_MODEL_STEPS again, or
    // the replay may stop before reaching it.
    const int steps = FromEnvironment("KEL_MODEL_STEPS", kStepsPerSequence);
    const int only = FromEnvironment("KEL_MODEL_SEED", -1);
    const int first = only >= 0 ? only : FromEnvironment("KEL_MODEL_FIRST_SEED", 1);
    const int count = only >= 0 ? 1 : FromEnvironment("KEL_MODEL_SEQUENCES", kSequences);
    for (int seed = first; seed < first + count; ++seed) {
        auto [q, outcome] = RunRandom(static_cast<std::uint32_t>(seed), steps);
        if (outcome.failed == Check::None) continue;
        auto [minimal, minimalOutcome] = Shrink(q, outcome);
        FAIL() << "seed " << seed << " (KEL_MODEL_SEED=" << seed << "): " << outcome.failure
               << "\nminimal sequence:\n"
               << Code(minimal) << "\n"
               << minimalOutcome.failure;
    }
}

namespace {

// The name becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores, and must be unique.
struct Found {
    const char* name;
    const char* what;
    Sequence sequence;
};

void PrintTo(const Found& f, std::ostream* os) { *os << f.name; }

// Sequences the random runs found, in their shortest form.
std::vector<Found> FoundSequences() {
    using namespace seq;
    return {
        {"PlayersReplayAfterAKilledLaunch",
         "the player's replay, put into the replay folder after a killed launch, is no replay "
         "of that launch's set",
         {2, {Launch(A, {Kill()}), Drop("th08_02.rpy"), Launch(B)}}},
        {"PlayersReplayWhileTheGameMadeTheFolderAgain",
         "the player's replay, put into the replay folder while the game runs after it made the "
         "folder again, is no replay of the set",
         {2, {Launch(B, {Remake(), DropDuring("th08_03.rpy")})}}},
        {"PlayersReplayOfTheTimeOfAnotherSetsReplay",
         "the player's replay and another set's replay of another name share size and time: "
         "only the bytes tell that no set holds the player's",
         {3, {Drop("th08_06.rpy"), Put(B, "th08_04.rpy"), Launch(C)}}},
    };
}

class FoundSequence : public ::testing::TestWithParam<Found> {};

}  // namespace

TEST_P(FoundSequence, KeepsEveryReplayInItsSet) {
    InMemoryTemporaries inMemory;
    const Found& f = GetParam();
    Outcome outcome = RunSequence(f.sequence);
    EXPECT_TRUE(outcome.failed == Check::None) << f.what << "\n"
                                               << Code(f.sequence) << "\n"
                                               << outcome.failure;
}

INSTANTIATE_TEST_SUITE_P(LaunchModel, FoundSequence, ::testing::ValuesIn(FoundSequences()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace launchmodel
