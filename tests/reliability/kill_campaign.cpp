// Kills kel with SIGKILL at random moments of a switch-and-launch and checks
// that no replay is lost: every replay that existed before, and every replay
// the game saved, must still exist with its bytes in the set or the replay
// folder, and after the next launch in the set. The player's own replays,
// found only in the replay folder at the first launch, must after the next
// launch be saved in a set, unless the set switched in has another file of
// that name.
//
//   kill_campaign --kel PATH --game PATH [--trials N] [--seed S] [--keep]
//
// Linux only: the campaign waits for kel's events with inotify and becomes a
// child subreaper, so that a game orphaned by the kill is re-parented to it
// and can be waited for.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Files = std::map<std::string, std::string>;  // name -> bytes

namespace {

// Must match the program's own names for its temporaries and its note.
constexpr const char* kTempPrefix = ".kel-part-";
constexpr const char* kNoteName = ".kel-owner";
const std::string kSetA = "＠A";
const std::string kSetB = "＠B";

enum KillPoint { kSwitchIn, kGame, kSwitchOut, kRecovery, kFinishedFirst, kKillPoints };
const char* const kKillPointNames[] = {"switch-in", "game running", "switch-out", "recovery",
                                       "none (kel had finished)"};

struct Figures {
    int trials = 0;
    int hits[kKillPoints] = {};
    long replaysChecked = 0;
    long lost = 0;
    long truncated = 0;
    long misplaced = 0;
    long temporariesLeft = 0;
    long notesLeft = 0;
    long unprotected = 0;  // killed while the game ran, but no note
    int faults() const {
        return static_cast<int>(lost + truncated + misplaced + temporariesLeft + notesLeft +
                                unprotected);
    }
};

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "kill_campaign: %s\n", what.c_str());
    std::exit(2);
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Die("cannot write " + path.string());
}

// As kel copies a replay: the copy keeps the last-write time, which is how
// kel tells a saved replay from one that exists nowhere else.
void CopyKeepingTime(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::last_write_time(to, fs::last_write_time(from, ec), ec);
    if (ec) Die("cannot copy " + from.string() + " to " + to.string());
}

fs::path U8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string NameOf(const fs::path& p) {
    auto u8 = p.filename().u8string();
    return std::string(u8.begin(), u8.end());
}

Files Contents(const fs::path& folder) {
    Files files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file()) files[NameOf(e.path())] = ReadAll(e.path());
    return files;
}

bool IsTemporary(const std::string& name) { return name.rfind(kTempPrefix, 0) == 0; }

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    int Between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(engine_);
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(engine_); }
    std::string Bytes(std::size_t n) {
        std::string s = "T8RP";
        while (s.size() < n) s.push_back(static_cast<char>(Between(0, 255)));
        return s;
    }
    // The stand-in saves the rest of a script line: no line ends, no blanks.
    std::string Text(std::size_t n) {
        static constexpr char kAlphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string s = "T8RP";
        while (s.size() < n) s.push_back(kAlphabet[Between(0, sizeof kAlphabet - 2)]);
        return s;
    }

private:
    std::mt19937_64 engine_;
};

// One run of kel, with the events of the folders it writes.
class KelRun {
public:
    KelRun(const fs::path& kel, const fs::path& game, const std::string& setName) : game_(game) {
        inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ < 0) Die("inotify_init1 failed");
        Watch(game_);
        Watch(game_ / "replay");
        Watch(game_ / U8(kSetA));
        Watch(game_ / U8(kSetB));
        std::string exe = kel.string(), arg = setName;
        char* argv[] = {exe.data(), arg.data(), nullptr};
        if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, environ) != 0)
            Die("cannot start " + exe);
        start_ = Clock::now();
    }
    KelRun(const KelRun&) = delete;
    KelRun& operator=(const KelRun&) = delete;
    ~KelRun() { close(inotify_); }

    bool Finished() {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid_;
    }

    // Waits for the `count`-th event in `folder` (a name it creates, renames
    // into place or removes). False when kel ends first.
    bool WaitForEvents(const std::string& folder, int count) {
        while (Finished() == false) {
            for (const auto& name : Drain())
                if (name == folder && --count <= 0) return true;
            pollfd p{inotify_, POLLIN, 0};
            poll(&p, 1, 1);
        }
        return false;
    }

    // Waits until `file` in the game folder exists. False when kel ends first.
    bool WaitForFile(const std::string& file) {
        while (!fs::exists(game_ / file)) {
            if (Finished()) return fs::exists(game_ / file);
            Drain();
            pollfd p{inotify_, POLLIN, 0};
            poll(&p, 1, 1);
        }
        return true;
    }

    void Kill() { kill(pid_, SIGKILL); }

    // Reaps kel; false when it did not end within the limit.
    bool Wait(std::chrono::seconds limit) {
        auto deadline = Clock::now() + limit;
        int status = 0;
        for (;;) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) return true;
            if (r < 0 && errno != EINTR) return true;
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

private:
    void Watch(const fs::path& folder) {
        int wd = inotify_add_watch(inotify_, folder.c_str(),
                                   IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_CLOSE_WRITE);
        if (wd >= 0) folders_[wd] = NameOf(folder);
    }

    // Folder names of the events read so far; a replay folder that kel makes
    // is watched from then on.
    std::vector<std::string> Drain() {
        std::vector<std::string> seen;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            ssize_t n = read(inotify_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (char* p = buffer; p < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                auto folder = folders_.find(e->wd);
                if (folder != folders_.end()) {
                    seen.push_back(folder->second);
                    if (e->len && folder->second == NameOf(game_) &&
                        std::strcmp(e->name, "replay") == 0)
                        Watch(game_ / "replay");
                }
                p += sizeof(inotify_event) + e->len;
            }
        }
        return seen;
    }

    fs::path game_;
    int inotify_ = -1;
    pid_t pid_ = 0;
    Clock::time_point start_;
    std::map<int, std::string> folders_;
};

// Everything re-parented to the campaign (the game of a killed kel) has
// ended: waited for, or killed after a generous limit.
void ReapOrphans() {
    auto deadline = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(-1, &status, WNOHANG);
        if (r < 0 && errno == ECHILD) return;
        if (r > 0) continue;
        if (Clock::now() > deadline) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator("/proc", ec)) {
                std::string stat = ReadAll(e.path() / "stat");
                auto close = stat.rfind(')');
                if (close == std::string::npos) continue;
                int ppid = 0;
                char state = 0;
                if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
                    ppid == getpid())
                    kill(std::atoi(NameOf(e.path()).c_str()), SIGKILL);
            }
            deadline = Clock::now() + std::chrono::seconds(20);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

class Campaign {
public:
    Campaign(fs::path kel, fs::path game, fs::path work, std::uint64_t seed)
        : kelSource_(std::move(kel)),
          gameSource_(std::move(game)),
          work_(std::move(work)),
          random_(seed) {}

    void Prepare() {
        fs::create_directories(work_);
        fs::copy_file(kelSource_, work_ / "kel", fs::copy_options::overwrite_existing);
        fs::copy_file(gameSource_, work_ / "th08.exe", fs::copy_options::overwrite_existing);
        WriteAll(work_ / "kel.cfg", "\r\nth08.exe\r\n0\r\n");
    }

    void Trial(int number) {
        trial_ = number;
        SetUp();
        ++figures_.trials;

        KillPoint point;
        {
            KelRun run(work_ / "kel", work_, kSetA);
            point = KillSomewhere(run);
            run.Wait(std::chrono::seconds(30));
        }
        ReapOrphans();
        ++figures_.hits[point];
        const bool gameRan = fs::exists(work_ / "started.flag");
        Files expectedA = beforeA_;
        if (gameRan)
            for (const auto& [name, bytes] : saved_) expectedA[name] = bytes;
        if (point == kGame && !fs::exists(work_ / "replay" / kNoteName)) {
            Fault(figures_.unprotected,
                  "killed while the game ran, but the replay folder has no note");
        }
        CheckNothingLost(expectedA, "after the kill");

        // The next launch: the game now saves nothing.
        WriteAll(work_ / "th08.script", "");
        const std::string next = random_.Chance(0.5) ? kSetA : kSetB;
        if (fs::exists(work_ / "replay" / kNoteName) && random_.Chance(0.35)) {
            // Also cut off the recovery itself, then launch once more.
            {
                KelRun run(work_ / "kel", work_, next);
                if (random_.Chance(0.5))
                    run.WaitForEvents(kSetA, random_.Between(1, 8));
                else
                    std::this_thread::sleep_for(
                        std::chrono::microseconds(random_.Between(0, 3000)));
                const bool noted = fs::exists(work_ / "replay" / kNoteName);
                if (run.Finished()) {
                    ++figures_.hits[kFinishedFirst];
                } else {
                    run.Kill();
                    ++figures_.hits[noted ? kRecovery : kSwitchIn];
                }
                run.Wait(std::chrono::seconds(30));
            }
            ReapOrphans();
            CheckNothingLost(expectedA, "after the recovery was killed");
        }
        {
            KelRun run(work_ / "kel", work_, next);
            if (!run.Wait(std::chrono::seconds(60))) Die("the next launch did not end");
        }
        ReapOrphans();
        CheckAfterNextLaunch(expectedA, next);
    }

    const Figures& figures() const { return figures_; }

private:
    void SetUp() {
        for (const char* name : {"replay", "＠A", "＠B"}) fs::remove_all(work_ / U8(name));
        for (const char* name : {"started.flag", "ended.flag", "th08.script"})
            fs::remove(work_ / name);
        fs::create_directories(work_ / U8(kSetA));
        fs::create_directories(work_ / U8(kSetB));

        beforeA_ = MakeSet(random_.Between(4, 24));
        beforeB_ = MakeSet(random_.Between(0, 12));
        for (const auto& [name, bytes] : beforeA_) WriteAll(work_ / U8(kSetA) / U8(name), bytes);
        for (const auto& [name, bytes] : beforeB_) WriteAll(work_ / U8(kSetB) / U8(name), bytes);
        // The replay folder as before the game ever ran (missing, empty, or
        // with the player's own replays), as the last launch of ＠B left it,
        // or both, as a launch leaves an own replay whose name its set has.
        int replayState = random_.Between(0, 7);
        own_ = replayState >= 5 ? MakeOwnReplays() : Files{};
        if (replayState > 0) fs::create_directories(work_ / "replay");
        if (replayState > 1 && replayState != 5)
            for (const auto& [name, bytes] : beforeB_)
                if (!own_.count(name))
                    CopyKeepingTime(work_ / U8(kSetB) / U8(name), work_ / "replay" / U8(name));
        for (const auto& [name, bytes] : own_) WriteAll(work_ / "replay" / U8(name), bytes);

        // What the game saves: new names, and now and then an existing one
        // saved over (the game's slots).
        saved_.clear();
        std::string script =
            "touch started.flag\nsleep " + std::to_string(random_.Between(5, 40)) + "\n";
        int count = random_.Between(1, 5);
        for (int i = 0; i < count; ++i) {
            std::string name;
            // Not over an own replay: kel keeps the set's file of that name
            // and leaves the game's one in the replay folder.
            std::vector<std::string> slots;
            for (const auto& [setName, bytes] : beforeA_)
                if (!own_.count(setName)) slots.push_back(setName);
            if (random_.Chance(0.3) && !slots.empty()) {
                name = slots[static_cast<std::size_t>(
                    random_.Between(0, static_cast<int>(slots.size()) - 1))];
            } else {
                name = "th08_new" + std::to_string(i) + ".rpy";
            }
            std::string text = random_.Text(static_cast<std::size_t>(random_.Between(200, 300000)));
            saved_[name] = text;
            script += "save " + name + " " + text + "\n";
        }
        script += "touch ended.flag\n";
        WriteAll(work_ / "th08.script", script);

        known_.clear();
        for (const Files* files : {&beforeA_, &beforeB_, &saved_, &own_})
            for (const auto& [name, bytes] : *files) known_.insert(bytes);
    }

    Files MakeSet(int count) {
        Files files;
        static const char* const kForms[] = {"th08_%02d.rpy", "th08_udkt%02d.rpy",
                                             "th08_ud慧音%02d.rpy"};
        while (static_cast<int>(files.size()) < count) {
            char name[64];
            std::snprintf(name, sizeof name, kForms[random_.Between(0, 2)], random_.Between(1, 25));
            files[name] = random_.Bytes(static_cast<std::size_t>(random_.Between(64, 120000)));
        }
        return files;
    }

    // Replays of the player's from before the first launch: new names, and
    // now and then a name that ＠A or ＠B has for another replay.
    Files MakeOwnReplays() {
        Files files;
        int count = random_.Between(1, 6);
        for (int i = 0; i < count; ++i) {
            const Files& other = random_.Chance(0.5) ? beforeA_ : beforeB_;
            std::string name;
            if (random_.Chance(0.3) && !other.empty()) {
                auto it = other.begin();
                std::advance(it, random_.Between(0, static_cast<int>(other.size()) - 1));
                name = it->first;
            } else {
                name = "th08_ud自" + std::to_string(random_.Between(10, 40)) + ".rpy";
            }
            files[name] = random_.Bytes(static_cast<std::size_t>(random_.Between(64, 120000)));
        }
        return files;
    }

    KillPoint KillSomewhere(KelRun& run) {
        int style = random_.Between(0, 9);
        if (style < 3) {
            // In the middle of the switch-in: after some of its creates,
            // renames and removals in the replay folder.
            run.WaitForEvents("replay",
                              random_.Between(1, 2 * static_cast<int>(beforeA_.size()) + 2));
        } else if (style < 6) {
            if (run.WaitForFile("started.flag"))
                std::this_thread::sleep_for(std::chrono::microseconds(random_.Between(0, 40000)));
        } else if (style < 9) {
            if (run.WaitForFile("ended.flag"))
                run.WaitForEvents(kSetA, random_.Between(1, 2 * static_cast<int>(saved_.size())));
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(random_.Between(0, 60000)));
        }
        const bool started = fs::exists(work_ / "started.flag");
        const bool ended = fs::exists(work_ / "ended.flag");
        if (run.Finished()) return kFinishedFirst;
        run.Kill();
        return !started ? kSwitchIn : !ended ? kGame : kSwitchOut;
    }

    void CheckNothingLost(const Files& expectedA, const char* when) {
        const Files inA = Contents(work_ / U8(kSetA));
        const Files inB = Contents(work_ / U8(kSetB));
        const Files inReplay = Contents(work_ / "replay");
        for (const auto& [name, bytes] : expectedA) {
            ++figures_.replaysChecked;
            auto a = inA.find(name), r = inReplay.find(name);
            if (!(a != inA.end() && a->second == bytes) &&
                !(r != inReplay.end() && r->second == bytes))
                Fault(figures_.lost, std::string(when) + ": ＠A's " + name + " is lost");
        }
        for (const auto& [name, bytes] : beforeB_) {
            ++figures_.replaysChecked;
            auto b = inB.find(name);
            if (b == inB.end() || b->second != bytes)
                Fault(figures_.lost, std::string(when) + ": ＠B's " + name + " is lost");
        }
        for (const auto& [name, bytes] : own_) {
            ++figures_.replaysChecked;
            if (!Holds(inA, name, bytes) && !Holds(inB, name, bytes) &&
                !Holds(inReplay, name, bytes))
                Fault(figures_.lost, std::string(when) + ": the player's " + name + " is lost");
        }
        CheckNoTruncated({{"＠A", &inA}, {"＠B", &inB}, {"replay", &inReplay}}, when);
    }

    void CheckNoTruncated(const std::vector<std::pair<std::string, const Files*>>& folders,
                          const char* when) {
        for (const auto& [folder, files] : folders)
            for (const auto& [name, bytes] : *files) {
                if (IsTemporary(name) || name == kNoteName) continue;
                if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".rpy") == 0 &&
                    !known_.count(bytes))
                    Fault(figures_.truncated, std::string(when) + ": " + folder + "\\" + name +
                                                  " holds bytes no replay had (" +
                                                  std::to_string(bytes.size()) + " bytes)");
            }
    }

    void CheckAfterNextLaunch(const Files& expectedA, const std::string& next) {
        const char* when = "after the next launch";
        CheckNothingLost(expectedA, when);
        const Files inA = Contents(work_ / U8(kSetA));
        const Files inB = Contents(work_ / U8(kSetB));
        const Files inReplay = Contents(work_ / "replay");
        for (const auto& [name, bytes] : expectedA) {
            ++figures_.replaysChecked;
            auto a = inA.find(name);
            if (a == inA.end() || a->second != bytes)
                Fault(figures_.lost, std::string(when) + ": ＠A's " + name + " is not in ＠A");
        }
        const Files& switchedIn = next == kSetA ? expectedA : beforeB_;
        for (const auto& [name, bytes] : own_) {
            ++figures_.replaysChecked;
            // Only a name the set switched in has for another replay keeps
            // it out of the sets.
            if (!Holds(inA, name, bytes) && !Holds(inB, name, bytes) && !switchedIn.count(name))
                Fault(figures_.lost,
                      std::string(when) + ": the player's " + name + " is not in a set");
        }
        // Each folder holds its own replays and any of the player's, each
        // with its bytes.
        auto checkOnly = [&](const std::string& folder, const Files& files, const Files& expected) {
            for (const auto& [name, bytes] : files) {
                if (IsTemporary(name)) {
                    Fault(figures_.temporariesLeft,
                          std::string(when) + ": " + folder + "\\" + name + " left");
                } else if (name == kNoteName) {
                    Fault(figures_.notesLeft,
                          std::string(when) + ": " + folder + "\\" + name + " left");
                } else if (!Holds(expected, name, bytes) && !Holds(own_, name, bytes)) {
                    Fault(figures_.misplaced, std::string(when) + ": " + folder + "\\" + name +
                                                  " does not belong there");
                }
            }
        };
        checkOnly("＠A", inA, expectedA);
        checkOnly("＠B", inB, beforeB_);
        checkOnly("replay", inReplay, switchedIn);
        for (const auto& [name, bytes] : switchedIn)
            if (!inReplay.count(name))
                Fault(figures_.misplaced, std::string(when) + ": " + name + " was not switched in");
    }

    static bool Holds(const Files& files, const std::string& name, const std::string& bytes) {
        auto found = files.find(name);
        return found != files.end() && found->second == bytes;
    }

    void Fault(long& counter, const std::string& what) {
        ++counter;
        std::fprintf(stderr, "trial %d: %s\n", trial_, what.c_str());
    }

    fs::path kelSource_, gameSource_, work_;
    Random random_;
    Figures figures_;
    int trial_ = 0;
    Files beforeA_, beforeB_, saved_, own_;
    std::set<std::string> known_;
};

}  // namespace

int main(int argc, char** argv) {
    int trials = 200;
    std::uint64_t seed = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
    fs::path kel, game;
    bool keep = false;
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
        else
            Die("unknown argument " + a);
    }
    if (kel.empty() || game.empty() || trials <= 0)
        Die("usage: kill_campaign --kel PATH --game PATH [--trials N] [--seed S] [--keep]");
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) Die("cannot become a child subreaper");

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kel-kill-XXXXXX";
    if (!mkdtemp(pattern.data())) Die("cannot make a temporary folder in " + pattern);
    const fs::path work = pattern;

    Campaign campaign(fs::absolute(kel), fs::absolute(game), work, seed);
    campaign.Prepare();
    const auto start = Clock::now();
    for (int t = 1; t <= trials; ++t) campaign.Trial(t);
    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();

    const Figures& f = campaign.figures();
    std::printf("kill campaign: %d trials in %.1f s, seed %llu\n", f.trials, seconds,
                static_cast<unsigned long long>(seed));
    std::printf("kill points hit:");
    for (int p = 0; p < kKillPoints; ++p)
        std::printf("%s %s %d", p ? "," : "", kKillPointNames[p], f.hits[p]);
    std::printf(
        "\nreplays checked: %ld\nreplays lost: %ld\ntruncated replays: %ld\n"
        "misplaced replays: %ld\ntemporary files left: %ld\nnotes left: %ld\n"
        "unprotected game runs: %ld\n",
        f.replaysChecked, f.lost, f.truncated, f.misplaced, f.temporariesLeft, f.notesLeft,
        f.unprotected);

    int status = f.faults() ? 1 : 0;
    // A campaign that never reached one of the three moments proves nothing
    // about it.
    if (trials >= 15)
        for (int p : {kSwitchIn, kGame, kSwitchOut})
            if (f.hits[p] == 0) {
                std::printf("no kill hit the %s\n", kKillPointNames[p]);
                status = 1;
            }
    if (status == 0 && !keep) {
        std::error_code ec;
        fs::remove_all(work, ec);
    } else {
        std::printf("game folder kept: %s\n", work.c_str());
    }
    return status;
}
