// What players do around real launches of the real kel: two launches at
// once, links, crashes, hand changes to sets and to the replay folder while
// the game runs or between launches. Every case is checked at every launch
// for what no situation may break: a game that ran saw exactly the chosen
// set's replays; every replay that existed before, and every one the game
// saved, is still somewhere with its bytes; no set but a rescue set
// ("＠退避 …") holds a replay that belongs to another set.
#include "player_situations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Texts.h"
#include "WinDLL.h"
#include "test_support.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#endif

using namespace std::chrono_literals;
using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

namespace situations {

namespace {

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

void SetNameWithATypo(GameFolder& g) {
    g.TwoSets();
    g.Launch("＠A");
    // The game plays with what the replay folder holds, and the player is
    // told so before it starts.
    g.ExpectSeen(g.Replays("replay"));
    g.Game("save th08_03.rpy replay/th08_03.rpy saved under a typo\n");
    GameFolder::Pending p = g.Start("＠Aa");
    Run run = g.Finish(p);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.gameRan);
    EXPECT_NE(run.said.find(MessageText(MessageId::NoSuchSet, {"＠Aa"})), std::string::npos)
        << run.said;
    // What it saved is kept aside by the next launch.
    g.Game("");
    g.Launch("＠B");
    EXPECT_EQ(g.Rescued().count("replay/th08_03.rpy saved under a typo"), 1u);
}

void TrailingSeparatorInTheArgument(GameFolder& g) {
    g.TwoSets();
    g.Game("save th08_03.rpy ＠A/th08_03.rpy by the game\n");
    g.Launch("＠A/");
    EXPECT_EQ(g.Replays("＠A").count("th08_03.rpy"), 1u);
    g.Game("save th08_04.rpy ＠B/th08_04.rpy by the game\n");
    g.Launch("＠B\\");
    EXPECT_EQ(g.Replays("＠B").count("th08_04.rpy"), 1u);
    EXPECT_TRUE(g.Rescues().empty());
}

void NameThatIsNoSetIsRefusedAndTold(GameFolder& g) {
    g.TwoSets();
    g.Launch("＠A");
    for (const char* name : {"replay", "..", "＠A//"}) {
        const Run run = g.LaunchRefused(name);
        EXPECT_NE(run.said.find(MessageText(MessageId::BadSetName, {name})), std::string::npos)
            << run.said;
    }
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

// ---- Files that look alike, links and special files ----------------------

// Writes `bytes`, padded to the size of `like`, as `file` with the
// last-write time of `like`: two replays of one zip archive.
void PutLike(const fs::path& file, std::string bytes, const fs::path& like) {
    bytes.resize(static_cast<std::size_t>(fs::file_size(like)), '.');
    ASSERT_TRUE(WriteFile(file, bytes));
    fs::last_write_time(file, fs::last_write_time(like));
}

// ＠ReimuA's and ＠MarisaB's th08_01 of one size and time, other bytes: each
// game must see its own set's (the fixture compares what it saw).
void ZipPack(GameFolder& g, const std::string& first, const std::string& second) {
    g.Put("＠ReimuA", {"th08_01.rpy", "th08_02.rpy"});
    fs::create_directories(g.Path("＠MarisaB"));
    PutLike(g.Path("＠MarisaB/th08_01.rpy"), "＠MarisaB/th08_01.rpy of the zip",
            g.Path("＠ReimuA/th08_01.rpy"));
    g.Launch(first);
    g.Launch(second);
    g.Launch(first);
}

void ZipPackReimuAFirst(GameFolder& g) { ZipPack(g, "＠ReimuA", "＠MarisaB"); }
void ZipPackMarisaBFirst(GameFolder& g) { ZipPack(g, "＠MarisaB", "＠ReimuA"); }

// The player unzipped a replay of the pack into the replay folder before
// the first launch: only its bytes tell it from ＠MarisaB's.
void ZipPackUnzippedIntoTheReplayFolder(GameFolder& g) {
    g.Put("＠ReimuA", {"th08_01.rpy"});
    g.Put("＠MarisaB", {"th08_01.rpy"});
    fs::create_directories(g.Path("replay"));
    PutLike(g.Path("replay/th08_01.rpy"), "replay/th08_01.rpy of the zip",
            g.Path("＠MarisaB/th08_01.rpy"));
    const std::string own = ReadFile(g.Path("replay/th08_01.rpy"));
    g.Launch("＠MarisaB");
    g.Launch("＠ReimuA");
    EXPECT_EQ(g.Rescued().count(own), 1u);
}

// During the game it saves th08_05, and the player drops another th08_05
// into the set of the same size within the same clock tick.
void GameSaveAndADropIntoTheSetInOneTick(GameFolder& g) {
    g.TwoSets();
    g.Game("save th08_05.rpy ＠A/th08_05.rpy by the game\ntouch started\nwait go\n");
    auto p = g.Start("＠A");
    g.WaitFor("started");
    PutLike(g.Path("＠A/th08_05.rpy"), "＠A/th08_05.rpy dropped in", g.Path("replay/th08_05.rpy"));
    const std::string dropped = ReadFile(g.Path("＠A/th08_05.rpy"));
    g.Touch("go");
    g.Finish(p);
    EXPECT_EQ(g.Replays("＠A").at("th08_05.rpy"), dropped);
    EXPECT_EQ(g.Rescued().count("＠A/th08_05.rpy by the game"), 1u);
    g.Game("");
    g.Launch("＠B");
}

// A symbolic link of `linkName` in ＠Best to the player's own th08_07 in the
// replay folder: a name, not a copy, so it holds nothing.
bool LinkIntoTheReplayFolder(GameFolder& g, const std::string& linkName) {
    g.TwoSets();
    g.Put("replay", {"th08_07.rpy"});
    fs::create_directories(g.Path("＠Best"));
    if (!g.Link(g.Path("replay/th08_07.rpy"), g.Path("＠Best") / U8(linkName))) return false;
    // What the link shows is the replay folder's replay, not another set's.
    g.Holds("＠Best", "replay");
    return true;
}

void LinkInAnotherSetToTheReplayFolder(GameFolder& g) {
    if (!LinkIntoTheReplayFolder(g, "th08_07.rpy")) GTEST_SKIP() << "no links here";
    const std::string own = ReadFile(g.Path("replay/th08_07.rpy"));
    g.Launch("＠A");
    EXPECT_EQ(g.Rescued().count(own), 1u);
}

void LinkUnderAnotherNameToTheReplayFolder(GameFolder& g) {
    if (!LinkIntoTheReplayFolder(g, "th08_ud_best.rpy")) GTEST_SKIP() << "no links here";
    const std::string own = ReadFile(g.Path("replay/th08_07.rpy"));
    g.Launch("＠A");
    EXPECT_EQ(g.Rescued().count(own), 1u);
}

void LinkInTheChosenSetToTheReplayFolder(GameFolder& g) {
    if (!LinkIntoTheReplayFolder(g, "th08_07.rpy")) GTEST_SKIP() << "no links here";
    const std::string own = ReadFile(g.Path("replay/th08_07.rpy"));
    g.Launch("＠Best");
    g.Launch("＠B");
    EXPECT_EQ(g.Rescued().count(own), 1u);
}

#ifndef _WIN32
// A FIFO named like a replay: opening it would wait for a writer for ever.
// The launch is refused (the launch tests check what it says), and the next
// one runs.
void SpecialFileNamedLikeAReplay(GameFolder& g, const std::string& folder) {
    g.TwoSets();
    fs::create_directories(g.Path(folder));
    const fs::path fifo = g.Path(folder + "/th08_09.rpy");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    GameFolder::Pending p = g.Start("＠A");
    Run run = g.Finish(p);
    EXPECT_NE(run.exitCode.value_or(0), 0);
    EXPECT_FALSE(run.gameRan);
    fs::remove(fifo);
    g.Launch("＠A");
}

void FifoInTheChosenSet(GameFolder& g) { SpecialFileNamedLikeAReplay(g, "＠A"); }
void FifoInTheReplayFolder(GameFolder& g) { SpecialFileNamedLikeAReplay(g, "replay"); }
#endif

#ifndef _WIN32
// ---- How the native kel starts the game, and signals while it runs ------

// A launch whose game launch.sh starts: kel waits until the game has ended,
// a second launch meanwhile is refused, and the game's replay lands in the
// set.
void GameStartedThrough(GameFolder& g, const std::string& script) {
    g.TwoSets();
    g.LaunchThrough(script);
    g.Game("touch started\nwait go\nsave th08_03.rpy ＠A/th08_03.rpy by the game\n");
    auto first = g.Start("＠A");
    g.WaitFor("started");
    g.LaunchRefused("＠B");
    EXPECT_FALSE(first.kel->Wait(0ms)) << "kel did not wait for the game";
    g.Touch("go");
    Run run = g.Finish(first);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.gameRan);
    EXPECT_EQ(g.Replays("＠A").count("th08_03.rpy"), 1u);
}

void LauncherScriptSetsidsTheGame(GameFolder& g) {
    // setsid runs the game itself in a session of its own, as a daemon does.
    GameStartedThrough(g, "setsid ./th08.exe &\n");
}

constexpr char kNoWine[] =
    "no Wine stand-in game: KEL_WINE_STANDIN names the Windows build's standin_game.exe "
    "(tests/e2e/native-with-wine.sh runs these)";

void WineStartUnix(GameFolder& g) {
    if (!g.UseWindowsGame()) GTEST_SKIP() << kNoWine;
    GameStartedThrough(g, "exec wine start /unix \"$PWD/th08.exe\"\n");
}

void WineCmdStart(GameFolder& g) {
    if (!g.UseWindowsGame()) GTEST_SKIP() << kNoWine;
    GameStartedThrough(g, "exec wine cmd /c start th08.exe\n");
}

void WineLoaderStartsTheGameSuspendedAndEnds(GameFolder& g) {
    if (!g.UseWindowsGame()) GTEST_SKIP() << kNoWine;
    g.InstallWindowsProgram("loader.exe", "launch th08.exe\n");
    GameStartedThrough(g, "exec wine loader.exe\n");
}

// The process whose parent is `pid` (kel's one child is its keeper); 0 when
// there is none.
pid_t ChildOf(pid_t pid) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadFile(e.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(stat.c_str() + close + 2, "%c %ld", &state, &parent) == 2 && parent == pid)
            return static_cast<pid_t>(std::atol(name.c_str()));
    }
    return 0;
}

bool WaitForText(const fs::path& file, const std::string& text) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms))
        if (ReadFile(file).find(text) != std::string::npos) return true;
    return false;
}

std::string FinishesFirstLine() {
    return std::string("kel: ") + TextOf(TextId::FinishesFirst) + "\n";
}

// Where a stop signal goes while the game runs: to kel, to its keeper, or
// to kel's whole process group, as Ctrl-C in the terminal sends it (which
// reaches a game started as "wine th08.exe" too).
enum class To { Kel, Keeper, Job };

// A signal to kel or to its keeper while the game runs: the lock stays, so
// a second launch is refused; once the game has ended its replay is in the
// set, and kel ends with the code a shell expects of the signal.
void StopSignalWhileTheGameRuns(GameFolder& g, int signal, To to) {
    g.TwoSets();
    g.Game("touch started\nwait go\nsave th08_03.rpy ＠A/th08_03.rpy by the game\n");
    auto first = g.StartAsJob("＠A");
    g.WaitFor("started");
    if (to != To::Keeper) {
        first.kel->Signal(signal, to == To::Job);
        EXPECT_TRUE(WaitForText(first.output, FinishesFirstLine())) << ReadFile(first.output);
    } else {
        const pid_t keeper = ChildOf(static_cast<pid_t>(first.kel->id()));
        EXPECT_GT(keeper, 0) << "no keeper";
        if (keeper > 0) ::kill(keeper, signal);
        // Whatever it does with the signal, it does at once.
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_FALSE(first.kel->Wait(0ms)) << "kel ended while its game ran";
    g.LaunchRefused("＠B");
    g.Touch("go");
    Run run = g.Finish(first);
    EXPECT_EQ(run.exitCode, to == To::Keeper ? 0 : 128 + signal);
    EXPECT_TRUE(run.gameRan);
    EXPECT_EQ(g.Replays("＠A").count("th08_03.rpy"), 1u);
    EXPECT_EQ(ReadFile(first.output), to == To::Keeper ? "" : FinishesFirstLine());
}

// Ctrl-C in the terminal reaches kel, its keeper and a game in kel's
// process group. A native game ends at once, as it would without kel (this
// one is never let go); kel switches out once it has, and ends with 130.
void CtrlCEndsANativeGame(GameFolder& g) {
    g.TwoSets();
    g.Game("save th08_03.rpy ＠A/th08_03.rpy by the game\ntouch started\nwait go\n");
    auto first = g.StartAsJob("＠A");
    g.WaitFor("started");
    first.kel->Signal(SIGINT, true);
    Run run = g.Finish(first);
    EXPECT_EQ(run.exitCode, 128 + SIGINT);
    EXPECT_TRUE(run.gameRan);
    EXPECT_EQ(g.Replays("＠A").count("th08_03.rpy"), 1u);
    EXPECT_EQ(ReadFile(first.output), FinishesFirstLine());
    g.Game("");
    g.Launch("＠B");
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
        Situation{"SetNameWithATypo", SetNameWithATypo},
        Situation{"TrailingSeparatorInTheArgument", TrailingSeparatorInTheArgument},
        Situation{"NameThatIsNoSetIsRefusedAndTold", NameThatIsNoSetIsRefusedAndTold},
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
        Situation{"ReplayNamesEndingInAPeriod", ReplayNamesEndingInAPeriod},
        Situation{"ZipPackReimuAFirst", ZipPackReimuAFirst},
        Situation{"ZipPackMarisaBFirst", ZipPackMarisaBFirst},
        Situation{"ZipPackUnzippedIntoTheReplayFolder", ZipPackUnzippedIntoTheReplayFolder},
        Situation{"GameSaveAndADropIntoTheSetInOneTick", GameSaveAndADropIntoTheSetInOneTick},
        Situation{"LinkInAnotherSetToTheReplayFolder", LinkInAnotherSetToTheReplayFolder},
        Situation{"LinkUnderAnotherNameToTheReplayFolder", LinkUnderAnotherNameToTheReplayFolder},
        Situation{"LinkInTheChosenSetToTheReplayFolder", LinkInTheChosenSetToTheReplayFolder}
#ifndef _WIN32
        ,
        Situation{"SetReplayWithAShiftJisName", SetReplayWithAShiftJisName},
        Situation{"FifoInTheChosenSet", FifoInTheChosenSet},
        Situation{"FifoInTheReplayFolder", FifoInTheReplayFolder}
#endif
        ),
    [](const auto& info) { return std::string(info.param.label); });

#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(Native, PlayerSituation,
                         ::testing::Values(Situation{"LauncherScriptSetsidsTheGame",
                                                     LauncherScriptSetsidsTheGame},
                                           Situation{"CtrlCEndsANativeGame", CtrlCEndsANativeGame}),
                         [](const auto& info) { return std::string(info.param.label); });

// The native kel with games that Wine starts, each in a session of its own
// but for "wine th08.exe" (tests/e2e/native-with-wine.sh runs them).
INSTANTIATE_TEST_SUITE_P(NativeWithWine, PlayerSituation,
                         ::testing::Values(Situation{"WineStartUnix", WineStartUnix},
                                           Situation{"WineCmdStart", WineCmdStart},
                                           Situation{"WineLoaderStartsTheGameSuspendedAndEnds",
                                                     WineLoaderStartsTheGameSuspendedAndEnds}),
                         [](const auto& info) { return std::string(info.param.label); });

struct StopSignalCase {
    const char* label;
    int signal;
    To to;
};

void PrintTo(const StopSignalCase& c, std::ostream* os) { *os << c.label; }

// With the native stand-in game as th08.exe.
class StopSignal : public ::testing::TestWithParam<StopSignalCase> {};

TEST_P(StopSignal, KeepsTheLockAndTheSwitchOut) {
    GameFolder game;
    StopSignalWhileTheGameRuns(game, GetParam().signal, GetParam().to);
    game.CheckEveryReplay();
}

// With the Windows stand-in game under "wine th08.exe".
class StopSignalWithAWineGame : public StopSignal {};

TEST_P(StopSignalWithAWineGame, KeepsTheLockAndTheSwitchOut) {
    GameFolder game;
    if (!game.UseWindowsGame()) GTEST_SKIP() << kNoWine;
    game.LaunchThrough("exec wine th08.exe\n");
    StopSignalWhileTheGameRuns(game, GetParam().signal, GetParam().to);
    game.CheckEveryReplay();
}

const StopSignalCase kStopSignals[] = {
    {"InterruptToKel", SIGINT, To::Kel},  {"InterruptToKeeper", SIGINT, To::Keeper},
    {"QuitToKel", SIGQUIT, To::Kel},      {"QuitToKeeper", SIGQUIT, To::Keeper},
    {"HangUpToKel", SIGHUP, To::Kel},     {"HangUpToKeeper", SIGHUP, To::Keeper},
    {"TerminateToKel", SIGTERM, To::Kel}, {"TerminateToKeeper", SIGTERM, To::Keeper},
};

INSTANTIATE_TEST_SUITE_P(Native, StopSignal, ::testing::ValuesIn(kStopSignals),
                         [](const auto& info) { return std::string(info.param.label); });
// A Windows program under Wine plays on after Ctrl-C.
std::vector<StopSignalCase> WithAWineGame() {
    std::vector<StopSignalCase> cases(std::begin(kStopSignals), std::end(kStopSignals));
    cases.push_back({"CtrlCInTheTerminal", SIGINT, To::Job});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(NativeWithWine, StopSignalWithAWineGame,
                         ::testing::ValuesIn(WithAWineGame()),
                         [](const auto& info) { return std::string(info.param.label); });
#endif

}  // namespace

}  // namespace situations
