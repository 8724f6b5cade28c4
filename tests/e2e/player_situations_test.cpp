// What players do around real launches of the real kel: two launches at
// once, links, crashes, hand changes to sets and to the replay folder while
// the game runs or between launches. Every case is checked at every launch
// for what no situation may break: a game that ran saw exactly the chosen
// set's replays; every replay that existed before, and every one the game
// saved, is still somewhere with its bytes; no set but a rescue set
// ("＠退避 …") holds a replay that belongs to another set.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OwnFiles.h"
#include "WinDLL.h"
#include "child_process.h"
#include "game_folder.h"
#include "replay_rule.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

namespace {

// Long enough for a slow start under Wine; a kel that hangs fails the test
// instead of the whole run.
constexpr auto kKelTimeout = 60s;

using Files = std::map<std::string, std::string>;  // name -> bytes

std::string NameOf(const fs::path& path) { return WinDLL::PathUtf8(path.filename()); }

// A replay's bytes begin with the set it belongs to ("＠A/th08_01.rpy #3");
// "replay/" marks one the player made outside every set.
std::string Origin(const std::string& bytes) { return bytes.substr(0, bytes.find('/')); }

// Replays are the files whose names do not start with ".kel-" (the program's
// own), directly in a folder; one that cannot be read is left out.
Files ReplaysIn(const fs::path& folder) {
    Files files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = NameOf(e.path());
        if (name.starts_with(kOwnPrefix) || !e.is_regular_file(ec)) continue;
        // As named: on Windows "x." would open "x".
        std::ifstream in(WinDLL::ExactPath(e.path()), std::ios::binary);
        if (in) files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Copies every file of `from` (the program's own too) into `to`, with its time.
void CopyFolder(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from)) {
        fs::copy_file(e.path(), to / e.path().filename());
        fs::last_write_time(to / e.path().filename(), fs::last_write_time(e.path()));
    }
}

// What the stand-in's "dump" wrote.
Files ParseDump(const std::string& text) {
    Files files;
    std::istringstream in(text);
    for (std::string name, size; std::getline(in, name) && std::getline(in, size);) {
        std::string bytes(std::stoul(size), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        in.ignore(1);
        files[name] = bytes;
    }
    return files;
}

bool WaitForFile(const fs::path& file, std::chrono::milliseconds timeout) {
    for (auto deadline = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms))
        if (fs::exists(file)) return true;
    return fs::exists(file);
}

// Waits until the process `pid` has ended (on POSIX: is gone or a zombie,
// which holds no files any more).
bool WaitForProcessEnd(unsigned long pid, std::chrono::milliseconds timeout) {
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return true;
    const bool ended =
        WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
#else
    for (auto deadline = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        if (stat.empty() || close == std::string::npos || stat.substr(close + 2, 1) == "Z")
            return true;
    }
    return false;
#endif
}

#ifdef _WIN32
// A file held open for reading without sharing: nobody else can open it.
class HeldOpen {
public:
    explicit HeldOpen(const fs::path& file)
        : handle_(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldOpen() {
        if (held()) CloseHandle(handle_);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};
#endif

using testsupport::MakeFolderLink;
using testsupport::RemoveLink;

// How one launch went.
// What kel told in its message boxes, for a failure's explanation.
std::string Said(const testsupport::ChildProcess& kel) {
    std::string said;
    for (const auto& text : kel.MessageTexts()) said += "\nkel said: " + text;
    return said;
}

struct Run {
    std::optional<int> exitCode;  // nullopt: kel was killed or did not end
    bool gameRan = false;
};

// A game folder with kel, the stand-in game as th08.exe and its settings, and
// what the test knows of its replays.
class GameFolder {
public:
    GameFolder() {
        folder_.InstallGame(STANDIN_EXE, game_ / "th08.exe", "");
        folder_.WriteSettings("tag", "th08.exe", 0);
        Game("");
        // Times of their own for every replay made: whole, odd seconds (a
        // FAT disk keeps even ones), days ago.
        const auto now = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
        nextTime_ = now - std::chrono::hours(24 * 10);
        if (std::chrono::floor<std::chrono::seconds>(nextTime_).time_since_epoch().count() % 2 == 0)
            nextTime_ += 1s;
    }

    // The links go first: the removal of the temporary folder would follow
    // them (and under Wine never end).
    ~GameFolder() {
        for (const auto& link : links_) RemoveLink(link);
    }
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    fs::path Path(const std::string& relative) const { return game_ / U8(relative); }

    // Makes `link` a link to the folder `target` (see MakeFolderLink).
    bool Link(const fs::path& target, const fs::path& link) {
        links_.push_back(link);
        return MakeFolderLink(target, link);
    }
    const fs::path& Folder() const { return game_; }
    const fs::path& Outside() const { return folder_.Outside(); }

    // Writes replays into `folder` (made if needed), each with bytes of its
    // own that name `origin` (for Put the folder) and a time of its own.
    void Put(const std::string& folder, const std::vector<std::string>& names) {
        PutAt(Path(folder), names, folder);
    }
    void PutAt(const fs::path& folder, const std::vector<std::string>& names,
               const std::string& origin) {
        fs::create_directories(folder);
        for (const auto& name : names) {
            const fs::path file = folder / U8(name);
            WriteFile(file, origin + "/" + name + " #" + std::to_string(++made_));
            fs::last_write_time(file, nextTime_);
            nextTime_ += 2s;
        }
    }
    // Two sets whose names collide in th08_01.rpy.
    void TwoSets() {
        Put("＠A", {"th08_01.rpy", "th08_02.rpy"});
        Put("＠B", {"th08_01.rpy", "th08_05.rpy"});
    }

    Files Replays(const std::string& folder) const { return ReplaysIn(Path(folder)); }

    // The rescue sets, by name.
    std::map<std::string, Files> Rescues() const {
        std::map<std::string, Files> rescues;
        for (const auto& e : fs::directory_iterator(game_))
            if (NameOf(e.path()).starts_with(kRescueSetPrefix))
                rescues[NameOf(e.path())] = ReplaysIn(e.path());
        return rescues;
    }
    // Every replay in some rescue set.
    std::multiset<std::string> Rescued() const {
        std::multiset<std::string> all;
        for (const auto& [name, files] : Rescues())
            for (const auto& [file, bytes] : files) all.insert(bytes);
        return all;
    }

    // The game's script after what every launch needs: it counts its runs,
    // tells its process id and dumps replay/. Scripts never save twice into
    // one slot nor remove what they saved, so every save must last.
    void Game(const std::string& script) {
        WriteFile(game_ / "th08.script", "count runs.txt\npid game.pid\ndump seen.dump\n" + script);
        saves_.clear();
        std::istringstream lines(script);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string command, name, text;
            words >> command >> name;
            std::getline(words >> std::ws, text);
            if (command == "save" || command == "saveold") saves_.push_back(text);
        }
    }
    void Touch(const std::string& file) const { WriteFile(game_ / U8(file), ""); }
    void WaitFor(const std::string& file) const {
        ASSERT_TRUE(WaitForFile(game_ / U8(file), kKelTimeout)) << file;
    }

    // The replays the game of the next launch must see, when not the set's
    // as they are when kel starts.
    void ExpectSeen(Files files) { expectSeen_ = std::move(files); }

    // Origin of the replays a folder holds, when it is not the folder's own
    // name (a set renamed by the player).
    void Holds(const std::string& folder, const std::string& origin) { origins_[folder] = origin; }

    // A replay the next game may save over: the player told the game to.
    void MaySaveOver(const std::string& bytes) { savedOver_.insert(bytes); }

    // Starts kel with `argument` (from `workingFolder` when given) and does not
    // wait for it.
    struct Pending {
        std::unique_ptr<testsupport::ChildProcess> kel;
        Files set;
        int runsBefore = 0;
    };
    Pending Start(const std::string& argument, const fs::path& workingFolder = {}) {
        for (const auto& e : AllReplays()) known_.insert(e.bytes);
        Pending p;
        p.runsBefore = Runs();
        std::string set = argument;
        while (!set.empty() && (set.back() == ' ' || set.back() == '.')) set.pop_back();
        p.set = Replays(set);
        const fs::path own = fs::current_path();
        if (!workingFolder.empty()) fs::current_path(workingFolder);
        p.kel = std::make_unique<testsupport::ChildProcess>(kel_, argument);
        if (!workingFolder.empty()) fs::current_path(own);
        EXPECT_TRUE(p.kel->started());
        ++pending_;
        return p;
    }
    // Waits for kel and checks the launch. `killDuringGame`: the game must
    // "touch started" and "wait go"; kel is killed once it has started, and
    // its game is let go and waited for.
    Run Finish(Pending& p, bool killDuringGame = false) {
        Run run;
        if (killDuringGame) {
            WaitFor("started");
            p.kel->Kill();
            Touch("go");
            EXPECT_TRUE(
                WaitForProcessEnd(std::stoul("0" + ReadFile(game_ / "game.pid")), kKelTimeout));
        } else {
            run.exitCode = p.kel->Wait(kKelTimeout);
            EXPECT_TRUE(run.exitCode) << "kel did not end";
        }
        run.gameRan = Runs() > p.runsBefore;
        if (run.gameRan) {
            known_.insert(saves_.begin(), saves_.end());
            EXPECT_EQ(ParseDump(ReadFile(game_ / "seen.dump")), expectSeen_.value_or(p.set))
                << "what the game saw";
        }
        expectSeen_.reset();
        if (--pending_ == 0)
            for (const char* control : {"started", "go", "seen.dump", "game.pid"})
                fs::remove(game_ / control);
        CheckEveryReplay();
        return run;
    }

    // A launch that must run the game and end well. `kelEnded` runs once kel
    // has ended, before the checks.
    void Launch(const std::string& argument, const fs::path& workingFolder = {},
                const std::function<void()>& kelEnded = {}) {
        Pending p = Start(argument, workingFolder);
        if (kelEnded) {
            p.kel->Wait(kKelTimeout);
            kelEnded();
        }
        Run run = Finish(p);
        EXPECT_EQ(run.exitCode, 0) << argument << Said(*p.kel);
        EXPECT_TRUE(run.gameRan) << argument;
    }
    // A launch that must be refused: an exit code that says so, no game, and
    // nothing changed.
    void LaunchRefused(const std::string& argument) {
        const auto before = testsupport::TreeContents(game_);
        Pending p = Start(argument);
        Run run = Finish(p);
        EXPECT_TRUE(run.exitCode && *run.exitCode != 0) << argument;
        EXPECT_FALSE(run.gameRan) << argument;
        EXPECT_EQ(testsupport::TreeContents(game_), before) << argument;
    }
    // A launch whose kel is killed while its game runs (see Finish).
    void LaunchKilledDuringGame(const std::string& argument) {
        Pending p = Start(argument);
        Finish(p, true);
    }
    // The game started by the player, without kel.
    void PlayWithoutKel() {
        for (const auto& e : AllReplays()) known_.insert(e.bytes);
        testsupport::ChildProcess game(game_ / "th08.exe", "");
        ASSERT_TRUE(game.started());
        EXPECT_EQ(game.Wait(kKelTimeout), 0);
        known_.insert(saves_.begin(), saves_.end());
    }

    // What no launch may break: every replay known so far is still
    // somewhere with its bytes, and no set but a rescue set holds a replay
    // that belongs to another set.
    void CheckEveryReplay() const {
        const auto found = AllReplays();
        testsupport::KnownReplays known;
        auto know = [&](const std::string& bytes) {
            testsupport::KnownReplay& replay = known[bytes];
            replay.from = Origin(bytes);
            // Its own set, or the folder that holds its set's replays now.
            if (!origins_.count(replay.from)) replay.mayBeIn.insert(replay.from);
            for (const auto& [folder, origin] : origins_)
                if (origin == replay.from) replay.mayBeIn.insert(folder);
            replay.removedByPlayer = savedOver_.count(bytes) > 0;
        };
        for (const auto& bytes : known_) know(bytes);
        for (const auto& replay : found) know(replay.bytes);
        for (const auto& broken : testsupport::CheckReplayRule(known, found)) {
            if (broken.kind == testsupport::RuleBreak::Kind::Lost)
                ADD_FAILURE() << "lost: " << broken.bytes;
            else
                ADD_FAILURE() << broken.path << " holds another set's replay: " << broken.bytes;
        }
    }

private:
    std::vector<testsupport::FoundReplay> AllReplays() const {
        return testsupport::FindReplays(game_);
    }
    int Runs() const {
        const std::string runs = ReadFile(game_ / "runs.txt");
        return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
    }

    testsupport::GameFolder folder_{KEL_EXE};
    const fs::path& game_ = folder_.Path();
    const fs::path& kel_ = folder_.Kel();
    fs::file_time_type nextTime_;
    int made_ = 0;
    std::vector<std::string> saves_;
    std::multiset<std::string> known_;
    std::optional<Files> expectSeen_;
    std::map<std::string, std::string> origins_;
    std::set<std::string> savedOver_;
    int pending_ = 0;
    std::vector<fs::path> links_;
};

// ---- The situations -------------------------------------------------------

void TwoLaunchesAtOnce(GameFolder& g) {
    g.TwoSets();
    g.Game("touch started\nwait go\nsave th08_03.rpy ＠A/th08_03.rpy by the game\n");
    auto first = g.Start("＠A");
    g.WaitFor("started");
    // While the first game runs, the second launch finds the folder taken.
    g.LaunchRefused("＠B");
    g.Touch("go");
    Run run = g.Finish(first);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.gameRan);
}

void ReplayFolderIsALinkToASet(GameFolder& g) {
    g.TwoSets();
    if (!g.Link(g.Path("＠A"), g.Path("replay"))) GTEST_SKIP() << "no folder link can be made here";
    g.LaunchRefused("＠B");
}

void HandPutReplayAfterACrashSurvives(GameFolder& g) {
    g.TwoSets();
    g.Game("save th08_03.rpy ＠A/th08_03.rpy by the game\ntouch started\nwait go\n");
    g.LaunchKilledDuringGame("＠A");
    // The note of the cut-off launch is there when the player puts a replay
    // into the set, into the slot the game saved.
    g.Put("＠A", {"th08_03.rpy", "th08_07.rpy"});
    const Files setA = g.Replays("＠A");
    g.ExpectSeen(setA);
    g.Game("");
    g.Launch("＠A");
    EXPECT_EQ(g.Replays("＠A"), setA);
    EXPECT_EQ(g.Rescued().count("＠A/th08_03.rpy by the game"), 1u);
}

void GameMakesTheReplayFolderAgain(GameFolder& g) {
    g.TwoSets();
    const Files before = g.Replays("＠A");
    g.Game(
        "remake\nsave th08_03.rpy ＠A/th08_03.rpy new slot\n"
        "save th08_01.rpy ＠A/th08_01.rpy saved over\n");
    g.Launch("＠A");
    Files after = before;
    after["th08_03.rpy"] = "＠A/th08_03.rpy new slot";
    EXPECT_EQ(g.Replays("＠A"), after);
    EXPECT_EQ(g.Rescued().count("＠A/th08_01.rpy saved over"), 1u);
}

void PlayerChangesTheSetWhileTheGameRuns(GameFolder& g) {
    g.TwoSets();
    g.Game(
        "touch started\nwait go\nsave th08_02.rpy ＠A/th08_02.rpy by the game\n"
        "save th08_03.rpy ＠A/th08_03.rpy by the game\n");
    auto p = g.Start("＠A");
    g.WaitFor("started");
    // The player adds a replay and replaces two, one of them a slot the game
    // is about to save (the old one kept under a name of the player's).
    fs::rename(g.Path("＠A/th08_02.rpy"), g.Path("＠A/th08_udold.rpy"));
    g.Put("＠A", {"th08_07.rpy", "th08_01.rpy", "th08_02.rpy"});
    Files changed = g.Replays("＠A");
    g.Touch("go");
    g.Finish(p);
    changed["th08_03.rpy"] = "＠A/th08_03.rpy by the game";
    EXPECT_EQ(g.Replays("＠A"), changed);
    EXPECT_EQ(g.Rescued().count("＠A/th08_02.rpy by the game"), 1u);
    // The old th08_01 is now only in the replay folder.
    g.Game("");
    g.Launch("＠B");
}

void FirstUseWithThePlayersOwnReplays(GameFolder& g) {
    g.Put("＠A", {"th08_01.rpy", "th08_02.rpy"});
    g.Put("replay", {"th08_01.rpy", "th08_02.rpy", "th08_03.rpy"});
    const Files own = g.Replays("replay");
    const Files setA = g.Replays("＠A");
    for (int launch = 1; launch <= 2; ++launch) {
        g.Launch("＠A");
        EXPECT_EQ(g.Replays("＠A"), setA) << "launch " << launch;
        auto rescues = g.Rescues();
        ASSERT_EQ(rescues.size(), 1u) << "launch " << launch;
        EXPECT_EQ(rescues.begin()->second, own) << "launch " << launch;
    }
}

void RenamedReplayRelaunched(GameFolder& g) {
    g.Put("＠A", {"th08_01.rpy", "th08_05.rpy"});
    g.Put("＠B", {"th08_01.rpy", "th08_02.rpy"});
    g.Launch("＠A");
    fs::rename(g.Path("＠A/th08_05.rpy"), g.Path("＠A/th08_udabcd.rpy"));
    g.Launch("＠A");
    EXPECT_EQ(testsupport::FileNames(g.Path("＠A")),
              (std::vector<std::string>{"th08_01.rpy", "th08_udabcd.rpy"}));
    // The copy in the replay folder was held by the set under its new name.
    EXPECT_TRUE(g.Rescues().empty());
}

void RenamedReplayThenAnotherSet(GameFolder& g) {
    g.Put("＠A", {"th08_01.rpy", "th08_05.rpy"});
    g.Put("＠B", {"th08_01.rpy", "th08_02.rpy"});
    g.Launch("＠A");
    fs::rename(g.Path("＠A/th08_05.rpy"), g.Path("＠A/th08_udabcd.rpy"));
    g.Launch("＠B");
    EXPECT_FALSE(fs::exists(g.Path("＠B/th08_05.rpy")));
    EXPECT_TRUE(g.Rescues().empty());
}

void SetIsALinkToAFolderOutside(GameFolder& g) {
    g.Put("＠B", {"th08_01.rpy", "th08_05.rpy"});
    const fs::path outside = g.Outside() / "elsewhere";
    g.PutAt(outside, {"th08_01.rpy", "th08_02.rpy"}, "＠L");
    if (!g.Link(outside, g.Path("＠L"))) GTEST_SKIP() << "no folder link can be made here";
    g.Game("save th08_03.rpy ＠L/th08_03.rpy by the game\n");
    g.Launch("＠L");
    EXPECT_EQ(ReplaysIn(outside).count("th08_03.rpy"), 1u);
    g.Game("");
    g.Launch("＠B");
    // The copies of its replays were held by the folder the link leads to.
    EXPECT_TRUE(g.Rescues().empty());
}

void ReadOnlyReplayInASet(GameFolder& g) {
    g.TwoSets();
    testsupport::MakeReadOnly(g.Path("＠A/th08_02.rpy"));
    g.Launch("＠A");
    EXPECT_FALSE(WinDLL::IsReadOnly(g.Path("replay/th08_02.rpy")));
    g.Launch("＠B");
    EXPECT_FALSE(fs::exists(g.Path("replay/th08_02.rpy")));
    EXPECT_FALSE(fs::exists(g.Path("＠B/th08_02.rpy")));
    EXPECT_TRUE(WinDLL::IsReadOnly(g.Path("＠A/th08_02.rpy")));
}

void CopyFailsDuringTheSwitchIn(GameFolder& g) {
    g.TwoSets();
    g.Launch("＠B");
    // ＠A's th08_05.rpy cannot be read: without the whole set in place the
    // game does not start; once it can be read, it starts with all of it.
    g.Put("＠A", {"th08_05.rpy"});
    const fs::path file = g.Path("＠A/th08_05.rpy");
    const std::string bytes = ReadFile(file);
    {
        testsupport::Unreadable unreadable(file);
        ASSERT_TRUE(unreadable.made());
        GameFolder::Pending p = g.Start("＠A");
        Run run = g.Finish(p);
        EXPECT_NE(run.exitCode.value_or(0), 0);
        EXPECT_FALSE(run.gameRan);
    }
    EXPECT_EQ(ReadFile(file), bytes);
    g.Launch("＠A");
}

void GameRunWithoutKel(GameFolder& g) {
    g.TwoSets();
    g.Launch("＠A");
    const Files setA = g.Replays("＠A");
    g.Game(
        "save th08_03.rpy replay/th08_03.rpy without kel\n"
        "save th08_01.rpy replay/th08_01.rpy without kel\n");
    g.PlayWithoutKel();
    g.Game("");
    g.Launch("＠A");
    EXPECT_EQ(g.Replays("＠A"), setA);
    EXPECT_EQ(g.Rescued(), (std::multiset<std::string>{"replay/th08_01.rpy without kel",
                                                       "replay/th08_03.rpy without kel"}));
}

void TrailingBlankInTheArgument(GameFolder& g) {
    g.TwoSets();
    g.Game("save th08_03.rpy ＠A/th08_03.rpy by the game\n");
    g.Launch("＠A ");
    EXPECT_EQ(g.Replays("＠A").count("th08_03.rpy"), 1u);
}

void NotedSetIsNowAFile(GameFolder& g) {
    g.TwoSets();
    g.Game("save th08_03.rpy ＠A/th08_03.rpy by the game\ntouch started\nwait go\n");
    g.LaunchKilledDuringGame("＠A");
    fs::rename(g.Path("＠A"), g.Path("＠A2"));
    g.Holds("＠A2", "＠A");
    WriteFile(g.Path("＠A"), "not a folder");
    g.Game("");
    g.Launch("＠B");
    g.Launch("＠B");
}

void KelStartedFromAnotherFolder(GameFolder& g) {
    g.TwoSets();
    const fs::path elsewhere = g.Outside() / "elsewhere";
    fs::create_directories(elsewhere);
    g.Game("cwd cwd.txt\n");
    g.Launch("＠A", elsewhere);
    const std::string cwd = ReadFile(g.Path("cwd.txt"));
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(U8(cwd), g.Folder(), ec)) << cwd << " " << ec.message();
}

void CopiesWithTimesRoundedToTwoSeconds(GameFolder& g) {
    g.TwoSets();
    const Files before = g.Replays("＠A");
    g.Game("round2s\nsave th08_03.rpy ＠A/th08_03.rpy by the game\n");
    g.Launch("＠A");
    EXPECT_NE(fs::last_write_time(g.Path("replay/th08_01.rpy")),
              fs::last_write_time(g.Path("＠A/th08_01.rpy")));
    Files after = before;
    after["th08_03.rpy"] = "＠A/th08_03.rpy by the game";
    EXPECT_EQ(g.Replays("＠A"), after);
    g.Game("");
    g.Launch("＠B");
    // Copies with the same bytes are held by the set, whatever their times.
    EXPECT_TRUE(g.Rescues().empty());
}

void CopyThatLostItsTime(GameFolder& g) {
    g.TwoSets();
    // The player copied ＠A's replays into the replay folder by hand, with
    // a tool that does not keep times.
    for (const auto& [name, bytes] : g.Replays("＠A"))
        WriteFile(g.Path("replay") / U8(name), bytes);
    g.Launch("＠B");
    EXPECT_TRUE(g.Rescues().empty());
}

void RestoredBackupOfTheReplayFolder(GameFolder& g) {
    g.TwoSets();
    g.Game("touch started\nwait go\n");
    auto p = g.Start("＠A");
    g.WaitFor("started");
    // A replay of the player's dropped into the replay folder during the
    // game stays out of the set; then the player backs the folder up, with
    // the note.
    g.Put("replay", {"th08_06.rpy"});
    const fs::path backup = g.Outside() / "backup";
    CopyFolder(g.Path("replay"), backup);
    g.Touch("go");
    g.Finish(p);
    // Put back while no launch runs: the old note names ＠A.
    fs::remove_all(g.Path("replay"));
    CopyFolder(backup, g.Path("replay"));
    g.Game("");
    g.Launch("＠B");
    EXPECT_EQ(g.Rescued().count(ReadFile(backup / "th08_06.rpy")), 1u);
}

void NotedSetRenamed(GameFolder& g) {
    g.TwoSets();
    g.Game("save th08_03.rpy ＠A/th08_03.rpy by the game\ntouch started\nwait go\n");
    g.LaunchKilledDuringGame("＠A");
    fs::rename(g.Path("＠A"), g.Path("＠C"));
    g.Holds("＠C", "＠A");
    g.Game("");
    g.Launch("＠B");
    g.Launch("＠C");
}

void NotedSetSwappedWithAnother(GameFolder& g) {
    g.TwoSets();
    g.Game("save th08_03.rpy ＠A/th08_03.rpy by the game\ntouch started\nwait go\n");
    g.LaunchKilledDuringGame("＠A");
    fs::rename(g.Path("＠A"), g.Path("＠swap"));
    fs::rename(g.Path("＠B"), g.Path("＠A"));
    fs::rename(g.Path("＠swap"), g.Path("＠B"));
    g.Holds("＠A", "＠B");
    g.Holds("＠B", "＠A");
    g.Game("");
    g.Launch("＠A");
    g.Launch("＠B");
}

// The player's own replay in the replay folder, and an unrelated replay of
// another set with its size and a time `secondsOlder` before it: a replay pack
// unpacked from a zip archive carries 2-second times, and replays of one spell
// card share a size.
void PlayersReplayBesideAnotherOfItsSize(GameFolder& g, int secondsOlder) {
    g.TwoSets();
    g.Put("replay", {"th08_07.rpy"});
    const fs::path mine = g.Path("replay/th08_07.rpy");
    const std::string bytes = ReadFile(mine);
    std::string unrelated = "＠B/th08_03.rpy unrelated";
    unrelated.resize(bytes.size(), '.');
    const fs::path other = g.Path("＠B/th08_03.rpy");
    WriteFile(other, unrelated);
    fs::last_write_time(other, fs::last_write_time(mine) - std::chrono::seconds(secondsOlder));
    ASSERT_EQ(fs::file_size(other), fs::file_size(mine));
    g.Launch("＠A");
    EXPECT_EQ(g.Rescued().count(bytes), 1u);
}

void PlayersReplayBesideAnotherOfItsSizeAndTime(GameFolder& g) {
    PlayersReplayBesideAnotherOfItsSize(g, 0);
}

void PlayersReplayASecondNewerThanAnotherOfItsSize(GameFolder& g) {
    PlayersReplayBesideAnotherOfItsSize(g, 1);
}

void ReplayFolderHoldsHardLinksToABackup(GameFolder& g) {
    g.TwoSets();
    // ＠A2 is a backup of ＠A made with hard links (cp -al), and so is the
    // replay folder: its files have ＠A's sizes and times.
    fs::create_directories(g.Path("＠A2"));
    fs::create_directories(g.Path("replay"));
    std::error_code ec;
    for (const auto& [name, bytes] : g.Replays("＠A")) {
        fs::create_hard_link(g.Path("＠A") / U8(name), g.Path("＠A2") / U8(name), ec);
        fs::create_hard_link(g.Path("＠A") / U8(name), g.Path("replay") / U8(name), ec);
    }
    if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
    g.Holds("＠A2", "＠A");
    const Files backup = g.Replays("＠A2");
    // The game saves over the slot in place.
    g.Game("save th08_01.rpy ＠A/th08_01.rpy saved over\n");
    g.Launch("＠A");
    EXPECT_EQ(g.Replays("＠A2"), backup);
    EXPECT_EQ(g.Replays("＠A").at("th08_01.rpy"), "＠A/th08_01.rpy saved over");
    EXPECT_TRUE(g.Rescues().empty());
}

void ReplayFolderHoldsASymbolicLinkToABackup(GameFolder& g) {
    g.TwoSets();
    // ＠A2 is a copy of ＠A with its times, and the replay folder's th08_01
    // a symbolic link to the copy's.
    CopyFolder(g.Path("＠A"), g.Path("＠A2"));
    g.Holds("＠A2", "＠A");
    const Files backup = g.Replays("＠A2");
    fs::create_directories(g.Path("replay"));
    if (!g.Link(g.Path("＠A2/th08_01.rpy"), g.Path("replay/th08_01.rpy")))
        GTEST_SKIP() << "no link can be made here";
    g.MaySaveOver(g.Replays("＠A").at("th08_01.rpy"));
    g.Game("save th08_01.rpy ＠A/th08_01.rpy saved over\n");
    g.Launch("＠A");
    EXPECT_EQ(g.Replays("＠A2"), backup);
    EXPECT_EQ(g.Replays("＠A").at("th08_01.rpy"), "＠A/th08_01.rpy saved over");
    EXPECT_TRUE(g.Rescues().empty());
}

void FolderInTheReplayFolderTakesAReplaysName(GameFolder& g) {
    g.TwoSets();
    fs::create_directories(g.Path("replay/th08_02.rpy"));
    GameFolder::Pending p = g.Start("＠A");
    Run run = g.Finish(p);
    EXPECT_NE(run.exitCode.value_or(0), 0);
    EXPECT_FALSE(run.gameRan);
    fs::remove(g.Path("replay/th08_02.rpy"));
    g.Launch("＠A");
}

void OwnReplayThatCannotBeRead(GameFolder& g) {
    g.TwoSets();
    g.Put("replay", {"th08_07.rpy", "th08_08.rpy"});
    {
        testsupport::Unreadable unreadable(g.Path("replay/th08_08.rpy"));
        ASSERT_TRUE(unreadable.made());
        GameFolder::Pending p = g.Start("＠A");
        Run run = g.Finish(p);
        EXPECT_NE(run.exitCode.value_or(0), 0);
        EXPECT_FALSE(run.gameRan);
    }
    // The one that could be read is saved already.
    EXPECT_EQ(g.Rescued().size(), 1u);
    g.Launch("＠A");
    EXPECT_EQ(g.Rescued().size(), 2u);
}

void ReplayNamesEndingInAPeriod(GameFolder& g) {
    g.TwoSets();
    // A host name Windows would open as its twin without the period.
    g.Put("replay", {"th08_07.rpy"});
    const fs::path odd = WinDLL::ExactPath(g.Path("replay/th08_07.rpy."));
    if (!WriteFile(odd, "replay/th08_07.rpy. the odd one") ||
        testsupport::FileNames(g.Path("replay")).size() != 2)
        GTEST_SKIP() << "the file system keeps no such names";
    g.Launch("＠A");
    EXPECT_EQ(g.Rescued().count("replay/th08_07.rpy. the odd one"), 1u);
}

#ifndef _WIN32
void SetReplayWithAShiftJisName(GameFolder& g) {
    // A Japanese replay pack unzipped on Linux: "th08_慧音.rpy" in Shift-JIS.
    g.TwoSets();
    g.Put("＠A", {"th08_\x8C\x64\x89\xB9.rpy"});
    g.MaySaveOver(g.Replays("＠A").at("th08_01.rpy"));
    g.Game("save th08_01.rpy ＠A/th08_01.rpy saved over\n");
    g.Launch("＠A");
    EXPECT_EQ(g.Replays("＠A").at("th08_01.rpy"), "＠A/th08_01.rpy saved over");
    EXPECT_TRUE(g.Rescues().empty());
}
#endif

struct Situation {
    const char* label;
    void (*play)(GameFolder&);
};

void PrintTo(const Situation& s, std::ostream* os) { *os << s.label; }

class PlayerSituation : public ::testing::TestWithParam<Situation> {};

TEST_P(PlayerSituation, EveryReplayStaysInItsOwnSetOrARescueSet) {
    GameFolder game;
    GetParam().play(game);
    if (IsSkipped() || HasFatalFailure()) return;
    game.CheckEveryReplay();
}

INSTANTIATE_TEST_SUITE_P(
    Situations, PlayerSituation,
    ::testing::Values(
        Situation{"TwoLaunchesAtOnce", TwoLaunchesAtOnce},
        Situation{"ReplayFolderIsALinkToASet", ReplayFolderIsALinkToASet},
        Situation{"HandPutReplayAfterACrashSurvives", HandPutReplayAfterACrashSurvives},
        Situation{"GameMakesTheReplayFolderAgain", GameMakesTheReplayFolderAgain},
        Situation{"PlayerChangesTheSetWhileTheGameRuns", PlayerChangesTheSetWhileTheGameRuns},
        Situation{"FirstUseWithThePlayersOwnReplays", FirstUseWithThePlayersOwnReplays},
        Situation{"RenamedReplayRelaunched", RenamedReplayRelaunched},
        Situation{"RenamedReplayThenAnotherSet", RenamedReplayThenAnotherSet},
        Situation{"SetIsALinkToAFolderOutside", SetIsALinkToAFolderOutside},
        Situation{"ReadOnlyReplayInASet", ReadOnlyReplayInASet},
        Situation{"CopyFailsDuringTheSwitchIn", CopyFailsDuringTheSwitchIn},
        Situation{"GameRunWithoutKel", GameRunWithoutKel},
        Situation{"TrailingBlankInTheArgument", TrailingBlankInTheArgument},
        Situation{"NotedSetIsNowAFile", NotedSetIsNowAFile},
        Situation{"KelStartedFromAnotherFolder", KelStartedFromAnotherFolder},
        Situation{"CopiesWithTimesRoundedToTwoSeconds", CopiesWithTimesRoundedToTwoSeconds},
        Situation{"CopyThatLostItsTime", CopyThatLostItsTime},
        Situation{"RestoredBackupOfTheReplayFolder", RestoredBackupOfTheReplayFolder},
        Situation{"NotedSetRenamed", NotedSetRenamed},
        Situation{"NotedSetSwappedWithAnother", NotedSetSwappedWithAnother},
        Situation{"PlayersReplayBesideAnotherOfItsSizeAndTime",
                  PlayersReplayBesideAnotherOfItsSizeAndTime},
        Situation{"PlayersReplayASecondNewerThanAnotherOfItsSize",
                  PlayersReplayASecondNewerThanAnotherOfItsSize},
        Situation{"ReplayFolderHoldsHardLinksToABackup", ReplayFolderHoldsHardLinksToABackup},
        Situation{"ReplayFolderHoldsASymbolicLinkToABackup",
                  ReplayFolderHoldsASymbolicLinkToABackup},
        Situation{"FolderInTheReplayFolderTakesAReplaysName",
                  FolderInTheReplayFolderTakesAReplaysName},
        Situation{"OwnReplayThatCannotBeRead", OwnReplayThatCannotBeRead},
        Situation{"ReplayNamesEndingInAPeriod", ReplayNamesEndingInAPeriod}
#ifndef _WIN32
        ,
        Situation{"SetReplayWithAShiftJisName", SetReplayWithAShiftJisName}
#endif
        ),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
