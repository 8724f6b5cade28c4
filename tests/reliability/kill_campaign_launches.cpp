// The game folder of the campaigns and the launches of kel in it: a trial's
// sets and replay folder made up, kel started with the game's script, the
// games' log read into the ledger of replays.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "WinDLL.h"
#include "kill_campaign.h"
#include "settings.h"

// Fills a game folder with random replay sets for a trial, starts kel in it natively or under
// Wine, and records in known_, by a replay's bytes, where that replay came from. Prepare comes
// first, then BeginTrial for a trial, then launches through Spawn, and WaitForEverything, which
// ends by reading the games' log. The log names payloads; payloads_ turns those names back into
// bytes, so the ledger can credit a save to its launch. Ended children are collected by the one
// global reaper, on the same monotonic clock that stamps launches.
extern char** environ;

using testsupport::ReadFile;
using testsupport::U8;

namespace campaign {

namespace {

// kel.cfg for the native kel's launches, and for kel.exe's.
const Settings kSettings[] = {{"", "th08.exe", 0}, {"", "shim.exe", 0}};

void WriteAll(const fs::path& path, const std::string& bytes) {
    if (!testsupport::WriteFile(path, bytes)) Die("cannot write " + path.string());
}

void SetTime(const fs::path& path, const timespec& when) {
    // One time serves as both access and modification time.
    const timespec times[2] = {when, when};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        Die("cannot set the time of " + path.string());
}

}  // namespace

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "kill_campaign: %s\n", what.c_str());
    std::exit(2);
}

// Monotonic, so a change of the wall clock cannot put an exit before its launch. The seconds are
// widened before the multiplication: 3 s and 5 ns give 3000000005.
std::int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Takes fractions: 0.5 becomes 500 microseconds. What is below a microsecond is cut off.
void SleepMs(double ms) {
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(ms * 1000)));
}

std::string NameOf(const fs::path& p) { return WinDLL::PathUtf8(p.filename()); }

// Collects the children that have ended, without blocking, and tells whether some are still
// running: waitpid gives 0 for those, and -1 when there is no child left.
bool Reaper::Poll() {
    for (;;) {
        int status = 0;
        pid_t r = waitpid(-1, &status, WNOHANG);
        if (r > 0) {
            // The time is that of the collection, not of the death, so it is late by as much as
            // the gap between two polls.
            exits_.emplace(r, Exit{status, NowNs()});
            continue;
        }
        return r == 0;
    }
}

// A pid can come round again, so exits before `since` are passed over: an exit of pid 4000 at time
// 10 says nothing of a launch given that pid at time 50. Null means no such exit has been
// collected yet.
const Reaper::Exit* Reaper::ExitOf(pid_t pid, std::int64_t since) {
    Poll();
    auto [from, to] = exits_.equal_range(pid);
    for (auto e = from; e != to; ++e)
        if (e->second.at >= since) return &e->second;
    return nullptr;
}

// Returns how many children had to be killed at the limit; 0 means they ended by themselves.
int Reaper::WaitAll(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int killed = 0;
    while (Poll()) {
        if (std::chrono::steady_clock::now() > deadline) {
            killed += KillChildren();
            // Killed children still have to be reaped. The inner call comes back once waitpid
            // knows of no more children; its own count is dropped.
            WaitAll(std::chrono::seconds(5));
            return killed;
        }
        SleepMs(0.5);
    }
    return killed;
}

// Finds ended children that the caller did not start itself, by leaving out the pids in `known`.
// It does not poll, so it sees just the exits collected so far.
std::vector<std::int64_t> Reaper::OthersReaped(const std::set<pid_t>& known,
                                               std::int64_t since) const {
    std::vector<std::int64_t> at;
    for (const auto& [pid, exit] : exits_)
        if (!known.count(pid) && exit.at >= since) at.push_back(exit.at);
    return at;
}

int Reaper::KillChildren() {
    int killed = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        // Processes only: /proc/net/stat is a folder, which a read throws on.
        const std::string name = NameOf(e.path());
        if (name.empty() || name[0] < '0' || name[0] > '9') continue;
        std::string stat = ReadFile(e.path() / "stat");
        // The program's name stands in parentheses and may itself hold spaces or a ')', so the
        // fields are read after the last one: "12 (a) b) S 7" gives state S and parent 7.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        // Direct children only. A zombie is already dead and waits to be reaped, so it must not be
        // counted as killed.
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == getpid() && state != 'Z') {
            kill(std::atoi(NameOf(e.path()).c_str()), SIGKILL);
            ++killed;
        }
    }
    return killed;
}

// There must be one of these: waitpid(-1) takes any child's exit, and a second reaper would
// swallow exits the first is waiting for.
Reaper reaper;

// own_ is built from the members kelSource_ and folder_, as the parameter `kel` has been moved
// from by then. Both must therefore stay declared before own_ in the class.
GameFolder::GameFolder(fs::path kel, fs::path game, fs::path work, std::uint64_t seed)
    : kelSource_(std::move(kel)),
      gameSource_(std::move(game)),
      folder_(work / "game"),
      aux_(work / "aux"),
      own_(kelSource_, "kel", folder_),
      random_(seed) {}

void GameFolder::Prepare() {
    fs::create_directories(aux_);
    own_.InstallProgram(gameSource_, folder_ / "th08.exe");
    WriteAll(folder_ / kSettingsFileName, *SettingsText(kSettings[0]));
    // Without Wine there is one kind of settings, so nothing has to be watched.
    if (wine_.kel.empty()) return;
    own_.InstallProgram(wine_.kel, folder_ / "kel.exe");
    own_.InstallProgram(wine_.game, folder_ / "shim.exe");
    // Non-blocking, so that UseSettingsOf can drain the events and go on; close-on-exec, so that
    // launches do not inherit it. The folder is watched and not kel.cfg itself, because a switch
    // of settings renames a new file into place and a watch on the old file would stay with that
    // one.
    settingsRead_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (settingsRead_ < 0 ||
        inotify_add_watch(settingsRead_, folder_.c_str(), IN_CLOSE_NOWRITE) < 0)
        Die("cannot watch " + folder_.string());
}

void GameFolder::BeginTrial(int number, const std::map<std::string, std::pair<int, int>>& sets,
                            int maxSize) {
    trial_ = number;
    ++figures_.trials;
    std::error_code ec;
    // Paths are gathered first and removed after, since it is unspecified whether a directory
    // iterator notices entries removed under it.
    std::vector<fs::path> old;
    for (const auto& e : fs::directory_iterator(folder_, ec))
        if (e.is_directory(ec) || IsOwn(NameOf(e.path()))) old.push_back(e.path());
    for (const auto& path : old) fs::remove_all(path, ec);
    fs::remove_all(aux_, ec);
    fs::create_directories(aux_);
    // The ledger starts afresh, but launchCount_ goes on, so launch ids and the payload names made
    // from them do not repeat between trials.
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
    // States 2 to 4 give a set's copy alone, 5 the player's own replays alone, and those above 5
    // both. State 1 gets this far and leaves the folder empty.
    if (state >= 2 && state != 5) {
        const std::string from = random_.Pick(SetNames(sets));
        // The copies have the bytes of the set's files, which known_ holds already, so they need
        // no entry of their own.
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
            // A name from `taken` may already be in replay/ from the copy above.
            std::string name = !taken.empty() && random_.Chance(0.3)
                                   ? random_.Pick(taken)
                                   : "th08_ud自" + std::to_string(10 + i) + ".rpy";
            // A repeated name is skipped, so fewer than `count` may be made. Placing it twice
            // would leave known_ with bytes that no file holds any more.
            if (!names.insert(name).second) continue;
            Place("replay", kPlayersOwn, name,
                  random_.Bytes(static_cast<std::size_t>(random_.Between(64, maxSize))));
            ++figures_.ownReplays;
            ++ownThisTrial_;
        }
    }
}

// Build 0 is the native kel; build n above 0 is kel.exe under Wine with prefix n - 1. The script
// and its payloads are written before the start, as the game may ask for them at once.
LaunchRecord& GameFolder::Spawn(const std::string& set, const std::vector<Step>& steps, int build) {
    // Must come before the start: kel reads kel.cfg on its own time, and the file has to name the
    // right game by then.
    UseSettingsOf(build);
    // The record's address goes into settingsReaders_ and to the caller, so trialLaunches_ must be
    // a container that does not move its elements as it grows.
    LaunchRecord& launch = trialLaunches_.emplace_back();
    launch.id = ++launchCount_;
    launch.set = set;
    launch.build = build;
    const std::string id = std::to_string(launch.id);
    std::string script;
    int k = 0;
    for (const auto& step : steps) {
        // A step may sleep, save or do both, in that order. Launch 7 with a sleep of 20 and one
        // save gives "sleep 20" and "save th08_03.rpy payload-7-1".
        if (step.sleepMs) script += "sleep " + std::to_string(step.sleepMs) + "\n";
        if (step.save.empty()) continue;
        std::string payload = "payload-" + id + "-" + std::to_string(++k);
        WriteAll(aux_ / payload, step.bytes);
        payloads_[payload] = step.bytes;
        script += "save " + step.save + " " + payload + "\n";
    }
    WriteAll(aux_ / ("script-" + id), script);

    std::vector<std::string> env;
    // 13 is the length of the prefix. Inherited variables with it are dropped, so that the launch
    // sees just the values set below.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KEL_CAMPAIGN_", 13) != 0) env.emplace_back(*e);
    env.push_back("KEL_CAMPAIGN_AUX=" + aux_.string());
    env.push_back("KEL_CAMPAIGN_LAUNCH=" + id);
    env.push_back("KEL_CAMPAIGN_SET=" + set);
    if (build > 0) {
        // The old values go before the new ones are added: with a name twice in the environment, a
        // lookup commonly finds the first.
        std::erase_if(env, [](const std::string& e) {
            return e.starts_with("WINEPREFIX=") || e.starts_with("LANG=") ||
                   e.starts_with("LC_ALL=");
        });
        env.push_back("WINEPREFIX=" + wine_.prefixes[static_cast<std::size_t>(build - 1)]);
        // Wine reads the set's name in the locale's character set.
        env.push_back("LANG=C.UTF-8");
    }
    // These pointers go into the strings of `env`, which must not change from here until the
    // start.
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
    // Has to follow the open, since it copies what descriptor 1 is at that moment. Both streams
    // then append to the one file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned =
        build > 0 ? posix_spawnp(&launch.pid, "wine", &actions, nullptr, argv, envp.data())
                  : posix_spawn(&launch.pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) Die("cannot start " + std::string(argv[0]));
    // Taken after the start, yet no exit can seem earlier: the reaper stamps an exit when it
    // polls, which happens later still.
    launch.spawned = NowNs();
    ++figures_.launches;
    // Builds from 2 on share the last counter.
    ++launchesByBuild_[std::min(build, 2)];
    settingsReaders_.push_back(&launch);
    return launch;
}

// Puts the other kel.cfg in place, but first waits until the launches already started have read
// the present one; otherwise they would start the wrong game. Build 0 wants entry 0, any other
// entry 1.
void GameFolder::UseSettingsOf(int build) {
    const int wanted = build > 0 ? 1 : 0;
    if (wanted == settings_) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(settingsRead_, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                // One close of kel.cfg after reading stands for one launch. It may not be the
                // front one's, but just the number still to come matters. An event for the folder
                // itself has no name and is passed over.
                if (e->len && std::string(e->name) == kSettingsFileName &&
                    !settingsReaders_.empty())
                    settingsReaders_.pop_front();
                // Events vary in length, as the name follows the fixed part.
                p += sizeof(inotify_event) + e->len;
            }
        // A launch that ended before it read the file will send no event, so it must not be waited
        // for.
        std::erase_if(settingsReaders_, [](const LaunchRecord* l) { return l->Exit(); });
        if (settingsReaders_.empty() || std::chrono::steady_clock::now() > deadline) break;
        pollfd p{settingsRead_, POLLIN, 0};
        // The short timeout lets the loop notice exits, which do not wake this poll.
        poll(&p, 1, 1);
    }
    settingsReaders_.clear();
    const fs::path temporary = folder_ / "kel.cfg.new";
    WriteAll(temporary, *SettingsText(kSettings[wanted]));
    // A rename within one folder is atomic: a starting kel finds the old file or the new one, but
    // not a half-written one.
    fs::rename(temporary, folder_ / kSettingsFileName);
    settings_ = wanted;
}

// Signals the launch's own process and not what that has started. It does not wait; the exit is
// collected by a later poll.
void GameFolder::Kill(LaunchRecord& launch) {
    kill(launch.pid, SIGKILL);
    launch.killed = NowNs();
}

// The launches share one deadline. If one is killed at 60 s, those after it have until about 65 s.
void GameFolder::WaitForEverything() {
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
    // What remains are children other than the launches themselves.
    if (int n = reaper.WaitAll(std::chrono::seconds(30)))
        Fault(figures_.stragglers, std::to_string(n) + " games did not end");
    // Comes last, when the writers of the log have ended.
    ReadGames();
}

// Lists names for which IsOwn holds at the top and one folder down, there as "folder/name", and
// the contents of the folders. Other loose files at the top are left out.
GameFolder::Snapshot GameFolder::Take() const {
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
    // A directory iterator promises no order; sorting makes two snapshots comparable.
    std::sort(s.own.begin(), s.own.end());
    return s;
}

std::vector<GameFolder::Step> GameFolder::GameSteps(const std::string& set, int saves, int minSleep,
                                                    int maxSleep, int maxSize) {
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
            // Slots differ within a launch, so that no save replaces an earlier one of the same
            // game. More than 25 saves would keep this loop from ending.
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

// True for the moment of the look only; the folder may be gone by the time the caller acts.
bool GameFolder::RescueBeingMade() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder_, ec))
        if (e.is_directory(ec) && NameOf(e.path()).starts_with(kTransferTempPrefix)) return true;
    return false;
}

bool GameFolder::NotePresent() const {
    return fs::exists(folder_ / "replay" / U8(std::string(kReplayOwnerFileName)));
}

bool GameFolder::TokenPresent() const {
    return fs::exists(folder_ / U8(std::string(kLaunchTokenFileName)));
}

std::vector<std::string> GameFolder::SetNames(
    const std::map<std::string, std::pair<int, int>>& sets) {
    std::vector<std::string> names;
    for (const auto& [name, range] : sets) names.push_back(name);
    return names;
}

std::vector<std::pair<std::string, std::string>> GameFolder::MakeReplays(int count, int maxSize) {
    static const char* const kForms[] = {"th08_%02d.rpy", "th08_udkt%02d.rpy",
                                         "th08_ud慧音%02d.rpy"};
    std::map<std::string, std::string> files;
    // A name drawn twice replaces its bytes and does not add to the size, so the loop goes on
    // until `count` names differ. Three forms with 25 numbers make 75 names; a higher count would
    // not end.
    while (static_cast<int>(files.size()) < count) {
        char name[64];
        std::snprintf(name, sizeof name, kForms[random_.Between(0, 2)], random_.Between(1, 25));
        files[name] = random_.Bytes(static_cast<std::size_t>(random_.Between(64, maxSize)));
    }
    return {files.begin(), files.end()};
}

void GameFolder::Place(const std::string& folder, const std::string& origin,
                       const std::string& name, const std::string& bytes) {
    const fs::path file = folder_ / U8(folder) / U8(name);
    WriteAll(file, bytes);
    // Days to weeks apart, as a player's replays are.
    pastSeconds_ += random_.Between(600, 7 * 86400);
    // The remainder keeps times between 400 and 10 days ago, so none lies in the future: a
    // pastSeconds_ of 86400 gives 399 days ago. Past 390 days they start again from the oldest.
    SetTime(file, timespec{time(nullptr) - 400 * 86400 + pastSeconds_ % (390 * 86400),
                           random_.Between(0, 999999999)});
    // Sequence 0 and launch 0 mark a replay that no launch saved; saves from the log count from 1.
    known_[bytes] = {origin, name, 0, 0};
}

// Reads the log from its start at each call. Start, end and view are simply set again; saves are
// guarded by registered_. Without a log nothing happens.
void GameFolder::ReadGames() {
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
            // The rest of the line, spaces included.
            std::getline(words >> std::ws, game.view);
        } else if (what == "overlap") {
            game.overlap = true;
        } else if (what == "saved") {
            std::string payload, name;
            words >> payload >> name;
            // Without this, a second reading would give the save a new place in the order.
            if (!registered_.insert(payload).second) continue;
            const LaunchRecord* l = LaunchById(id);
            // The order of the log's lines becomes the order of the saves. A payload that Spawn
            // did not write makes at() throw.
            known_[payloads_.at(payload)] = {l ? l->set : "?", name, ++seq_, id};
        }
    }
}

const LaunchRecord* GameFolder::LaunchById(int id) const {
    for (const auto& l : trialLaunches_)
        if (l.id == id) return &l;
    return nullptr;
}

}  // namespace campaign
