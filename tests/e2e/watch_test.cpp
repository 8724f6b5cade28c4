// Watching a replay file given by its path on the command line (as Explorer
// gives a file dropped onto kel.exe): the game sees that replay alone under
// a name it lists; afterwards the replay folder and every set are as before,
// and what the game saved meanwhile is kept aside and told. Every launch is
// checked for the one rule (player_situations.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "OneOffSet.h"
#include "OwnFiles.h"
#include "Texts.h"
#include "WinDLL.h"
#include "player_situations.h"
#include "test_support.h"

namespace situations {
namespace {

using testsupport::U8;
using testsupport::WriteFile;

// A replay downloaded outside the game folder: the game's tag, then bytes
// of its own.
fs::path Download(const GameFolder& g, const std::string& name) {
    const fs::path file = g.Outside() / "downloads" / U8(name);
    fs::create_directories(file.parent_path());
    WriteFile(file, "T8RP downloads/" + name);
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(48));
    return file;
}

std::string Bytes(const std::string& name) { return "T8RP downloads/" + name; }

std::vector<std::string> OneOffSets(const GameFolder& g) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(g.Folder())) {
        const std::string name = WinDLL::PathUtf8(e.path().filename());
        if (name.starts_with(kOneOffSetPrefix)) found.push_back(name);
    }
    return found;
}

// Two sets, and ＠A in the replay folder from a launch before.
void SetAInTheReplayFolder(GameFolder& g) {
    g.TwoSets();
    g.Launch("＠A");
}

struct NameCase {
    const char* label;
    const char* file;
    const char* seenAs;
    bool quoted;  // as Explorer passes a dropped file's path
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class WatchedName : public ::testing::TestWithParam<NameCase> {};

TEST_P(WatchedName, GameSeesOnlyThatReplayAndEverythingIsAsBefore) {
    GameFolder g;
    SetAInTheReplayFolder(g);
    const Files setA = g.Replays("＠A"), setB = g.Replays("＠B");
    const fs::path file = Download(g, GetParam().file);
    const std::string path = WinDLL::PathUtf8(file);
    g.ExpectSeen({{GetParam().seenAs, Bytes(GetParam().file)}});
    g.Launch(GetParam().quoted ? "\"" + path + "\"" : path);
    EXPECT_EQ(g.Replays("replay"), setA);
    EXPECT_EQ(g.Replays("＠A"), setA);
    EXPECT_EQ(g.Replays("＠B"), setB);
    EXPECT_TRUE(g.Rescues().empty());
    EXPECT_TRUE(OneOffSets(g).empty());
    EXPECT_EQ(testsupport::ReadFile(file), Bytes(GetParam().file)) << "the download is kept";
    // The next launch of the set finds it as before.
    g.Launch("＠A");
    EXPECT_TRUE(g.Rescues().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, WatchedName,
    ::testing::Values(NameCase{"SiteNameTakesTheFirstSlot", "th8_ud1234.rpy", "th08_01.rpy", false},
                      NameCase{"QuotedPath", "th8_ud1234.rpy", "th08_01.rpy", true},
                      NameCase{"SlotNameKept", "th08_07.rpy", "th08_07.rpy", false},
                      NameCase{"UserDataNameKept", "th08_udKeine.rpy", "th08_udKeine.rpy", false},
                      NameCase{"CopyNumberTakesTheFirstSlot", "th08_03 (1).rpy", "th08_01.rpy",
                               false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Watch, WhatTheGameSavedIsKeptAsideAndTold) {
    GameFolder g;
    SetAInTheReplayFolder(g);
    const Files setA = g.Replays("＠A");
    const fs::path file = Download(g, "th8_ud1234.rpy");
    g.ExpectSeen({{"th08_01.rpy", Bytes("th8_ud1234.rpy")}});
    // A new slot, and the watched replay's own slot saved over.
    g.Game(
        "save th08_02.rpy replay/th08_02.rpy saved while watching\n"
        "save th08_01.rpy replay/th08_01.rpy saved over the watched one\n");
    GameFolder::Pending p = g.Start(WinDLL::PathUtf8(file));
    const situations::Run run = g.Finish(p);
    EXPECT_EQ(run.exitCode, 0) << run.said;
    EXPECT_EQ(g.Replays("replay"), setA);
    EXPECT_EQ(g.Replays("＠A"), setA);
    EXPECT_EQ(g.Rescued(),
              (std::multiset<std::string>{"replay/th08_01.rpy saved over the watched one",
                                          "replay/th08_02.rpy saved while watching"}));
    EXPECT_TRUE(OneOffSets(g).empty());
    EXPECT_NE(run.said.find(MessageText(MessageId::RescuedWhileWatching, {"2", "th8_ud1234.rpy"})),
              std::string::npos)
        << run.said;
}

TEST(Watch, WithNoSetInTheReplayFolderItIsLeftEmpty) {
    GameFolder g;
    g.TwoSets();
    // The player's own replay: no set holds it, so the watch keeps it aside
    // as any launch would.
    g.Put("replay", {"th08_04.rpy"});
    const fs::path file = Download(g, "th8_ud1234.rpy");
    g.ExpectSeen({{"th08_01.rpy", Bytes("th8_ud1234.rpy")}});
    g.Launch(WinDLL::PathUtf8(file));
    EXPECT_TRUE(g.Replays("replay").empty());
    EXPECT_EQ(g.Rescued().size(), 1u);
    EXPECT_TRUE(OneOffSets(g).empty());
}

TEST(Watch, RefusedWhileALaunchRuns) {
    GameFolder g;
    g.TwoSets();
    g.Game("touch started\nwait go\n");
    GameFolder::Pending first = g.Start("＠A");
    g.WaitFor("started");
    const situations::Run refused =
        g.LaunchRefused(WinDLL::PathUtf8(Download(g, "th8_ud1234.rpy")));
    EXPECT_NE(refused.said.find(MessageTextOf(MessageId::AnotherLaunchRunning)), std::string::npos)
        << refused.said;
    g.Touch("go");
    EXPECT_EQ(g.Finish(first).exitCode, 0);
}

TEST(Watch, KilledDuringTheGameTheNextLaunchLosesNothing) {
    GameFolder g;
    SetAInTheReplayFolder(g);
    const Files setA = g.Replays("＠A"), setB = g.Replays("＠B");
    const fs::path file = Download(g, "th8_ud1234.rpy");
    g.ExpectSeen({{"th08_01.rpy", Bytes("th8_ud1234.rpy")}});
    g.Game(
        "save th08_03.rpy replay/th08_03.rpy saved before the kill\n"
        "touch started\nwait go\n");
    g.LaunchKilledDuringGame(WinDLL::PathUtf8(file));
    // Cut off: the one-off set is still there, plainly the program's own.
    const auto left = OneOffSets(g);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(IsOneOffSetName(left.front()));
    g.Game("");
    g.Launch("＠B");
    EXPECT_TRUE(OneOffSets(g).empty());
    EXPECT_EQ(g.Replays("＠A"), setA);
    EXPECT_EQ(g.Replays("＠B"), setB);
    // The download is outside: its copy is kept aside with the game's save.
    EXPECT_EQ(g.Rescued(),
              (std::multiset<std::string>{Bytes("th8_ud1234.rpy"),
                                          "replay/th08_03.rpy saved before the kill"}));
}

#ifndef _WIN32
// SIGKILL at moments spread over the whole watch: the switch-in of the
// one-off set, the game, the switch-out, the set going back in, the
// emptying. The next launch (once the game of the killed kel has ended)
// loses nothing and leaves no one-off set.
TEST(Watch, KilledAtAnyMomentTheNextLaunchLosesNothing) {
    int cutOff = 0;
    for (int delayMs = 0; delayMs <= 40; delayMs += 2) {
        SCOPED_TRACE("killed after " + std::to_string(delayMs) + " ms");
        GameFolder g;
        SetAInTheReplayFolder(g);
        const Files setA = g.Replays("＠A"), setB = g.Replays("＠B");
        const fs::path file = Download(g, "th8_ud1234.rpy");
        g.Game("save th08_03.rpy replay/th08_03.rpy saved while watching\nsleep 10\n");
        GameFolder::Pending watch = g.Start(WinDLL::PathUtf8(file));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        watch.kel->Kill();
        if (!OneOffSets(g).empty()) ++cutOff;
        g.Game("");
        // Refused while the killed kel's game still runs.
        bool ran = false;
        for (int attempt = 0; attempt < 100 && !ran; ++attempt) {
            GameFolder::Pending next = g.Start("＠B");
            const situations::Run run = g.Finish(next);
            ran = run.exitCode == 0 && run.gameRan;
            if (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(ran) << "no launch ran after the kill";
        EXPECT_TRUE(OneOffSets(g).empty());
        EXPECT_EQ(g.Replays("＠A"), setA);
        EXPECT_EQ(g.Replays("＠B"), setB);
        EXPECT_EQ(g.Replays("replay"), setB);
        g.CheckEveryReplay();
    }
    // Some kills must have cut a watch off, or the sweep proved nothing.
    EXPECT_GT(cutOff, 0);
}
#endif

struct RefusedCase {
    const char* label;
    const char* file;   // under downloads/
    const char* bytes;  // nullptr: no file; "/": a folder
    MessageId told;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

class WatchRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(WatchRefused, NothingStartsAndThePlayerIsTold) {
    GameFolder g;
    SetAInTheReplayFolder(g);
    const fs::path file = g.Outside() / "downloads" / U8(GetParam().file);
    fs::create_directories(file.parent_path());
    if (GetParam().bytes && std::string(GetParam().bytes) == "/")
        fs::create_directories(file);
    else if (GetParam().bytes)
        WriteFile(file, GetParam().bytes);
    const std::string path = WinDLL::PathUtf8(file);
    const situations::Run run = g.LaunchRefused(path);
    EXPECT_NE(run.said.find(MessageText(GetParam().told, {path})), std::string::npos) << run.said;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, WatchRefused,
    ::testing::Values(
        RefusedCase{"NoSuchFile", "th8_ud1234.rpy", nullptr, MessageId::ReplayNotFound},
        RefusedCase{"AFolder", "th8_ud1234.rpy", "/", MessageId::NotAReplay},
        RefusedCase{"AZipPack", "pack.zip", "PK\x03\x04", MessageId::NotAReplay},
        RefusedCase{"AnotherGamesReplay", "th7_ud1234.rpy", "T7RP replay", MessageId::NotAReplay},
        RefusedCase{"AnErrorPageSavedAsAReplay", "th8_ud1234.rpy", "<html>404</html>",
                    MessageId::NotAReplay},
        RefusedCase{"AnEmptyFile", "th8_ud1234.rpy", "", MessageId::NotAReplay}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace situations
