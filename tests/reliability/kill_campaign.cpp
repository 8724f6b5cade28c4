// Two campaigns of real kel launches in a game folder with the campaign game
// (campaign_game.cpp), checking the one rule after each step: every replay
// that existed and every replay a game saved is, byte for byte, in some
// folder (a set, a "＠退避 …" set, or replay/); no set but a ＠退避 set holds
// a replay of another set or of the player's own; once the last launch has
// ended no lock, note, token or temporary is left; the game of each launch
// finds exactly its set; no two games run at once.
//
// Kill campaign (default): kel ＠A is stopped with SIGKILL at a random moment
// of its launch; a launch while its orphaned game still runs must be refused;
// the next launch (itself killed now and then) completes what was cut off.
// Concurrent campaign (--concurrent): two or three launches started together
// or at random offsets of up to 2 s, some of them killed; one launch at a
// time runs a game and the others are refused.
//
//   kill_campaign --kel PATH --game PATH [--concurrent] [--trials N] [--seed S] [--keep]
//                 [--wine-kel KEL_EXE --wine-game SHIM_EXE --wine-prefix PREFIX...]
// With --wine-kel the concurrent campaign also launches kel.exe under Wine,
// from each --wine-prefix (one or two), on the same game folder.
//
// Linux only: the campaign waits for kel's events with inotify and becomes a
// child subreaper, so that a game orphaned by a kill is re-parented to it and
// can be waited for.
#include "kill_campaign.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OwnFiles.h"

namespace fs = std::filesystem;
using testsupport::U8;

namespace campaign {

namespace {

constexpr std::int64_t kMs = 1000000;

// kel's file events in the game folder, to kill it at chosen moments.
class Events {
public:
    explicit Events(const fs::path& folder) : folder_(folder) {
        inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ < 0) Die("inotify_init1 failed");
        Watch(folder_);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder_, ec))
            if (e.is_directory(ec)) Watch(e.path());
    }
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;
    ~Events() { close(inotify_); }

    // Waits for the `count`-th event in `folder` (a name made, renamed into
    // place or removed). False when `launch` ends first.
    bool WaitFor(const LaunchRecord& launch, const std::string& folder, int count) {
        while (!launch.Exit()) {
            for (const auto& e : Drain())
                if (e.folder == folder && --count <= 0) return true;
            pollfd p{inotify_, POLLIN, 0};
            poll(&p, 1, 1);
        }
        return false;
    }

    // Waits until kel makes a folder whose name starts with `prefix` in the
    // game folder; its name, or nothing when `launch` ends first.
    std::optional<std::string> WaitForFolderMade(const LaunchRecord& launch,
                                                 std::string_view prefix) {
        while (!launch.Exit()) {
            for (const auto& e : Drain())
                if (e.folder == NameOf(folder_) && e.isFolder && e.entry.starts_with(prefix))
                    return e.entry;
            pollfd p{inotify_, POLLIN, 0};
            poll(&p, 1, 1);
        }
        return std::nullopt;
    }

    // Waits until `file` exists. False when `launch` ends first.
    bool WaitForFile(const LaunchRecord& launch, const fs::path& file) {
        while (!fs::exists(file)) {
            if (launch.Exit()) return fs::exists(file);
            Drain();
            pollfd p{inotify_, POLLIN, 0};
            poll(&p, 1, 1);
        }
        return true;
    }

private:
    void Watch(const fs::path& folder) {
        int wd = inotify_add_watch(inotify_, folder.c_str(),
                                   IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_CLOSE_WRITE);
        if (wd >= 0) folders_[wd] = NameOf(folder);
    }

    struct Event {
        std::string folder, entry;
        bool isFolder = false;
    };

    // The events read so far; a folder kel makes is watched from then on.
    std::vector<Event> Drain() {
        std::vector<Event> seen;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            ssize_t n = read(inotify_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (char* p = buffer; p < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                auto folder = folders_.find(e->wd);
                if (folder != folders_.end()) {
                    seen.push_back(
                        {folder->second, e->len ? e->name : "", (e->mask & IN_ISDIR) != 0});
                    if (e->len && (e->mask & IN_ISDIR) && folder->second == NameOf(folder_))
                        Watch(folder_ / e->name);
                }
                p += sizeof(inotify_event) + e->len;
            }
        }
        return seen;
    }

    fs::path folder_;
    int inotify_ = -1;
    std::map<int, std::string> folders_;
};

enum KillPoint { kSwitchIn, kRescue, kGame, kSwitchOut, kRecovery, kFinishedFirst, kKillPoints };
const char* const kKillPointNames[] = {"switch-in",    "rescue set being made",
                                       "game running", "switch-out",
                                       "recovery",     "none (kel had finished)"};

class KillCampaign : public GameFolder {
public:
    using GameFolder::GameFolder;

    void Trial(int number) {
        BeginTrial(number, {{kSetA, {4, 24}}, {kSetB, {0, 12}}}, 120000);
        Random& r = random();

        // kel ＠A, killed; its game saves 1–5 replays, new slots and old ones.
        LaunchRecord* cut;
        KillPoint point;
        {
            std::vector<Step> steps = GameSteps(kSetA, r.Between(1, 5), 0, 8, 300000);
            steps.insert(steps.begin(), Step{r.Between(5, 40), {}, {}});
            // Long enough for a launch while the game of a killed kel still runs.
            steps.push_back(Step{r.Between(100, 400), {}, {}});
            const int setSize =
                static_cast<int>(testsupport::FileContents(folder() / U8(kSetA)).size());
            Events events(folder());
            cut = &Spawn(kSetA, steps);
            point = KillSomewhere(events, *cut, setSize, static_cast<int>(steps.size()));
        }
        WaitForKel(*cut);
        ++hits_[point];
        if (point == kGame && !(NotePresent() && TokenPresent()))
            Fault(tally().unprotected, "killed while the game ran, but no note or no token");

        const std::string next = r.Chance(0.5) ? kSetA : kSetB;
        // A launch while the orphaned game runs changes nothing and starts
        // no game (CheckLaunches); if the game has just ended it runs.
        if (reaper.Poll() && r.Chance(0.8)) {
            Snapshot before = Take();
            LaunchRecord& probe = Spawn(next, {});
            WaitForKel(probe);
            if (probe.Refused()) {
                ++probesRefused_;
                before.folders.erase("replay");
                Snapshot after = Take();
                after.folders.erase("replay");
                if (before.folders != after.folders || before.own != after.own)
                    Fault(tally().refusalChanged, "a refused launch changed the game folder");
            } else {
                ++probesRan_;
            }
        }
        WaitForEverything();
        CheckRule("after the kill", false);

        if (NotePresent() && r.Chance(0.35)) {
            // The recovery itself cut off, then launched once more.
            Events events(folder());
            LaunchRecord& recovery = Spawn(next, {});
            if (r.Chance(0.5))
                events.WaitFor(recovery, r.Chance(0.5) ? kSetA : "replay", r.Between(1, 8));
            else
                SleepMs(r.Between(0, 3000) / 1000.0);
            const bool noted = NotePresent();
            const bool started = Started(recovery);
            if (recovery.Exit()) {
                ++hits_[kFinishedFirst];
            } else {
                Kill(recovery);
                ++hits_[started ? (Ended(recovery) ? kSwitchOut : kGame)
                        : noted ? kRecovery
                                : kSwitchIn];
            }
            WaitForEverything();
            CheckRule("after the recovery was killed", false);
        }

        LaunchRecord& last = Spawn(next, {});
        last.final = true;
        WaitForEverything();
        CheckRule("after the next launch", true);
        CheckReplayFolderIs(next);
        CheckLaunches();
    }

    int Report(double seconds, std::uint64_t seed) const {
        const Figures& f = figures();
        std::printf("kill campaign: %d trials in %.1f s, seed %llu\n", f.trials, seconds,
                    static_cast<unsigned long long>(seed));
        std::printf("kill points hit:");
        for (int p = 0; p < kKillPoints; ++p)
            std::printf("%s %s %d", p ? "," : "", kKillPointNames[p], hits_[p]);
        std::printf(
            "\nlaunches: %ld, %ld of them the clean last launch of a trial (ran %ld, refused %ld, "
            "killed before the game %ld, killed with the game started %ld)\n"
            "launches while a killed kel's game ran: refused %d, ran (the game had ended) %d\n"
            "replays checked: %ld (gone because a later game of their set saved over the slot: "
            "%ld)\n"
            "replays of games whose kel was killed: %ld (in their set %ld, in a rescue set %ld, "
            "only in replay/ %ld)\n"
            "player's own replays: %ld (in a rescue set at the end %ld); rescue sets made: %ld\n",
            f.launches, f.lastLaunches, f.ran, f.refused, f.killedBeforeGame, f.killedWithGame,
            probesRefused_, probesRan_, f.replaysChecked, f.superseded, f.cutSaves, f.cutSavesInSet,
            f.cutSavesInRescue, f.cutSavesInReplay, f.ownReplays, f.ownInRescue, f.rescueSets);
        PrintFaults(f);
        int status = f.Faults() ? 1 : 0;
        // A campaign that never reached one of the three moments proves
        // nothing about it.
        if (f.trials >= 15) {
            for (int p : {kSwitchIn, kGame, kSwitchOut})
                if (hits_[p] == 0) {
                    std::printf("no kill hit the %s\n", kKillPointNames[p]);
                    status = 1;
                }
        }
        // Rarer: a few short runs in a thousand have none.
        if (f.trials >= 50 && probesRefused_ == 0) {
            std::printf("no launch came while a killed kel's game ran\n");
            status = 1;
        }
        return status;
    }

    static void PrintFaults(const Figures& f) {
        std::printf(
            "replays lost: %ld\nreplays in a wrong set: %ld\nfiles with bytes no replay had: %ld\n"
            "left after the last launch: locks %ld, notes %ld, tokens %ld, temporaries %ld, other "
            "%ld\n"
            "games that found other than their set: %ld\ngames at the same time: %ld\n"
            "refused launches that ran a game: %ld\nrefused launches while nothing ran: %ld\n"
            "launches with exit code 0 and no game: %ld\nlast launches that did not run: %ld\n"
            "replay/ not exactly the set after the last launch: %ld\n"
            "killed with the game running but no note: %ld\nrefused launches that changed files: "
            "%ld\nprocesses that did not end: %ld\n",
            f.lost, f.misplaced, f.unknownBytes, f.locksLeft, f.notesLeft, f.tokensLeft,
            f.temporariesLeft, f.othersLeft, f.wrongViews, f.overlaps + f.unendedGames,
            f.refusedWithGame, f.refusedAlone, f.ranWithoutGame, f.finalFailed, f.replayFolderWrong,
            f.unprotected, f.refusalChanged, f.stragglers);
    }

private:
    void WaitForKel(const LaunchRecord& launch) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!launch.Exit()) {
            if (std::chrono::steady_clock::now() > deadline) Die("a launch did not end");
            SleepMs(0.2);
        }
    }

    KillPoint KillSomewhere(Events& events, LaunchRecord& launch, int setSize, int steps) {
        Random& r = random();
        const int style = r.Between(0, 9);
        if (ownReplays() && r.Chance(0.35)) {
            // While the player's own replays are copied into a rescue set.
            auto rescue = events.WaitForFolderMade(launch, kTransferTempPrefix);
            if (rescue && r.Chance(0.6))
                events.WaitFor(launch, *rescue, r.Between(1, 3 * ownReplays()));
        } else if (style < 2) {
            // In the middle of the switch-in: after some of its creates,
            // renames and removals in the replay folder.
            events.WaitFor(launch, "replay", r.Between(1, 3 * setSize + 4));
        } else if (style < 3) {
            // Around the lock, the rescue set's rename, the note's token.
            events.WaitFor(launch, NameOf(folder()), r.Between(1, 6));
        } else if (style < 6) {
            if (events.WaitForFile(launch, aux() / ("started-" + std::to_string(launch.id))))
                SleepMs(r.Between(0, 40000) / 1000.0);
        } else if (style < 9) {
            if (events.WaitForFile(launch, aux() / ("ended-" + std::to_string(launch.id))))
                events.WaitFor(launch, kSetA, r.Between(1, 2 * steps));
        } else {
            SleepMs(r.Between(0, 60000) / 1000.0);
        }
        const bool started = Started(launch);
        const bool ended = Ended(launch);
        const bool rescuing = RescueBeingMade();
        if (launch.Exit()) return kFinishedFirst;
        Kill(launch);
        return started ? (ended ? kSwitchOut : kGame) : rescuing ? kRescue : kSwitchIn;
    }

    int hits_[kKillPoints] = {};
    int probesRefused_ = 0, probesRan_ = 0;
};

class ConcurrentCampaign : public GameFolder {
public:
    using GameFolder::GameFolder;

    void Trial(int number) {
        BeginTrial(number, {{kSetA, {0, 10}}, {kSetB, {0, 10}}, {kSetC, {0, 10}}}, 30000);
        Random& r = random();
        const int count = r.Chance(0.5) ? 2 : 3;
        ++(count == 2 ? pairs_ : triples_);
        const bool together = r.Chance(0.35);
        ++(together ? together_ : offset_);

        struct Plan {
            std::string set;
            std::int64_t offset = 0;
            // A kill this long after kel started, or after its game did.
            std::int64_t killAfterStart = -1, killAfterGame = -1, gameSeen = 0;
            std::vector<Step> steps;
            LaunchRecord* launch = nullptr;
            int build = 0;
        };
        const std::vector<std::string> sets = {kSetA, kSetB, kSetC};
        std::vector<Plan> plans(static_cast<std::size_t>(count));
        for (auto& p : plans) {
            p.set = r.Chance(0.08) ? kNoSet : r.Pick(sets);
            p.offset = together ? 0 : r.Between(0, 2000) * kMs;
            if (Builds() > 1) p.build = r.Between(0, Builds() - 1);
            // Now and then in the first moments (the lock, the switch-in),
            // more often while the game runs or kel merges.
            if (r.Chance(0.15)) p.killAfterStart = r.Between(0, 15000) * 1000;
            if (r.Chance(0.3)) p.killAfterGame = r.Between(0, 900) * kMs;
            p.steps = GameSteps(p.set, r.Between(0, 3), 20, 300, 30000);
            p.steps.push_back(Step{r.Between(0, 200), {}, {}});
        }

        const std::int64_t start = NowNs();
        for (bool running = true; running;) {
            running = false;
            const std::int64_t now = NowNs() - start;
            for (auto& p : plans) {
                if (!p.launch) {
                    running = true;
                    if (now >= p.offset) p.launch = &Spawn(p.set, p.steps, p.build);
                    continue;
                }
                if (p.launch->Exit()) continue;
                running = true;
                if (p.launch->killed) continue;
                if (p.killAfterGame >= 0 && !p.gameSeen && Started(*p.launch)) p.gameSeen = NowNs();
                if ((p.killAfterStart >= 0 && NowNs() - p.launch->spawned >= p.killAfterStart) ||
                    (p.gameSeen && NowNs() - p.gameSeen >= p.killAfterGame))
                    Kill(*p.launch);
            }
            if (running) SleepMs(0.5);
        }
        WaitForEverything();
        CheckRule("after the launches", false);

        const std::string last = r.Pick(sets);
        Spawn(last, {}, Builds() > 1 ? r.Between(0, Builds() - 1) : 0).final = true;
        WaitForEverything();
        CheckRule("after a clean launch", true);
        CheckReplayFolderIs(last);
        CheckLaunches();
    }

    int Report(double seconds, std::uint64_t seed) const {
        const Figures& f = figures();
        std::printf("concurrency campaign: %d trials in %.1f s, seed %llu\n", f.trials, seconds,
                    static_cast<unsigned long long>(seed));
        std::printf(
            "trials: %d pairs, %d triples; %d started together, %d at random offsets of 0-2 s\n"
            "launches: %ld, %ld of them the clean last launch of a trial (ran %ld, refused %ld, "
            "killed before the game %ld, killed with the game started %ld)\n"
            "refused while only a killed kel's game ran: %ld\ngames run: %ld\n"
            "replays checked: %ld (gone because a later game of their set saved over the slot: "
            "%ld)\n"
            "replays of games whose kel was killed: %ld (in their set %ld, in a rescue set %ld, "
            "only in replay/ %ld)\n"
            "player's own replays: %ld (in a rescue set at the end %ld); rescue sets made: %ld\n",
            pairs_, triples_, together_, offset_, f.launches, f.lastLaunches, f.ran, f.refused,
            f.killedBeforeGame, f.killedWithGame, f.refusedForOrphan, f.games, f.replaysChecked,
            f.superseded, f.cutSaves, f.cutSavesInSet, f.cutSavesInRescue, f.cutSavesInReplay,
            f.ownReplays, f.ownInRescue, f.rescueSets);
        if (Builds() > 1)
            std::printf(
                "launches by build: native kel %ld, kel.exe under the first Wine prefix %ld, "
                "under the second %ld\n",
                launchesByBuild_[0], launchesByBuild_[1], launchesByBuild_[2]);
        KillCampaign::PrintFaults(f);
        int status = f.Faults() ? 1 : 0;
        if (f.trials >= 15 && (f.refused == 0 || f.killedWithGame == 0)) {
            std::printf("no launch was refused, or no kel was killed while its game ran\n");
            status = 1;
        }
        return status;
    }

private:
    int pairs_ = 0, triples_ = 0, together_ = 0, offset_ = 0;
};

}  // namespace

}  // namespace campaign

int main(int argc, char** argv) {
    using campaign::Die;
    using campaign::NowNs;
    int trials = 200;
    std::uint64_t seed = static_cast<std::uint64_t>(NowNs());
    fs::path kel, game;
    bool keep = false, concurrent = false;
    campaign::GameFolder::Wine wine;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Die("missing value after " + a);
            return argv[++i];
        };
        if (a == "--trials")
            trials = std::atoi(value().c_str());
        else if (a == "--seed")
            seed = std::strtoull(value().c_str(), nullptr, 10);
        else if (a == "--kel")
            kel = value();
        else if (a == "--game")
            game = value();
        else if (a == "--keep")
            keep = true;
        else if (a == "--concurrent")
            concurrent = true;
        else if (a == "--wine-kel")
            wine.kel = value();
        else if (a == "--wine-game")
            wine.game = value();
        else if (a == "--wine-prefix")
            wine.prefixes.push_back(value());
        else
            Die("unknown argument " + a);
    }
    if (kel.empty() || game.empty() || trials <= 0)
        Die("usage: kill_campaign --kel PATH --game PATH [--concurrent] [--trials N] [--seed S] "
            "[--keep] [--wine-kel KEL_EXE --wine-game SHIM_EXE --wine-prefix PREFIX...]");
    if (wine.kel.empty() != wine.game.empty() || wine.kel.empty() != wine.prefixes.empty() ||
        wine.prefixes.size() > 2 || (!wine.kel.empty() && !concurrent))
        Die("--wine-kel, --wine-game and one or two --wine-prefix go together, with "
            "--concurrent");
    if (!wine.kel.empty()) {
        wine.kel = fs::absolute(wine.kel);
        wine.game = fs::absolute(wine.game);
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) Die("cannot become a child subreaper");

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kel-campaign-XXXXXX";
    if (!mkdtemp(pattern.data())) Die("cannot make a temporary folder in " + pattern);
    const fs::path work = pattern;

    const std::int64_t start = NowNs();
    int status;
    if (concurrent) {
        campaign::ConcurrentCampaign campaign(fs::absolute(kel), fs::absolute(game), work, seed);
        campaign.UseWine(wine);
        campaign.Prepare();
        for (int t = 1; t <= trials; ++t) campaign.Trial(t);
        status = campaign.Report(static_cast<double>(NowNs() - start) / 1e9, seed);
    } else {
        campaign::KillCampaign campaign(fs::absolute(kel), fs::absolute(game), work, seed);
        campaign.Prepare();
        for (int t = 1; t <= trials; ++t) campaign.Trial(t);
        status = campaign.Report(static_cast<double>(NowNs() - start) / 1e9, seed);
    }
    if (status == 0 && !keep) {
        std::error_code ec;
        fs::remove_all(work, ec);
    } else {
        std::printf("game folder kept: %s\n", (work / "game").c_str());
    }
    return status;
}
