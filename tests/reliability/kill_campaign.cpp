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
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "OwnFiles.h"
#include "WinDLL.h"
#include "game_folder.h"
#include "replay_rule.h"
#include "settings.h"
#include "test_files.h"

extern char** environ;

namespace fs = std::filesystem;
using Files = testsupport::FileMap;  // name -> bytes
using testsupport::ReadFile;
using testsupport::U8;

namespace {

const std::string kSetA = "＠A";
const std::string kSetB = "＠B";
const std::string kSetC = "＠C";
const std::string kNoSet = "＠Z";  // a launch of a set that does not exist
// The origin of the replays that were in replay/ before the first launch.
const std::string kPlayersOwn = "replay/ before the first launch";
constexpr std::int64_t kMs = 1000000;
// kel.cfg for the native kel's launches, and for kel.exe's.
const std::string_view kSettings[] = {"\r\nth08.exe\r\n0\r\n", "\r\nshim.exe\r\n0\r\n"};

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "kill_campaign: %s\n", what.c_str());
    std::exit(2);
}

std::int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void SleepMs(double ms) {
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(ms * 1000)));
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    if (!testsupport::WriteFile(path, bytes)) Die("cannot write " + path.string());
}

void SetTime(const fs::path& path, const timespec& when) {
    const timespec times[2] = {when, when};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        Die("cannot set the time of " + path.string());
}

std::string NameOf(const fs::path& p) { return WinDLL::PathUtf8(p.filename()); }

bool IsOwn(const std::string& name) { return name.starts_with(kOwnPrefix); }
bool IsRescueSet(const std::string& name) { return name.starts_with(kRescueSetPrefix); }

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
    bool Poll() {
        for (;;) {
            int status = 0;
            pid_t r = waitpid(-1, &status, WNOHANG);
            if (r > 0) {
                exits_.emplace(r, Exit{status, NowNs()});
                continue;
            }
            return r == 0;
        }
    }
    // The end of the process `pid` that ran at `since`: the system gives a
    // process id again once its process is reaped.
    const Exit* ExitOf(pid_t pid, std::int64_t since) {
        Poll();
        auto [from, to] = exits_.equal_range(pid);
        for (auto e = from; e != to; ++e)
            if (e->second.at >= since) return &e->second;
        return nullptr;
    }
    // Waits for every child; kills those still running after `limit` and
    // returns how many that were.
    int WaitAll(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int killed = 0;
        while (Poll()) {
            if (std::chrono::steady_clock::now() > deadline) {
                killed += KillChildren();
                WaitAll(std::chrono::seconds(5));
                return killed;
            }
            SleepMs(0.5);
        }
        return killed;
    }
    // The moments children that are not in `known` were reaped since `since`.
    std::vector<std::int64_t> OthersReaped(const std::set<pid_t>& known, std::int64_t since) const {
        std::vector<std::int64_t> at;
        for (const auto& [pid, exit] : exits_)
            if (!known.count(pid) && exit.at >= since) at.push_back(exit.at);
        return at;
    }

private:
    static int KillChildren() {
        int killed = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            std::string stat = ReadFile(e.path() / "stat");
            auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            int ppid = 0;
            char state = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
                ppid == getpid() && state != 'Z') {
                kill(std::atoi(NameOf(e.path()).c_str()), SIGKILL);
                ++killed;
            }
        }
        return killed;
    }

    std::multimap<pid_t, Exit> exits_;  // in the order reaped, per process id
};

Reaper reaper;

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
    GameFolder(fs::path kel, fs::path game, fs::path work, std::uint64_t seed)
        : kelSource_(std::move(kel)),
          gameSource_(std::move(game)),
          folder_(work / "game"),
          aux_(work / "aux"),
          own_(kelSource_, "kel", folder_),
          random_(seed) {}

    void Prepare() {
        fs::create_directories(aux_);
        own_.InstallProgram(gameSource_, folder_ / "th08.exe");
        WriteAll(folder_ / kSettingsFileName, std::string(kSettings[0]));
        if (wine_.kel.empty()) return;
        own_.InstallProgram(wine_.kel, folder_ / "kel.exe");
        own_.InstallProgram(wine_.game, folder_ / "shim.exe");
        settingsRead_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (settingsRead_ < 0 ||
            inotify_add_watch(settingsRead_, folder_.c_str(), IN_CLOSE_NOWRITE) < 0)
            Die("cannot watch " + folder_.string());
    }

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
                    int maxSize) {
        trial_ = number;
        ++figures_.trials;
        std::error_code ec;
        std::vector<fs::path> old;
        for (const auto& e : fs::directory_iterator(folder_, ec))
            if (e.is_directory(ec) || IsOwn(NameOf(e.path()))) old.push_back(e.path());
        for (const auto& path : old) fs::remove_all(path, ec);
        fs::remove_all(aux_, ec);
        fs::create_directories(aux_);
        known_.clear();
        payloads_.clear();
        registered_.clear();
        games_.clear();
        trialLaunches_.clear();
        seq_ = 0;
        ownThisTrial_ = 0;
        trialStart_ = NowNs();

        for (const auto& [set, range] : sets) {
            fs::create_directories(folder_ / U8(set));
            for (const auto& [name, bytes] :
                 MakeReplays(random_.Between(range.first, range.second), maxSize))
                Place(set, set, name, bytes);
        }
        // Missing, empty, as a launch of some set left it, with the player's
        // own replays (now and then under a name a set has), or both.
        const int state = random_.Between(0, 7);
        if (state == 0) return;
        fs::create_directories(folder_ / "replay");
        if (state >= 2 && state != 5) {
            const std::string from = random_.Pick(SetNames(sets));
            for (const auto& e : fs::directory_iterator(folder_ / U8(from)))
                testsupport::CopyKeepingTime(e.path(), folder_ / "replay" / e.path().filename());
        }
        if (state >= 5) {
            std::vector<std::string> taken;
            for (const auto& [set, range] : sets)
                for (const auto& [name, bytes] : testsupport::FileContents(folder_ / U8(set)))
                    taken.push_back(name);
            std::set<std::string> names;
            int count = random_.Between(1, 6);
            for (int i = 0; i < count; ++i) {
                std::string name = !taken.empty() && random_.Chance(0.3)
                                       ? random_.Pick(taken)
                                       : "th08_ud自" + std::to_string(10 + i) + ".rpy";
                if (!names.insert(name).second) continue;
                Place("replay", kPlayersOwn, name,
                      random_.Bytes(static_cast<std::size_t>(random_.Between(64, maxSize))));
                ++figures_.ownReplays;
                ++ownThisTrial_;
            }
        }
    }

    struct Step {
        int sleepMs = 0;
        std::string save;  // empty: only the sleep
        std::string bytes;
    };

    // Starts `kel set`; its game follows `steps`.
    LaunchRecord& Spawn(const std::string& set, const std::vector<Step>& steps, int build = 0) {
        UseSettingsOf(build);
        LaunchRecord& launch = trialLaunches_.emplace_back();
        launch.id = ++launchCount_;
        launch.set = set;
        launch.build = build;
        const std::string id = std::to_string(launch.id);
        std::string script;
        int k = 0;
        for (const auto& step : steps) {
            if (step.sleepMs) script += "sleep " + std::to_string(step.sleepMs) + "\n";
            if (step.save.empty()) continue;
            std::string payload = "payload-" + id + "-" + std::to_string(++k);
            WriteAll(aux_ / payload, step.bytes);
            payloads_[payload] = step.bytes;
            script += "save " + step.save + " " + payload + "\n";
        }
        WriteAll(aux_ / ("script-" + id), script);

        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "KEL_CAMPAIGN_", 13) != 0) env.emplace_back(*e);
        env.push_back("KEL_CAMPAIGN_AUX=" + aux_.string());
        env.push_back("KEL_CAMPAIGN_LAUNCH=" + id);
        env.push_back("KEL_CAMPAIGN_SET=" + set);
        if (build > 0) {
            std::erase_if(env, [](const std::string& e) {
                return e.starts_with("WINEPREFIX=") || e.starts_with("LANG=") ||
                       e.starts_with("LC_ALL=");
            });
            env.push_back("WINEPREFIX=" + wine_.prefixes[static_cast<std::size_t>(build - 1)]);
            // Wine reads the set's name in the locale's character set.
            env.push_back("LANG=C.UTF-8");
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = (folder_ / "kel").string(), arg = set;
        std::string wine = "wine", wineKel = (folder_ / "kel.exe").string();
        char* nativeArgv[] = {exe.data(), arg.data(), nullptr};
        char* wineArgv[] = {wine.data(), wineKel.data(), arg.data(), nullptr};
        char** argv = build > 0 ? wineArgv : nativeArgv;
        // What kel says goes beside the launch's script, for the faults.
        const std::string said = (aux_ / ("kel-" + id + ".txt")).string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int spawned =
            build > 0 ? posix_spawnp(&launch.pid, "wine", &actions, nullptr, argv, envp.data())
                      : posix_spawn(&launch.pid, exe.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) Die("cannot start " + std::string(argv[0]));
        launch.spawned = NowNs();
        ++figures_.launches;
        ++launchesByBuild_[std::min(build, 2)];
        settingsReaders_.push_back(&launch);
        return launch;
    }

    // The launcher kel.cfg names is the build's own: the stand-in that waits
    // for the game for kel.exe (Wine would start a host program with nothing
    // to wait on), the game itself for kel. Each kel reads kel.cfg once, at
    // its start; it is rewritten only once every kel started under the old
    // one has read it or ended.
    void UseSettingsOf(int build) {
        const int wanted = build > 0 ? 1 : 0;
        if (wanted == settings_) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            alignas(inotify_event) char buffer[4096];
            for (ssize_t n; (n = read(settingsRead_, buffer, sizeof buffer)) > 0;)
                for (char* p = buffer; p < buffer + n;) {
                    auto* e = reinterpret_cast<inotify_event*>(p);
                    if (e->len && std::string(e->name) == kSettingsFileName &&
                        !settingsReaders_.empty())
                        settingsReaders_.pop_front();
                    p += sizeof(inotify_event) + e->len;
                }
            std::erase_if(settingsReaders_, [](const LaunchRecord* l) { return l->Exit(); });
            if (settingsReaders_.empty() || std::chrono::steady_clock::now() > deadline) break;
            pollfd p{settingsRead_, POLLIN, 0};
            poll(&p, 1, 1);
        }
        settingsReaders_.clear();
        const fs::path temporary = folder_ / "kel.cfg.new";
        WriteAll(temporary, std::string(kSettings[wanted]));
        fs::rename(temporary, folder_ / kSettingsFileName);
        settings_ = wanted;
    }

    void Kill(LaunchRecord& launch) {
        kill(launch.pid, SIGKILL);
        launch.killed = NowNs();
    }

    // Waits for kel and for every game a killed kel left.
    void WaitForEverything() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (const auto& l : trialLaunches_)
            while (!l.Exit()) {
                if (std::chrono::steady_clock::now() > deadline) {
                    Fault(figures_.stragglers, "launch " + std::to_string(l.id) + " did not end");
                    kill(l.pid, SIGKILL);
                    deadline += std::chrono::seconds(5);
                }
                SleepMs(0.5);
            }
        if (int n = reaper.WaitAll(std::chrono::seconds(30)))
            Fault(figures_.stragglers, std::to_string(n) + " games did not end");
        ReadGames();
    }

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

    Snapshot Take() const {
        Snapshot s;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder_, ec)) {
            const std::string name = NameOf(e.path());
            if (IsOwn(name)) s.own.push_back(name);
            if (!e.is_directory(ec)) continue;
            Files& files = s.folders[name] = testsupport::FileContents(e.path());
            for (const auto& [file, bytes] : files)
                if (IsOwn(file)) s.own.push_back(name + "/" + file);
        }
        std::sort(s.own.begin(), s.own.end());
        return s;
    }

    // The one rule, on what the game folder holds now. `final`: every launch
    // has ended and a clean one ran last.
    void CheckRule(const char* when, bool final) {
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
        figures_.replaysChecked += static_cast<long>(known_.size());
        using Kind = testsupport::RuleBreak::Kind;
        for (const auto& b : testsupport::CheckReplayRule(known, found)) {
            const std::string at = std::string(when) + ": " + b.path;
            switch (b.kind) {
                case Kind::Lost:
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
                    Fault(figures_.misplaced,
                          at + " is " + Describe(known_.at(b.bytes)) + ", renamed");
                    break;
            }
        }
        if (!final) return;

        for (const auto& own : s.own) {
            const std::string name = NameOf(U8(own));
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
                if (auto k = known_.find(bytes);
                    k != known_.end() && k->second.origin == kPlayersOwn)
                    ++figures_.ownInRescue;
        }
        // Where the replays of games whose kel was killed ended up.
        for (const auto& [bytes, replay] : known_) {
            const LaunchRecord* l = LaunchById(replay.launch);
            if (!l || !l->EndedByKill()) continue;
            ++figures_.cutSaves;
            const auto& in = where[bytes];
            if (std::find(in.begin(), in.end(), replay.origin) != in.end())
                ++figures_.cutSavesInSet;
            else if (std::any_of(in.begin(), in.end(), IsRescueSet))
                ++figures_.cutSavesInRescue;
            else if (!in.empty())
                ++figures_.cutSavesInReplay;
        }
    }

    // Each launch of the trial: a game that found its set, one game at a
    // time, a refused launch only while another held the game folder.
    void CheckLaunches() {
        ReadGames();
        // A killed kel's game holds the game folder from the moment kel
        // started it (before it logs its start) until the campaign reaps it;
        // one that never logged its start, from the trial's start.
        std::set<pid_t> known;
        for (const auto& l : trialLaunches_) known.insert(l.pid);
        std::vector<std::pair<std::int64_t, std::int64_t>> orphans;
        for (const auto& [id, game] : games_) {
            auto e = reaper.ExitOf(game.pid, game.start);
            const LaunchRecord* l = LaunchById(id);
            if (game.pid && l && e && e->at >= game.start) {
                known.insert(game.pid);
                orphans.emplace_back(l->spawned, e->at);
            }
        }
        for (std::int64_t reaped : reaper.OthersReaped(known, trialStart_))
            orphans.emplace_back(trialStart_, reaped);
        std::vector<std::pair<std::int64_t, std::int64_t>> runs;
        for (const auto& l : trialLaunches_) {
            const std::string name = "launch " + std::to_string(l.id) + " (" + l.set + ")";
            const GameRun* game = nullptr;
            if (auto g = games_.find(l.id); g != games_.end()) game = &g->second;
            if (game) {
                ++figures_.games;
                runs.emplace_back(game->start, game->end ? game->end : INT64_MAX);
                if (game->overlap) Fault(figures_.overlaps, name + ": another game was running");
                if (!game->end) Fault(figures_.unendedGames, name + ": its game did not end");
                const bool setThere = l.set != kNoSet;
                if (game->view != (setThere ? "ok" : "noset"))
                    Fault(figures_.wrongViews, name + ": its game found " + game->view);
            }
            if (l.final) {
                ++figures_.lastLaunches;
                if (!(l.Succeeded() && game))
                    Fault(figures_.finalFailed,
                          name + ": the last launch did not run" + KelSaid(l));
            }
            if (l.EndedByKill()) {
                ++(game ? figures_.killedWithGame : figures_.killedBeforeGame);
            } else if (l.Succeeded()) {
                ++figures_.ran;
                if (!game)
                    Fault(figures_.ranWithoutGame,
                          name + ": exit code 0 without a game" + KelSaid(l));
            } else if (l.Refused()) {
                ++figures_.refused;
                if (game)
                    Fault(figures_.refusedWithGame,
                          name + ": refused, but a game ran" + KelSaid(l));
                const std::int64_t from = l.spawned, to = l.Exit()->at;
                bool byKel = false, byGame = false;
                for (const auto& other : trialLaunches_)
                    if (&other != &l && other.spawned < to && other.Exit() &&
                        other.Exit()->at > from)
                        byKel = true;
                for (const auto& [start, reaped] : orphans)
                    if (start < to && reaped > from) byGame = true;
                if (!byKel && byGame) ++figures_.refusedForOrphan;
                if (!byKel && !byGame)
                    Fault(figures_.refusedAlone, name + ": refused while nothing ran" + KelSaid(l));
            }
        }
        std::sort(runs.begin(), runs.end());
        for (std::size_t i = 1; i < runs.size(); ++i)
            if (runs[i].first < runs[i - 1].second)
                Fault(figures_.overlaps, "two games ran at the same time");
    }

    // After a clean launch the replay folder is exactly its set.
    void CheckReplayFolderIs(const std::string& set) {
        if (set == kNoSet) return;
        if (testsupport::FileContents(folder_ / "replay") !=
            testsupport::FileContents(folder_ / U8(set)))
            Fault(figures_.replayFolderWrong, "replay/ is not exactly " + set);
    }

    // What kel wrote to its standard output and error.
    std::string KelSaid(const LaunchRecord& launch) const {
        std::string said = ReadFile(aux_ / ("kel-" + std::to_string(launch.id) + ".txt"));
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
        return said.empty() ? "" : " (kel: " + said + ")";
    }

    void Fault(long& counter, const std::string& what) {
        ++counter;
        std::fprintf(stderr, "trial %d: %s\n", trial_, what.c_str());
    }

    std::vector<Step> GameSteps(const std::string& set, int saves, int minSleep, int maxSleep,
                                int maxSize) {
        std::vector<Step> steps;
        std::set<int> slots;
        for (int i = 0; i < saves; ++i) {
            Step step;
            step.sleepMs = random_.Between(minSleep, maxSleep);
            if (set == kNoSet) {
                // No switch-in: replay/ may hold replays only it has, which
                // the game must not save over.
                step.save = "th08_ud" + std::to_string(++unswitchedSaves_) + ".rpy";
            } else {
                int slot;
                do slot = random_.Between(1, 25);
                while (!slots.insert(slot).second);
                char name[32];
                std::snprintf(name, sizeof name, "th08_%02d.rpy", slot);
                step.save = name;
            }
            step.bytes = random_.Bytes(static_cast<std::size_t>(random_.Between(64, maxSize)));
            steps.push_back(std::move(step));
        }
        return steps;
    }

    // A rescue set under its temporary name.
    bool RescueBeingMade() const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder_, ec))
            if (e.is_directory(ec) && NameOf(e.path()).starts_with(kTransferTempPrefix))
                return true;
        return false;
    }
    int ownReplays() const { return ownThisTrial_; }

    bool NotePresent() const {
        return fs::exists(folder_ / "replay" / U8(std::string(kReplayOwnerFileName)));
    }
    bool TokenPresent() const {
        return fs::exists(folder_ / U8(std::string(kLaunchTokenFileName)));
    }

    const fs::path& folder() const { return folder_; }
    const fs::path& aux() const { return aux_; }
    Random& random() { return random_; }
    Figures& tally() { return figures_; }

private:
    static std::vector<std::string> SetNames(
        const std::map<std::string, std::pair<int, int>>& sets) {
        std::vector<std::string> names;
        for (const auto& [name, range] : sets) names.push_back(name);
        return names;
    }

    // Replays named by the game's slots, so that sets share names; each with
    // its own bytes and last-write time.
    std::vector<std::pair<std::string, std::string>> MakeReplays(int count, int maxSize) {
        static const char* const kForms[] = {"th08_%02d.rpy", "th08_udkt%02d.rpy",
                                             "th08_ud慧音%02d.rpy"};
        std::map<std::string, std::string> files;
        while (static_cast<int>(files.size()) < count) {
            char name[64];
            std::snprintf(name, sizeof name, kForms[random_.Between(0, 2)], random_.Between(1, 25));
            files[name] = random_.Bytes(static_cast<std::size_t>(random_.Between(64, maxSize)));
        }
        return {files.begin(), files.end()};
    }

    void Place(const std::string& folder, const std::string& origin, const std::string& name,
               const std::string& bytes) {
        const fs::path file = folder_ / U8(folder) / U8(name);
        WriteAll(file, bytes);
        // Days to weeks apart, as a player's replays are.
        pastSeconds_ += random_.Between(600, 7 * 86400);
        SetTime(file, timespec{time(nullptr) - 400 * 86400 + pastSeconds_ % (390 * 86400),
                               random_.Between(0, 999999999)});
        known_[bytes] = {origin, name, 0, 0};
    }

    // Reads the games' log; the replays they saved join the ledger in the
    // order they were saved.
    void ReadGames() {
        std::ifstream in(aux_ / "games.log");
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string what;
            int id = 0;
            words >> what >> id;
            GameRun& game = games_[id];
            if (what == "start") {
                long long pid = 0, at = 0;
                words >> pid >> at;
                game.pid = static_cast<pid_t>(pid);
                game.start = at;
            } else if (what == "end") {
                long long at = 0;
                words >> at;
                game.end = at;
            } else if (what == "view") {
                std::getline(words >> std::ws, game.view);
            } else if (what == "overlap") {
                game.overlap = true;
            } else if (what == "saved") {
                std::string payload, name;
                words >> payload >> name;
                if (!registered_.insert(payload).second) continue;
                const LaunchRecord* l = LaunchById(id);
                known_[payloads_.at(payload)] = {l ? l->set : "?", name, ++seq_, id};
            }
        }
    }

    const LaunchRecord* LaunchById(int id) const {
        for (const auto& l : trialLaunches_)
            if (l.id == id) return &l;
        return nullptr;
    }

    // A replay may be gone where a later game of its set saved over its slot
    // and that launch's switch-out put the game's replay in its place.
    bool Superseded(const Replay& replay) {
        for (const auto& [bytes, later] : known_) {
            if (later.seq <= replay.seq || later.origin != replay.origin ||
                WinDLL::NameKey(later.name) != WinDLL::NameKey(replay.name))
                continue;
            const LaunchRecord* l = LaunchById(later.launch);
            auto g = games_.find(later.launch);
            if (l && g != games_.end() && g->second.end &&
                (!l->killed || l->killed > g->second.end))
                return true;
        }
        return false;
    }

    std::string Describe(const Replay& replay) const {
        if (replay.origin == kPlayersOwn) return "the player's own " + replay.name;
        if (replay.launch)
            return replay.name + " saved by the game of launch " + std::to_string(replay.launch) +
                   " (" + replay.origin + ")";
        return replay.origin + "'s " + replay.name;
    }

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
            // kel.exe is killed only once its game has ended: the game of a
            // killed kel.exe holds the lock only within its own prefix.
            if (p.build > 0) p.killAfterStart = -1;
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
                if (p.killAfterGame >= 0 && !p.gameSeen &&
                    (p.build > 0 ? Ended(*p.launch) : Started(*p.launch)))
                    p.gameSeen = NowNs();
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
                "under the second %ld (kel.exe killed only after its game)\n",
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

int main(int argc, char** argv) {
    int trials = 200;
    std::uint64_t seed = static_cast<std::uint64_t>(NowNs());
    fs::path kel, game;
    bool keep = false, concurrent = false;
    GameFolder::Wine wine;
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
        ConcurrentCampaign campaign(fs::absolute(kel), fs::absolute(game), work, seed);
        campaign.UseWine(wine);
        campaign.Prepare();
        for (int t = 1; t <= trials; ++t) campaign.Trial(t);
        status = campaign.Report(static_cast<double>(NowNs() - start) / 1e9, seed);
    } else {
        KillCampaign campaign(fs::absolute(kel), fs::absolute(game), work, seed);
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
