// The game folder of the two campaigns of kill_campaign.cpp, with its ledger
// of replays: the launches of kel in it (kill_campaign_launches.cpp) and the
// checks of the one rule on both (kill_campaign_checks.cpp). Linux only.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OwnFiles.h"
#include "game_folder.h"
#include "test_files.h"

namespace campaign {

namespace fs = std::filesystem;
using Files = testsupport::FileMap;  // name -> bytes

inline const std::string kSetA = "＠A";
inline const std::string kSetB = "＠B";
inline const std::string kSetC = "＠C";
inline const std::string kNoSet = "＠Z";  // a launch of a set that does not exist
// The origin of the replays that were in replay/ before the first launch.
inline const std::string kPlayersOwn = "replay/ before the first launch";

[[noreturn]] void Die(const std::string& what);
std::int64_t NowNs();
void SleepMs(double ms);
std::string NameOf(const fs::path& p);

inline bool IsOwn(const std::string& name) { return name.starts_with(kOwnPrefix); }
inline bool IsRescueSet(const std::string& name) { return name.starts_with(kRescueSetPrefix); }

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    int Between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(engine_);
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(engine_); }
    template <typename T>
    const T& Pick(const std::vector<T>& from) {
        return from[static_cast<std::size_t>(Between(0, static_cast<int>(from.size()) - 1))];
    }
    std::string Bytes(std::size_t n) {
        std::string s = "T8RP";
        while (s.size() < n) s.push_back(static_cast<char>(Between(0, 255)));
        return s;
    }

private:
    std::mt19937_64 engine_;
};

// Every child of the campaign, kel or a game re-parented to it, is reaped
// here, with the moment it was found ended.
class Reaper {
public:
    struct Exit {
        int status = 0;
        std::int64_t at = 0;
    };

    // Reaps what has ended; true while some child still runs.
    bool Poll();
    // The end of the process `pid` that ran at `since`: the system gives a
    // process id again once its process is reaped.
    const Exit* ExitOf(pid_t pid, std::int64_t since);
    // Waits for every child; kills those still running after `limit` and
    // returns how many that were.
    int WaitAll(std::chrono::seconds limit);
    // The moments children that are not in `known` were reaped since `since`.
    std::vector<std::int64_t> OthersReaped(const std::set<pid_t>& known, std::int64_t since) const;

private:
    static int KillChildren();

    std::multimap<pid_t, Exit> exits_;  // in the order reaped, per process id
};

extern Reaper reaper;

// What one launch did, as the campaign saw it.
struct LaunchRecord {
    int id = 0;
    std::string set;
    pid_t pid = 0;
    std::int64_t spawned = 0;
    std::int64_t killed = 0;  // when the SIGKILL had been sent; 0 if never
    bool final = false;       // the clean launch that ends a trial
    int build = 0;            // 0: the native kel; n: kel.exe under the n-th Wine prefix
    const Reaper::Exit* Exit() const { return reaper.ExitOf(pid, spawned); }
    bool EndedByKill() const {
        auto e = Exit();
        return e && WIFSIGNALED(e->status) && WTERMSIG(e->status) == SIGKILL;
    }
    bool Refused() const {
        auto e = Exit();
        return e && WIFEXITED(e->status) && WEXITSTATUS(e->status) != 0;
    }
    bool Succeeded() const {
        auto e = Exit();
        return e && WIFEXITED(e->status) && WEXITSTATUS(e->status) == 0;
    }
};

// What one game recorded of its run.
struct GameRun {
    pid_t pid = 0;
    std::int64_t start = 0, end = 0;
    std::string view;
    bool overlap = false;
};

// A replay of the trial: where it came from, under which name, and in which
// order the games made it (0: made before the first launch).
struct Replay {
    std::string origin;
    std::string name;
    long seq = 0;
    int launch = 0;
};

struct Figures {
    // Faults.
    long lost = 0, misplaced = 0, unknownBytes = 0;
    long locksLeft = 0, notesLeft = 0, tokensLeft = 0, temporariesLeft = 0, othersLeft = 0;
    long wrongViews = 0, overlaps = 0, unendedGames = 0, stragglers = 0;
    long refusedWithGame = 0, refusedAlone = 0, ranWithoutGame = 0, finalFailed = 0;
    long replayFolderWrong = 0, unprotected = 0, refusalChanged = 0;
    // Counts.
    int trials = 0;
    long replaysChecked = 0, superseded = 0, rescueSets = 0;
    long launches = 0, lastLaunches = 0, ran = 0, refused = 0, refusedForOrphan = 0,
         killedBeforeGame = 0, killedWithGame = 0, games = 0;
    long ownReplays = 0, ownInRescue = 0;
    long cutSaves = 0, cutSavesInSet = 0, cutSavesInRescue = 0, cutSavesInReplay = 0;
    long Faults() const {
        return lost + misplaced + unknownBytes + locksLeft + notesLeft + tokensLeft +
               temporariesLeft + othersLeft + wrongViews + overlaps + unendedGames + stragglers +
               refusedWithGame + refusedAlone + ranWithoutGame + finalFailed + replayFolderWrong +
               unprotected + refusalChanged;
    }
};

// The game folder, its ledger of replays, and the checks of the one rule.
class GameFolder {
public:
    GameFolder(fs::path kel, fs::path game, fs::path work, std::uint64_t seed);

    void Prepare();

    // kel.exe under Wine, and the prefixes it is launched from.
    struct Wine {
        fs::path kel, game;
        std::vector<std::string> prefixes;
    };
    void UseWine(Wine wine) { wine_ = std::move(wine); }
    int Builds() const { return 1 + static_cast<int>(wine_.prefixes.size()); }

    const Figures& figures() const { return figures_; }

protected:
    // A new trial: the game folder holds only the programs and `sets`, each
    // with a number of replays in its range, and the replay folder in one of
    // the states a player's can be in.
    void BeginTrial(int number, const std::map<std::string, std::pair<int, int>>& sets,
                    int maxSize);

    struct Step {
        int sleepMs = 0;
        std::string save;  // empty: only the sleep
        std::string bytes;
    };

    // Starts `kel set`; its game follows `steps`.
    LaunchRecord& Spawn(const std::string& set, const std::vector<Step>& steps, int build = 0);

    // The launcher kel.cfg names is the build's own: the stand-in that waits
    // for the game for kel.exe (Wine would start a host program with nothing
    // to wait on), the game itself for kel. Each kel reads kel.cfg once, at
    // its start; it is rewritten only once every kel started under the old
    // one has read it or ended.
    void UseSettingsOf(int build);

    void Kill(LaunchRecord& launch);

    // Waits for kel and for every game a killed kel left.
    void WaitForEverything();

    bool Started(const LaunchRecord& launch) const {
        return fs::exists(aux_ / ("started-" + std::to_string(launch.id)));
    }
    bool Ended(const LaunchRecord& launch) const {
        return fs::exists(aux_ / ("ended-" + std::to_string(launch.id)));
    }

    // Folders of the game folder (replay/, sets, temporaries) and their files.
    struct Snapshot {
        std::map<std::string, Files> folders;
        std::vector<std::string> own;  // the program's own names, as "folder/name"
    };

    Snapshot Take() const;

    // The one rule, on what the game folder holds now. `final`: every launch
    // has ended and a clean one ran last.
    void CheckRule(const char* when, bool final);

    // Each launch of the trial: a game that found its set, one game at a
    // time, a refused launch only while another held the game folder.
    void CheckLaunches();

    // After a clean launch the replay folder is exactly its set.
    void CheckReplayFolderIs(const std::string& set);

    // What kel wrote to its standard output and error.
    std::string KelSaid(const LaunchRecord& launch) const;

    void Fault(long& counter, const std::string& what);

    std::vector<Step> GameSteps(const std::string& set, int saves, int minSleep, int maxSleep,
                                int maxSize);

    // A rescue set under its temporary name.
    bool RescueBeingMade() const;
    int ownReplays() const { return ownThisTrial_; }

    bool NotePresent() const;
    bool TokenPresent() const;

    const fs::path& folder() const { return folder_; }
    const fs::path& aux() const { return aux_; }
    Random& random() { return random_; }
    Figures& tally() { return figures_; }

private:
    static std::vector<std::string> SetNames(
        const std::map<std::string, std::pair<int, int>>& sets);

    // Replays named by the game's slots, so that sets share names; each with
    // its own bytes and last-write time.
    std::vector<std::pair<std::string, std::string>> MakeReplays(int count, int maxSize);

    void Place(const std::string& folder, const std::string& origin, const std::string& name,
               const std::string& bytes);

    // Reads the games' log; the replays they saved join the ledger in the
    // order they were saved.
    void ReadGames();

    const LaunchRecord* LaunchById(int id) const;

    // A replay may be gone where a later game of its set saved over its slot
    // and that launch's switch-out put the game's replay in its place.
    bool Superseded(const Replay& replay);

    std::string Describe(const Replay& replay) const;

    fs::path kelSource_, gameSource_, folder_, aux_;
    testsupport::GameFolder own_;  // kel in folder_, and the games put there
    Random random_;
    Figures figures_;
    int trial_ = 0;
    int launchCount_ = 0;
    int unswitchedSaves_ = 0;
    int ownThisTrial_ = 0;
    long seq_ = 0;
    long pastSeconds_ = 0;
    std::int64_t trialStart_ = 0;
    std::unordered_map<std::string, Replay> known_;  // bytes -> replay
    std::map<std::string, std::string> payloads_;
    std::set<std::string> registered_;
    std::map<int, GameRun> games_;
    std::deque<LaunchRecord> trialLaunches_;  // references stay valid
    Wine wine_;
    int settings_ = 0;                                 // which of kSettings kel.cfg holds
    int settingsRead_ = -1;                            // inotify: kel.cfg read and closed
    std::deque<const LaunchRecord*> settingsReaders_;  // started since, not yet read

protected:
    long launchesByBuild_[3] = {0, 0, 0};
};

}  // namespace campaign
