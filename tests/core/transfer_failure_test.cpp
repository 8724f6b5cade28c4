// Transfers and launches whose steps really fail in the middle: a copy cut
// off part-way by the file-size limit (as a full disk cuts it), and folders
// the program has no permission for. Both need a child process: the limit
// must not bind the test runner, and permissions bind only a user who is not
// root, so a test run as root gives that up in the child.
#ifndef _WIN32

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "WinDLL.h"
#include "child_limits.h"
#include "mains.h"
#include "recovery.h"
#include "test_support.h"

namespace fs = std::filesystem;
using testsupport::FileMap;
using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

namespace {

using testsupport::ChildLimits;
using testsupport::InChild;
using testsupport::kFileSizeLimit;
using testsupport::kNobody;
using testsupport::LargeReplay;

class FailingStep : public testsupport::GameFolderTest {
protected:
    // A game that saves `bytes` as replay/`name`. It moves a file prepared
    // outside the game folder there (a rename, which no file-size limit
    // cuts) and gives it the time of its saving, or, `inPlace`, writes over
    // the file that is there.
    std::string GameSaving(const std::string& name, const std::string& bytes,
                           bool inPlace = false) const {
        const fs::path staged = dir.path() / "staged.rpy";
        WriteFile(staged, bytes);
        const std::string from = "'" + staged.string() + "'";
        const std::string to = "'" + (Folder("replay") / U8(name)).string() + "'";
        WriteFile(Program() / "game.sh",
                  "#!/bin/sh\n" +
                      (inPlace ? "cat " + from + " > " + to
                               : "mv " + from + " " + to + " && touch " + to) +
                      " 2>/dev/null\n");
        fs::permissions(Program() / "game.sh", fs::perms::owner_all | fs::perms::group_read |
                                                   fs::perms::group_exec | fs::perms::others_read |
                                                   fs::perms::others_exec);
        fs::permissions(staged, fs::perms::all);
        return "game.sh";
    }
    // Hands the game folder to the user the unprivileged child runs as.
    void GiveToChild() const {
        if (geteuid() != 0) return;
        auto own = [](const fs::path& p) { ASSERT_EQ(lchown(p.c_str(), kNobody, kNobody), 0); };
        own(dir.path());
        own(Program());
        for (const auto& e : fs::recursive_directory_iterator(Program())) own(e.path());
    }
    void SetMode(const std::string& folder, mode_t mode) const {
        ASSERT_EQ(chmod(Folder(folder).c_str(), mode), 0);
    }
    // Rescue sets and the program's own folders (a rescue set cut off
    // before its rename) in the game folder.
    std::vector<std::string> OwnAndRescueFolders() const {
        std::vector<std::string> names = RescueSets();
        for (const auto& e : fs::directory_iterator(Program())) {
            std::string name = WinDLL::PathUtf8(e.path().filename());
            if (e.is_directory() && name.starts_with(kOwnPrefix)) names.push_back(name);
        }
        return names;
    }
};

const std::string kNote = std::string(kReplayOwnerFileName);
const FileMap kSetA = {{"th08_01.rpy", "T8RP one"}, {"th08_02.rpy", "T8RP two"}};
const FileMap kSetB = {{"th08_05.rpy", "T8RP five"}};

TEST_F(FailingStep, CopyCutOffPartWayLeavesTheOldFileAndNoTemporary) {
    const std::string large = LargeReplay(3 * kFileSizeLimit, 'a');
    Put("＠A", {{"th08_01.rpy", large}, {"th08_02.rpy", "T8RP two"}});
    Put("replay", {{"th08_01.rpy", "T8RP one, older"}, {"th08_05.rpy", "T8RP five"}});

    const int status = InChild({.cutLargeFiles = true}, [&] {
        const TransferResult result = TransferReplays(Folder("＠A"), Folder("replay"));
        return result.failedNames == std::set<std::string>{WinDLL::NameKey("th08_01.rpy")};
    });

    EXPECT_EQ(status, 0) << "the cut copy must be reported as failed, and only it";
    EXPECT_EQ(Contents("replay"),
              (FileMap{{"th08_01.rpy", "T8RP one, older"}, {"th08_02.rpy", "T8RP two"}}));
    EXPECT_EQ(ReadFile(Folder("＠A") / "th08_01.rpy"), large);

    // Without the limit the same transfer completes.
    EXPECT_TRUE(TransferReplays(Folder("＠A"), Folder("replay")).Complete());
    EXPECT_EQ(Contents("replay"), Contents("＠A"));
}

// A system that gives no thread (limits, a starved host) makes the launch
// do its listings one after the other, not fail.
TEST_F(FailingStep, LaunchWithoutThreadsStillSwitchesAndSavesTheGamesReplay) {
    Put("＠A", kSetA);
    Put("＠B", kSetB);
    // In a child of its own too: a thread's stack, once freed, is kept for
    // the next thread, and a child would start one there past any limit.
    ASSERT_EQ(
        InChild(
            {},
            [&] { return SwitchAndLaunch(Program(), "＠B", "").refused == LaunchRefusal::None; }),
        0);
    const std::string game = GameSaving("th08_03.rpy", "T8RP three, new");

    const int status = InChild({.noThreads = true}, [&] {
        const LaunchReport report = SwitchAndLaunch(Program(), "＠A", game);
        return report.gameStarted && report.refused == LaunchRefusal::None &&
               report.notSaved.empty();
    });

    if (status == 6) GTEST_SKIP() << "this process keeps a freed thread stack for its children";
    EXPECT_EQ(status, 0) << "the launch must run without threads";
    FileMap expected = kSetA;
    expected["th08_03.rpy"] = "T8RP three, new";
    EXPECT_EQ(Contents("＠A"), expected);
    EXPECT_EQ(Contents("＠B"), kSetB);
    EXPECT_EQ(Contents("replay"), expected);
}

TEST_F(FailingStep, SwitchOutCutOffPartWayLosesNothingAndTheNextLaunchSavesIt) {
    Put("＠A", kSetA);
    Put("＠B", kSetB);
    const std::string large = LargeReplay(3 * kFileSizeLimit, 'b');
    const std::string game = GameSaving("th08_03.rpy", large);

    // The copy into the set and the one into a rescue set are both cut off.
    const int status = InChild({.cutLargeFiles = true}, [&] {
        const LaunchReport report = SwitchAndLaunch(Program(), "＠A", game);
        return report.gameStarted && report.refused == LaunchRefusal::None &&
               report.notSaved == std::vector<std::string>{"th08_03.rpy"};
    });
    EXPECT_EQ(status, 0) << "the launch must tell the replay it could not save";

    // The set keeps what it had, and the new replay waits, whole, in the
    // replay folder, whose note still names ＠A as its set.
    EXPECT_EQ(Contents("＠A"), kSetA);
    FileMap replay = Contents("replay");
    EXPECT_EQ(replay.erase(kNote), 1u);
    FileMap expected = kSetA;
    expected["th08_03.rpy"] = large;
    EXPECT_TRUE(replay == expected);
    EXPECT_TRUE(ReadLaunchNote(Program()));
    EXPECT_TRUE(OwnAndRescueFolders().empty());

    const LaunchReport next = SwitchAndLaunch(Program(), "＠B", "");
    EXPECT_EQ(next.refused, LaunchRefusal::None);
    EXPECT_TRUE(Contents("＠A") == expected);
    EXPECT_EQ(Contents("＠B"), kSetB);
    EXPECT_EQ(Contents("replay"), kSetB);
    EXPECT_TRUE(OwnAndRescueFolders().empty());
}

TEST_F(FailingStep, RecoveryThatCannotSaveKeepsTheNoteAndRefusesTheLaunch) {
    Put("＠A", kSetA);
    Put("＠B", kSetB);
    const std::string large = LargeReplay(3 * kFileSizeLimit, 'c');
    const std::string game = GameSaving("th08_03.rpy", large);
    ASSERT_EQ(InChild({.cutLargeFiles = true},
                      [&] {
                          SwitchAndLaunch(Program(), "＠A", game);
                          return true;
                      }),
              0);
    const FileMap before = testsupport::TreeContents(Program());

    // Still cut off, the next launch can save that replay nowhere: it
    // switches nothing in and starts no game.
    const int status = InChild({.cutLargeFiles = true}, [&] {
        const LaunchReport report = SwitchAndLaunch(Program(), "＠B", game);
        return !report.gameStarted && report.refused == LaunchRefusal::CannotSaveReplays &&
               report.notSaved == std::vector<std::string>{"th08_03.rpy"};
    });
    EXPECT_EQ(status, 0) << "the launch must be refused and tell the replay";
    EXPECT_TRUE(testsupport::TreeContents(Program()) == before);
    EXPECT_TRUE(ReadLaunchNote(Program()));

    // Once the disk takes it, the launch after saves it into the noted set.
    const LaunchReport next = SwitchAndLaunch(Program(), "＠B", "");
    EXPECT_EQ(next.refused, LaunchRefusal::None);
    FileMap expected = kSetA;
    expected["th08_03.rpy"] = large;
    EXPECT_TRUE(Contents("＠A") == expected);
    EXPECT_EQ(Contents("replay"), kSetB);
    EXPECT_FALSE(ReadLaunchNote(Program()));
}

TEST_F(FailingStep, SetThatDoesNotFitStartsNoGameAndSaysTheDiskIsFull) {
    const std::string large = LargeReplay(2 * kFileSizeLimit, 'l');
    const FileMap setA = {{"th08_01.rpy", "T8RP one"}, {"th08_04.rpy", large}};
    Put("＠A", setA);
    testsupport::PutSwitchedIn(Folder("＠B"), Folder("replay"), kSetB);
    const std::string game = GameSaving("th08_03.rpy", "T8RP new");

    const int status = InChild({.cutLargeFiles = true}, [&] {
        const LaunchReport report = SwitchAndLaunch(Program(), "＠A", game);
        return !report.gameStarted && report.refused == LaunchRefusal::CannotPlaceSet &&
               report.failed ==
                   std::vector<FailedFile>{{"th08_04.rpy", WinDLL::FileFailure::DiskFull}};
    });
    EXPECT_EQ(status, 0) << "no game, and the file that did not fit named with its cause";
    EXPECT_TRUE(Contents("＠A") == setA);
    EXPECT_EQ(Contents("＠B"), kSetB);
    EXPECT_EQ(Contents("replay"), (FileMap{{"th08_01.rpy", "T8RP one"}}));
    EXPECT_TRUE(OwnAndRescueFolders().empty());
}

TEST_F(FailingStep, ReplayThatDoesNotFitKeepsNoOtherFromTheRescueSet) {
    const std::string large = LargeReplay(2 * kFileSizeLimit, 'm');
    const FileMap own = {{"th08_07.rpy", "T8RP mine"}, {"th08_08.rpy", large}};
    Put("＠A", kSetA);
    Put("replay", own);
    const std::string game = GameSaving("th08_03.rpy", "T8RP new");

    const int status = InChild({.cutLargeFiles = true}, [&] {
        const LaunchReport report = SwitchAndLaunch(Program(), "＠A", game);
        return !report.gameStarted && report.refused == LaunchRefusal::CannotSaveReplays &&
               report.failed ==
                   std::vector<FailedFile>{{"th08_08.rpy", WinDLL::FileFailure::DiskFull}} &&
               report.rescue.names == std::vector<std::string>{"th08_07.rpy"};
    });
    EXPECT_EQ(status, 0) << "the replay that fits rescued, the other named with its cause";
    EXPECT_TRUE(Contents("replay") == own);
    const std::vector<std::string> rescueSets = RescueSets();
    ASSERT_EQ(rescueSets.size(), 1u);
    EXPECT_EQ(Contents(rescueSets.front()), (FileMap{{"th08_07.rpy", "T8RP mine"}}));
}

struct PermissionCase {
    const char* label;
    const char* folder;  // the folder the program may not use as it wants
    mode_t mode;
    const char* gameSaves;  // the replay the game saves, as "T8RP new"
    bool inPlace = false;   // written over the file that is there
    LaunchRefusal refused;  // then no game runs
    FileMap setAfter;       // ＠A after its launch
    FileMap replayAfter;    // the replay folder then, the note left out
    FileMap rescued = {};   // the launch's rescue set
    bool noteLeft = false;
    FileMap setFinal;  // ＠A, and the replay folder, after the next launch
};

void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.label; }

class FolderWithoutPermission : public FailingStep,
                                public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(FolderWithoutPermission, LosesNoReplayAndTheNextLaunchSavesEverything) {
    // The replay folder holds ＠B's replays, as its launch left them.
    const PermissionCase& c = GetParam();
    Put("＠A", kSetA);
    testsupport::PutSwitchedIn(Folder("＠B"), Folder("replay"), kSetB);
    const std::string game = GameSaving(c.gameSaves, "T8RP new", c.inPlace);
    GiveToChild();
    SetMode(c.folder, c.mode);

    const int status = InChild({.unprivileged = true}, [&] {
        const LaunchReport report = SwitchAndLaunch(Program(), "＠A", game);
        return report.refused == c.refused &&
               report.gameStarted == (c.refused == LaunchRefusal::None) &&
               report.notSaved.empty() == !c.noteLeft;
    });
    SetMode(c.folder, 0755);
    EXPECT_EQ(status, 0) << "the launch's refusal, game and unsaved replays as expected";

    EXPECT_EQ(Contents("＠A"), c.setAfter);
    EXPECT_EQ(Contents("＠B"), kSetB);
    FileMap replay = Contents("replay");
    EXPECT_EQ(replay.erase(kNote), c.noteLeft ? 1u : 0u);
    EXPECT_EQ(replay, c.replayAfter);
    const std::vector<std::string> rescueSets = RescueSets();
    EXPECT_EQ(rescueSets.size(), c.rescued.empty() ? 0u : 1u);
    if (!rescueSets.empty()) {
        EXPECT_EQ(Contents(rescueSets.front()), c.rescued);
    }

    // Once the folder can be used again, the next launch of ＠A leaves every
    // replay of that launch in ＠A or the rescue set.
    const LaunchReport next = SwitchAndLaunch(Program(), "＠A", "");
    EXPECT_EQ(next.refused, LaunchRefusal::None);
    EXPECT_TRUE(next.rescue.setName.empty());
    EXPECT_EQ(Contents("＠A"), c.setFinal);
    EXPECT_EQ(Contents("replay"), c.setFinal);
    EXPECT_EQ(Contents("＠B"), kSetB);
    EXPECT_EQ(RescueSets(), rescueSets);
    if (!rescueSets.empty()) {
        EXPECT_EQ(Contents(rescueSets.front()), c.rescued);
    }
    EXPECT_FALSE(ReadLaunchNote(Program()));
}

FileMap With(FileMap files, const std::string& name, const std::string& bytes) {
    files[name] = bytes;
    return files;
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderWithoutPermission,
                         ::testing::Values(
                             // A set that cannot be listed cannot be switched in: no game, and
                             // the replay folder keeps ＠B's copies.
                             PermissionCase{.label = "SetCannotBeListed",
                                            .folder = "＠A",
                                            .mode = 0300,
                                            .gameSaves = "th08_03.rpy",
                                            .refused = LaunchRefusal::CannotSwitchIn,
                                            .setAfter = kSetA,
                                            .replayAfter = kSetB,
                                            .setFinal = kSetA},
                             // The replay folder takes no file: no copy, no note, no game, and
                             // the cause named is the folder, not the disk. The copy of ＠B's
                             // th08_05 that could not be removed is ＠B's and does not go into ＠A.
                             PermissionCase{.label = "ReplayFolderTakesNoFiles",
                                            .folder = "replay",
                                            .mode = 0555,
                                            .gameSaves = "th08_03.rpy",
                                            .refused = LaunchRefusal::GameFolderNotWritable,
                                            .setAfter = kSetA,
                                            .replayAfter = kSetB,
                                            .setFinal = kSetA},
                             // The game folder takes no file, as under Program Files: nothing is
                             // touched, and that is the cause named.
                             PermissionCase{.label = "GameFolderTakesNoFiles",
                                            .folder = "",
                                            .mode = 0555,
                                            .gameSaves = "th08_03.rpy",
                                            .refused = LaunchRefusal::GameFolderNotWritable,
                                            .setAfter = kSetA,
                                            .replayAfter = kSetB,
                                            .setFinal = kSetA},
                             // The switch-out cannot write into the set: the game's new replay
                             // and its save over a slot go into a rescue set.
                             PermissionCase{.label = "SetTakesNoFiles",
                                            .folder = "＠A",
                                            .mode = 0555,
                                            .gameSaves = "th08_03.rpy",
                                            .refused = LaunchRefusal::None,
                                            .setAfter = kSetA,
                                            .replayAfter = With(kSetA, "th08_03.rpy", "T8RP new"),
                                            .rescued = FileMap{{"th08_03.rpy", "T8RP new"}},
                                            .setFinal = kSetA},
                             PermissionCase{.label = "GameSavesOverASlotOfASetThatTakesNoFiles",
                                            .folder = "＠A",
                                            .mode = 0555,
                                            .gameSaves = "th08_01.rpy",
                                            .inPlace = true,
                                            .refused = LaunchRefusal::None,
                                            .setAfter = kSetA,
                                            .replayAfter = With(kSetA, "th08_01.rpy", "T8RP new"),
                                            .rescued = FileMap{{"th08_01.rpy", "T8RP new"}},
                                            .setFinal = kSetA}),
                         [](const ::testing::TestParamInfo<PermissionCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace

#endif  // !_WIN32
