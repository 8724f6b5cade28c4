// The game folder of the player situations: kel launched with the stand-in
// game, what each launch's game saw, and every replay known so far checked
// after each launch.
#include "player_situations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "OwnFiles.h"
#include "WinDLL.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>

#include "ScopedWin.h"
#endif

using namespace std::chrono_literals;
using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

namespace situations {

namespace {

// Long enough for a slow start under Wine; a kel that hangs fails the test
// instead of the whole run.
constexpr auto kKelTimeout = 60s;

std::string NameOf(const fs::path& path) { return WinDLL::PathUtf8(path.filename()); }

// A replay's bytes begin with the set it belongs to ("＠A/th08_01.rpy #3");
// "replay/" marks one the player made outside every set.
std::string Origin(const std::string& bytes) { return bytes.substr(0, bytes.find('/')); }

// What the stand-in's "dump" wrote.
Files ParseDump(const std::string& text) {
    Files files;
    std::istringstream in(text);
    // Each record is a line with the name, a line with the size in bytes, that many raw bytes and
    // one separator byte. Reading by size keeps newlines inside a replay from ending it early.
    for (std::string name, size; std::getline(in, name) && std::getline(in, size);) {
        std::string bytes(std::stoul(size), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Left unread, the separator would be taken as the start of the next record's name.
        in.ignore(1);
        files[name] = bytes;
    }
    return files;
}

bool WaitForFile(const fs::path& file, std::chrono::milliseconds timeout) {
    for (auto deadline = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms))
        if (fs::exists(file)) return true;
    // A last look after the deadline catches a file that appeared during the final sleep.
    return fs::exists(file);
}

// Waits until the process `pid` has ended (on POSIX: is gone or a zombie,
// which holds no files any more).
bool WaitForProcessEnd(unsigned long pid, std::chrono::milliseconds timeout) {
#ifdef _WIN32
    const ScopedHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    // A process that can no longer be opened counts as ended.
    if (!process) return true;
    return WaitForSingleObject(process.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
#else
    for (auto deadline = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        // The command name stands in parentheses and may itself hold blanks or ")", so the last
        // ")" ends it. The state letter comes two characters later: in "812 (th08.exe) Z 1" that
        // is "Z".
        const auto close = stat.rfind(')');
        if (stat.empty() || close == std::string::npos || stat.substr(close + 2, 1) == "Z")
            return true;
    }
    return false;
#endif
}

using testsupport::MakeFolderLink;
using testsupport::RemoveLink;

// What kel told in its message boxes, for a failure's explanation.
std::string Said(const testsupport::ChildProcess& kel) {
    std::string said;
    for (const auto& text : kel.MessageTexts()) said += "\nkel said: " + text;
    return said;
}

}  // namespace

Files ReplaysIn(const fs::path& folder) {
    Files files;
    std::error_code ec;
    // With the error code, a folder that does not exist gives an empty map instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = NameOf(e.path());
        // Subfolders and FIFOs are passed over before the open below, which would wait for ever on
        // a FIFO. A link to a regular file counts as a replay, since is_regular_file follows
        // links.
        if (name.starts_with(kOwnPrefix) || !e.is_regular_file(ec)) continue;
        // As named: on Windows "x." would open "x".
        std::ifstream in(WinDLL::ExactPath(e.path()), std::ios::binary);
        if (in) files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

void CopyFolder(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from)) {
        fs::copy_file(e.path(), to / e.path().filename());
        // copy_file does not promise to keep the last-write time, so it is set by hand.
        fs::last_write_time(to / e.path().filename(), fs::last_write_time(e.path()));
    }
}

GameFolder::GameFolder() {
    folder_.InstallGame(STANDIN_EXE, game_ / "th08.exe", "");
    folder_.WriteSettings("tag", "th08.exe", 0);
    // Writes the script every launch needs, so that a test may launch without calling Game first.
    Game("");
    // Times of their own for every replay made: whole, odd seconds (a
    // FAT disk keeps even ones), days ago.
    const auto now = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
    nextTime_ = now - std::chrono::hours(24 * 10);
    if (std::chrono::floor<std::chrono::seconds>(nextTime_).time_since_epoch().count() % 2 == 0)
        nextTime_ += 1s;
}

GameFolder::~GameFolder() {
    for (const auto& link : links_) RemoveLink(link);
}

bool GameFolder::Link(const fs::path& target, const fs::path& link) {
    links_.push_back(link);
    return MakeFolderLink(target, link);
}

void GameFolder::PutAt(const fs::path& folder, const std::vector<std::string>& names,
                       const std::string& origin) {
    fs::create_directories(folder);
    for (const auto& name : names) {
        const fs::path file = folder / U8(name);
        // The running number makes the bytes unique even when one name is written twice. After
        // TwoSets the two th08_01.rpy end in "#1" and "#3", so a replay can be told by its bytes
        // alone.
        WriteFile(file, origin + "/" + name + " #" + std::to_string(++made_));
        fs::last_write_time(file, nextTime_);
        // Steps of two seconds keep the time odd, as the constructor made it.
        nextTime_ += 2s;
    }
}

void GameFolder::TwoSets() {
    Put("＠A", {"th08_01.rpy", "th08_02.rpy"});
    Put("＠B", {"th08_01.rpy", "th08_05.rpy"});
}

// A rescue set without replays still gets an entry, so an empty result means that there is no
// rescue set at all.
std::map<std::string, Files> GameFolder::Rescues() const {
    std::map<std::string, Files> rescues;
    for (const auto& e : fs::directory_iterator(game_))
        if (NameOf(e.path()).starts_with(kRescueSetPrefix))
            rescues[NameOf(e.path())] = ReplaysIn(e.path());
    return rescues;
}

// A multiset, so that a replay rescued twice counts as 2 and fails a test that expects exactly
// one.
std::multiset<std::string> GameFolder::Rescued() const {
    std::multiset<std::string> all;
    for (const auto& [name, files] : Rescues())
        for (const auto& [file, bytes] : files) all.insert(bytes);
    return all;
}

void GameFolder::Game(const std::string& script) {
    // The dump stands ahead of the script's own commands, so it shows the replay folder before the
    // game saves anything.
    WriteFile(game_ / "th08.script", "count runs.txt\npid game.pid\ndump seen.dump\n" + script);
    saves_.clear();
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string command, name, text;
        words >> command >> name;
        // Takes the rest of the line with its blanks: "save th08_03.rpy ＠A/th08_03.rpy by the
        // game" notes "＠A/th08_03.rpy by the game", the bytes the replay will have. Finish makes
        // them known once the game has run.
        std::getline(words >> std::ws, text);
        if (command == "save" || command == "saveold") saves_.push_back(text);
    }
}

void GameFolder::Touch(const std::string& file) const { WriteFile(game_ / U8(file), ""); }

void GameFolder::WaitFor(const std::string& file) const {
    ASSERT_TRUE(WaitForFile(game_ / U8(file), kKelTimeout)) << file;
}

GameFolder::Pending GameFolder::Start(const std::string& argument, const fs::path& workingFolder) {
    const fs::path own = fs::current_path();
    // The working folder belongs to the whole test process and the child inherits it, so it is
    // changed just for the start and put back at once.
    if (!workingFolder.empty()) fs::current_path(workingFolder);
    Pending p =
        StartWith(argument, {Outside() / ("kel-" + std::to_string(++started_) + ".out"), {}, true});
    if (!workingFolder.empty()) fs::current_path(own);
    return p;
}

GameFolder::Pending GameFolder::StartWith(const std::string& argument,
                                          const testsupport::ChildProcess::Options& options) {
    // A game a killed kel left running may be saving just now: the stand-in
    // truncates, then writes the whole replay at once, so a file it is
    // writing is empty for a moment. That is no replay of the player's.
    for (const auto& e : AllReplays())
        if (!e.bytes.empty()) known_.insert(e.bytes);
    Pending p;
    // The run count and the set's replays must be read before kel starts, or a quick game could
    // already have changed both.
    p.runsBefore = Runs();
    p.set = Replays(SetNameAsOpened(argument));
    p.output = options.outputFile;
    p.kel = std::make_unique<testsupport::ChildProcess>(kel_, argument, options);
    EXPECT_TRUE(p.kel->started());
    ++pending_;
    return p;
}

#ifndef _WIN32
GameFolder::Pending GameFolder::StartAsJob(const std::string& argument) {
    // With no launch pending this is kel-0.out, a name Start does not use because it counts from
    // 1.
    testsupport::ChildProcess::Options options{
        Outside() / ("kel-" + std::to_string(pending_) + ".out"), {}, true};
    options.asJob = true;
    return StartWith(argument, options);
}

void GameFolder::LaunchThrough(const std::string& script) {
    const fs::path file = game_ / "launch.sh";
    WriteFile(file, "#!/bin/sh\n" + script);
    fs::permissions(file, fs::perms::owner_all);
    folder_.WriteSettings("tag", "launch.sh", 0);
}

bool GameFolder::UseWindowsGame() {
    const char* standIn = std::getenv("KEL_WINE_STANDIN");
    if (!standIn || !*standIn || std::system("wine --version >/dev/null 2>&1") != 0) return false;
    // Kept for InstallWindowsProgram, which copies the same program under other names.
    windowsStandIn_ = standIn;
    folder_.InstallProgram(windowsStandIn_, game_ / "th08.exe");
    return true;
}

void GameFolder::InstallWindowsProgram(const std::string& name, const std::string& script) {
    folder_.InstallGame(windowsStandIn_, game_ / U8(name), script);
}
#endif

Run GameFolder::Finish(Pending& p, bool killDuringGame) {
    Run run;
    if (killDuringGame) {
        // Once "started" exists the game waits for "go", so kel surely dies while its game runs.
        // Only then is the game let go, and its end is awaited so that its saves are complete
        // before the checks.
        WaitFor("started");
        p.kel->Kill();
        Touch("go");
        // The leading "0" keeps stoul from throwing when the file is empty; the number is still
        // read as decimal.
        EXPECT_TRUE(WaitForProcessEnd(std::stoul("0" + ReadFile(game_ / "game.pid")), kKelTimeout));
    } else {
        run.exitCode = p.kel->Wait(kKelTimeout);
        EXPECT_TRUE(run.exitCode) << "kel did not end";
    }
    for (const auto& text : p.kel->MessageTexts()) run.said += text + "\n";
    run.said += ReadFile(p.output);
    // A launch refused beside a running game starts with that game already counted: 1 before and 1
    // after, so gameRan stays false.
    run.gameRan = Runs() > p.runsBefore;
    if (run.gameRan) {
        // The script's saves must last only if its game ran; known earlier, they would be reported
        // as lost after a refused launch.
        known_.insert(saves_.begin(), saves_.end());
        EXPECT_EQ(ParseDump(ReadFile(game_ / "seen.dump")), expectSeen_.value_or(p.set))
            << "what the game saw";
    }
    // An expectation holds for one launch, even if its game did not run.
    expectSeen_.reset();
    // While another launch is pending its game still needs these files. After the last one they
    // must go, or the next WaitFor("started") would return at once and the next "wait go" would
    // not wait.
    if (--pending_ == 0)
        for (const char* control : {"started", "go", "seen.dump", "game.pid"})
            fs::remove(game_ / control);
    CheckEveryReplay();
    return run;
}

void GameFolder::Launch(const std::string& argument, const fs::path& workingFolder,
                        const std::function<void()>& kelEnded) {
    Pending p = Start(argument, workingFolder);
    if (kelEnded) {
        // Finish waits again and still needs the exit code, so Wait must be able to give it more
        // than once.
        p.kel->Wait(kKelTimeout);
        kelEnded();
    }
    Run run = Finish(p);
    EXPECT_EQ(run.exitCode, 0) << argument << Said(*p.kel);
    EXPECT_TRUE(run.gameRan) << argument;
}

Run GameFolder::LaunchRefused(const std::string& argument) {
    const auto before = testsupport::TreeContents(game_);
    Pending p = Start(argument);
    Run run = Finish(p);
    // A kel that did not end has no exit code and fails here too.
    EXPECT_TRUE(run.exitCode && *run.exitCode != 0) << argument;
    EXPECT_FALSE(run.gameRan) << argument;
    EXPECT_EQ(testsupport::TreeContents(game_), before) << argument;
    return run;
}

void GameFolder::LaunchKilledDuringGame(const std::string& argument) {
    Pending p = Start(argument);
    Finish(p, true);
}

void GameFolder::PlayWithoutKel() {
    // Noted before the game starts, since it may save over some of them in the replay folder.
    for (const auto& e : AllReplays()) known_.insert(e.bytes);
    testsupport::ChildProcess game(game_ / "th08.exe", "");
    ASSERT_TRUE(game.started());
    EXPECT_EQ(game.Wait(kKelTimeout), 0);
    known_.insert(saves_.begin(), saves_.end());
}

void GameFolder::CheckEveryReplay() const {
    const auto found = AllReplays();
    testsupport::KnownReplays known;
    auto know = [&](const std::string& bytes) {
        testsupport::KnownReplay& replay = known[bytes];
        replay.from = Origin(bytes);
        // Its own set, or the folder that holds its set's replays now.
        if (!origins_.count(replay.from)) replay.mayBeIn.insert(replay.from);
        // After Holds("＠C", "＠A"), a replay of ＠A may be in ＠A or ＠C. After a swap, where ＠A holds
        // ＠B's replays and ＠B holds ＠A's, it may be in ＠B only.
        for (const auto& [folder, origin] : origins_)
            if (origin == replay.from) replay.mayBeIn.insert(folder);
        replay.removedByPlayer = savedOver_.count(bytes) > 0;
    };
    for (const auto& bytes : known_) know(bytes);
    // Replays found now but not noted yet are added too, so that their place is checked as well.
    for (const auto& replay : found) know(replay.bytes);
    for (const auto& broken : testsupport::CheckReplayRule(known, found)) {
        if (broken.kind == testsupport::RuleBreak::Kind::Lost)
            ADD_FAILURE() << "lost: " << broken.bytes;
        else
            ADD_FAILURE() << broken.path << " holds another set's replay: " << broken.bytes;
    }
}

std::vector<testsupport::FoundReplay> GameFolder::AllReplays() const {
    return testsupport::FindReplays(game_);
}

int GameFolder::Runs() const {
    const std::string runs = ReadFile(game_ / "runs.txt");
    // Every game run adds a line to runs.txt. Finish does not remove that file, so the count only
    // grows within one game folder.
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
}

}  // namespace situations
