// Launches that are refused, and the lock: a refusal changes no file and
// starts no game, and one launch runs at a time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "WinDLL.h"
#include "launch_fixture.h"

namespace launchtest {

using testsupport::MakeFolderLink;
using testsupport::WriteFile;

TEST_F(Launch, RefusedLaunchChangesNothingAndStartsNoGame) {
    struct Case {
        const char* what;
        std::function<bool()> make;  // false when the case could not be set up
        LaunchRefusal refused;
    };
    const Case cases[] = {
        {"the replay folder is a link to a set",
         [&] {
             fs::remove_all(Folder("replay"));
             return MakeFolderLink(Folder("＠B"), Folder("replay"));
         },
         LaunchRefusal::ReplayFolderIsLink},
        {"the set is a link to the replay folder",
         [&] { return MakeFolderLink(Folder("replay"), Folder("＠L")); },
         LaunchRefusal::SetIsReplayFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::RemoveLinksWithin(Program());
        fs::remove_all(Program());
        Put("＠A", kSetA);
        PutSwitchedIn("＠B", kOtherSet);
        Put("replay", {{"th08_07.rpy", "T8RP mine"}});
        ASSERT_TRUE(c.make()) << "the case could not be set up";
        const FileMap before = testsupport::TreeContents(Program());
        bool played = false;
        const std::string set = c.refused == LaunchRefusal::SetIsReplayFolder ? "＠L" : "＠A";
        const LaunchReport report =
            SwitchAndLaunch(Program(), set, "", [&] { return played = true; });
        EXPECT_EQ(report.refused, c.refused);
        EXPECT_FALSE(played);
        EXPECT_FALSE(report.gameStarted);
        EXPECT_EQ(testsupport::TreeContents(Program()), before);
    }
}

TEST_F(Launch, SecondLaunchWhileTheGameRunsChangesNothing) {
    Put("＠A", kSetA);
    Put("＠B", kOtherSet);
    LaunchReport second;
    FileMap before, after;
    bool secondPlayed = false;
    const LaunchReport first = SwitchAndLaunch(Program(), "＠A", "", [&] {
        WriteFile(FileIn("replay", "th08_03.rpy"), "T8RP three, new");
        before = testsupport::TreeContents(Program());
        second = SwitchAndLaunch(Program(), "＠B", "", [&] { return secondPlayed = true; });
        after = testsupport::TreeContents(Program());
        return true;
    });
    EXPECT_EQ(second.refused, LaunchRefusal::AnotherLaunchRunning);
    EXPECT_FALSE(secondPlayed);
    EXPECT_EQ(after, before);
    // The first one goes on as if there had been no second.
    EXPECT_EQ(first.refused, LaunchRefusal::None);
    FileMap setA = kSetA;
    setA["th08_03.rpy"] = "T8RP three, new";
    EXPECT_EQ(Contents("＠A"), setA);
    EXPECT_EQ(Contents("replay"), setA);
    EXPECT_EQ(Contents("＠B"), kOtherSet);
    EXPECT_TRUE(testsupport::FileNamesButRecord(Program()).empty())
        << "no note, token or lock left";
}

// The window takes the lock before it writes the game's window mode and
// hands it to the launch, which must run under it and release it at its end.
TEST_F(Launch, LaunchUnderTheCallersLockRunsAndReleasesIt) {
    Put("＠A", kSetA);
    Put("＠B", kOtherSet);
    WinDLL::LaunchLock lock = WinDLL::LockLaunch(Program());
    ASSERT_EQ(lock.state, WinDLL::LockState::Held);
    EXPECT_EQ(Run("＠B").refused, LaunchRefusal::AnotherLaunchRunning);
    LaunchReport second;
    const LaunchReport first = SwitchAndLaunch(Program(), "＠A", "", std::move(lock), [&] {
        second = SwitchAndLaunch(Program(), "＠B", "", [] { return true; });
        return true;
    });
    EXPECT_EQ(first.refused, LaunchRefusal::None);
    EXPECT_TRUE(first.gameStarted);
    EXPECT_EQ(second.refused, LaunchRefusal::AnotherLaunchRunning);
    EXPECT_EQ(Contents("replay"), kSetA);
    EXPECT_TRUE(testsupport::FileNamesButRecord(Program()).empty())
        << "no note, token or lock left";
    EXPECT_EQ(WinDLL::LockLaunch(Program()).state, WinDLL::LockState::Held);

    // A lock the caller could not take refuses the launch.
    bool played = false;
    const LaunchReport refused =
        SwitchAndLaunch(Program(), "＠B", "", WinDLL::LaunchLock{}, [&] { return played = true; });
    EXPECT_EQ(refused.refused, LaunchRefusal::NoLock);
    EXPECT_FALSE(played);
    EXPECT_EQ(Contents("replay"), kSetA);
}

}  // namespace launchtest
