// The checks of the one rule on what the game folder holds after the
// launches of a trial, and on the launches themselves.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "CopyRecord.h"
#include "WinDLL.h"
#include "kill_campaign.h"
#include "replay_rule.h"

using testsupport::ReadFile;
using testsupport::U8;

namespace campaign {

// Compares the ledger with a snapshot of the folder: CheckReplayRule turns the two into breaks,
// and each break raises one counter. The check can also run while launches are still going. Own
// files left over and the fate of cut saves are then not judged, as a running kel may still need
// its files.
void GameFolder::CheckRule(const char* when, bool final) {
    // The ledger must include the games' latest saves before the files are compared, or a replay
    // just saved would count as unknown bytes.
    ReadGames();
    const Snapshot s = Take();
    std::unordered_map<std::string, std::vector<std::string>> where;  // bytes -> folders
    std::vector<testsupport::FoundReplay> found;
    for (const auto& [folder, files] : s.folders)
        for (const auto& [name, bytes] : files)
            if (!IsOwn(name)) {
                where[bytes].push_back(folder);
                found.push_back({folder, name, bytes});
            }

    // Each replay keeps its set and its name there; the player's own
    // have none. Replays a later save of the same slot replaced are
    // told apart once they are missing.
    testsupport::KnownReplays known;
    for (const auto& [bytes, replay] : known_) {
        testsupport::KnownReplay& k = known[bytes];
        k.from = replay.origin;
        k.mayBeIn = {replay.origin};
        k.name = replay.name;
    }
    // Adds the whole ledger on each call, so a replay checked three times in a trial counts three
    // times.
    figures_.replaysChecked += static_cast<long>(known_.size());
    using Kind = testsupport::RuleBreak::Kind;
    for (const auto& b : testsupport::CheckReplayRule(known, found)) {
        const std::string at = std::string(when) + ": " + b.path;
        switch (b.kind) {
            case Kind::Lost:
                // A missing replay is a fault only if no later save of its slot explains it;
                // otherwise it only goes into a count.
                if (Superseded(known_.at(b.bytes)))
                    ++figures_.superseded;
                else
                    Fault(figures_.lost,
                          std::string(when) + ": " + Describe(known_.at(b.bytes)) + " is lost");
                break;
            case Kind::UnknownBytes:
                Fault(figures_.unknownBytes,
                      at + " holds " + std::to_string(b.bytes.size()) + " bytes no replay had");
                break;
            case Kind::OtherSet:
                Fault(figures_.misplaced, at + " is " + Describe(known_.at(b.bytes)));
                break;
            case Kind::Renamed:
                Fault(figures_.misplaced, at + " is " + Describe(known_.at(b.bytes)) + ", renamed");
                break;
        }
    }
    if (!final) return;

    for (const auto& own : s.own) {
        const std::string name = NameOf(U8(own));
        // Compared with the whole entry, not its last part, so a file of that name inside a folder
        // is still reported.
        if (own == kCopyRecordFileName) continue;  // kept across launches
        // The exact names are tried before the prefix, and whatever matches nothing goes to
        // othersLeft, so no own name goes unreported.
        long& counter = name == kLaunchLockFileName             ? figures_.locksLeft
                        : name == kReplayOwnerFileName          ? figures_.notesLeft
                        : name == kLaunchTokenFileName          ? figures_.tokensLeft
                        : name.starts_with(kTransferTempPrefix) ? figures_.temporariesLeft
                                                                : figures_.othersLeft;
        Fault(counter, std::string(when) + ": " + own + " is left");
    }
    for (const auto& [folder, files] : s.folders) {
        if (!IsRescueSet(folder)) continue;
        ++figures_.rescueSets;
        for (const auto& [name, bytes] : files)
            if (auto k = known_.find(bytes); k != known_.end() && k->second.origin == kPlayersOwn)
                ++figures_.ownInRescue;
    }
    // Where the replays of games whose kel was killed ended up.
    for (const auto& [bytes, replay] : known_) {
        const LaunchRecord* l = LaunchById(replay.launch);
        // Only replays whose kel really died of SIGKILL count here; those made before the first
        // launch have no launch and are skipped.
        if (!l || !l->EndedByKill()) continue;
        ++figures_.cutSaves;
        // A replay found nowhere gets an empty list here, so it adds to cutSaves but to none of
        // the three places. One found in several folders counts once, its own set first, then a
        // rescue set.
        const auto& in = where[bytes];
        if (std::find(in.begin(), in.end(), replay.origin) != in.end())
            ++figures_.cutSavesInSet;
        else if (std::any_of(in.begin(), in.end(), IsRescueSet))
            ++figures_.cutSavesInRescue;
        else if (!in.empty())
            ++figures_.cutSavesInReplay;
    }
}

// Rebuilds from the recorded times who held the game folder and when, then judges each launch by
// how it ended, whether its game logged a start, and what else ran meanwhile.
void GameFolder::CheckLaunches() {
    ReadGames();
    // A killed kel's game holds the game folder from the moment kel
    // started it (before it logs its start) until the campaign reaps it;
    // one that never logged its start, from the trial's start.
    std::set<pid_t> known;
    for (const auto& l : trialLaunches_) known.insert(l.pid);
    std::vector<std::pair<std::int64_t, std::int64_t>> orphans;
    for (const auto& [id, game] : games_) {
        // Only a game that outlived its kel is reaped by the campaign, so a game its kel waited
        // for has no exit here and makes no orphan.
        auto e = reaper.ExitOf(game.pid, game.start);
        const LaunchRecord* l = LaunchById(id);
        if (game.pid && l && e && e->at >= game.start) {
            known.insert(game.pid);
            orphans.emplace_back(l->spawned, e->at);
        }
    }
    // Needs `known` complete: a kel or logged game missing from it would pass as an orphan and
    // excuse refusals that had no cause.
    for (std::int64_t reaped : reaper.OthersReaped(known, trialStart_))
        orphans.emplace_back(trialStart_, reaped);
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    for (const auto& l : trialLaunches_) {
        const std::string name = "launch " + std::to_string(l.id) + " (" + l.set + ")";
        const GameRun* game = nullptr;
        if (auto g = games_.find(l.id); g != games_.end()) game = &g->second;
        if (game) {
            ++figures_.games;
            // A game without a logged end counts as running for ever, so any game that starts
            // after it is reported as overlapping.
            runs.emplace_back(game->start, game->end ? game->end : INT64_MAX);
            if (game->overlap) Fault(figures_.overlaps, name + ": another game was running");
            if (!game->end) Fault(figures_.unendedGames, name + ": its game did not end");
            const bool setThere = l.set != kNoSet;
            if (game->view != (setThere ? "ok" : "noset"))
                Fault(figures_.wrongViews, name + ": its game found " + game->view);
        }
        if (l.final) {
            ++figures_.lastLaunches;
            // A last launch that exits with 0 but had no game is counted here and again under
            // ranWithoutGame.
            if (!(l.Succeeded() && game))
                Fault(figures_.finalFailed, name + ": the last launch did not run" + KelSaid(l));
        }
        // Goes by the exit status, not by `killed`: a kel that ended just before the signal came
        // is judged by its exit code.
        if (l.EndedByKill()) {
            ++(game ? figures_.killedWithGame : figures_.killedBeforeGame);
        } else if (l.Succeeded()) {
            ++figures_.ran;
            if (!game)
                Fault(figures_.ranWithoutGame, name + ": exit code 0 without a game" + KelSaid(l));
        } else if (l.Refused()) {
            ++figures_.refused;
            if (game)
                Fault(figures_.refusedWithGame, name + ": refused, but a game ran" + KelSaid(l));
            const std::int64_t from = l.spawned, to = l.Exit()->at;
            bool byKel = false, byGame = false;
            // Two launches overlap if each began before the other ended. For a refusal from 100 to
            // 140, a kel that ran from 50 to 120 is a reason; one that ended at 100 is not.
            for (const auto& other : trialLaunches_)
                if (&other != &l && other.spawned < to && other.Exit() && other.Exit()->at > from)
                    byKel = true;
            for (const auto& [start, reaped] : orphans)
                if (start < to && reaped > from) byGame = true;
            // Counts only refusals that an orphaned game alone explains.
            if (!byKel && byGame) ++figures_.refusedForOrphan;
            if (!byKel && !byGame)
                Fault(figures_.refusedAlone, name + ": refused while nothing ran" + KelSaid(l));
        }
    }
    std::sort(runs.begin(), runs.end());
    // Once sorted by start, neighbours are enough: if a run starts before an earlier one ends, so
    // does the run right after that earlier one. Runs 0-10, 5-8 and 9-12 give one fault, from 5 <
    // 10, though two pairs overlap.
    for (std::size_t i = 1; i < runs.size(); ++i)
        if (runs[i].first < runs[i - 1].second)
            Fault(figures_.overlaps, "two games ran at the same time");
}

void GameFolder::CheckReplayFolderIs(const std::string& set) {
    if (set == kNoSet) return;
    if (testsupport::FileContents(folder_ / "replay") !=
        testsupport::FileContents(folder_ / U8(set)))
        Fault(figures_.replayFolderWrong, "replay/ is not exactly " + set);
}

std::string GameFolder::KelSaid(const LaunchRecord& launch) const {
    std::string said = ReadFile(aux_ / ("kel-" + std::to_string(launch.id) + ".txt"));
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    // Starts with a space so that callers can append it as it is; a silent kel adds nothing.
    return said.empty() ? "" : " (kel: " + said + ")";
}

// `counter` must be a field that Figures::Faults() sums, or the fault is printed but missing from
// the total.
void GameFolder::Fault(long& counter, const std::string& what) {
    ++counter;
    std::fprintf(stderr, "trial %d: %s\n", trial_, what.c_str());
}

bool GameFolder::Superseded(const Replay& replay) {
    for (const auto& [bytes, later] : known_) {
        // Skips the replay itself too, as its seq is not greater than its own.
        if (later.seq <= replay.seq || later.origin != replay.origin ||
            WinDLL::NameKey(later.name) != WinDLL::NameKey(replay.name))
            continue;
        const LaunchRecord* l = LaunchById(later.launch);
        auto g = games_.find(later.launch);
        // The switch-out follows the game's end, so a kel killed earlier cannot have replaced the
        // slot. With a game that ended at 500, a kill at 700 or none at all (0) accepts the loss;
        // a kill at 400 does not.
        if (l && g != games_.end() && g->second.end && (!l->killed || l->killed > g->second.end))
            return true;
    }
    return false;
}

std::string GameFolder::Describe(const Replay& replay) const {
    if (replay.origin == kPlayersOwn) return "the player's own " + replay.name;
    if (replay.launch)
        return replay.name + " saved by the game of launch " + std::to_string(replay.launch) +
               " (" + replay.origin + ")";
    return replay.origin + "'s " + replay.name;
}

}  // namespace campaign
