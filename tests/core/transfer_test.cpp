/*
 * Runs TransferReplays on real folders and checks what both sides hold afterwards. The tests fill
 * folders by name with Put, transfer one way or there and back, then compare Contents, a map of
 * file name to bytes, and the fields of the TransferResult. A mirror copies what the source has
 * and removes what only the target has, so the first name given to Run is the side that is kept.
 * Failures are provoked with read-only files, unreadable sources, missing folders and, on Windows,
 * handles opened without sharing.
 */
#include <gtest/gtest.h>

#include <memory>

#include "WinDLL.h"
#include "mains.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>

#include "ScopedWin.h"
#endif

namespace fs = std::filesystem;
using testsupport::FileMap;
using testsupport::U8;

namespace {

// A program folder with sets and a replay folder.
class Transfer : public testsupport::GameFolderTest {
protected:
    // No mode is passed, so this is the default mirror, which removes files that only `to` has.
    TransferResult Run(const std::string& from, const std::string& to) const {
        return TransferReplays(Folder(from), Folder(to));
    }
    // A folder at the temporary name the copy of `name` is written to makes
    // that one copy fail for real.
    // The copy of that file fails: it cannot be read.
    std::unique_ptr<testsupport::Unreadable> BlockCopy(const std::string& folder,
                                                       const std::string& name) const {
        // The block lasts as long as the returned object, so the caller must keep it through the
        // transfer and reset it before the file is read again.
        auto blocked = std::make_unique<testsupport::Unreadable>(FileIn(folder, name));
        // ASSERT_TRUE cannot be used in a function that returns a value; a block that was not made
        // fails the test here, but the test runs on.
        EXPECT_TRUE(blocked->made());
        return blocked;
    }
};

// The result lists failed files by their NameKey, not by their spelling, so the expected names
// have to be folded the same way.
std::set<std::string> Keys(std::initializer_list<std::string> names) {
    std::set<std::string> keys;
    for (const auto& name : names) keys.insert(WinDLL::NameKey(name));
    return keys;
}

// Shares no name with kOtherSet, so mirroring this set over that one needs two copies and one
// removal.
const FileMap kSetA = {{"th08_01.rpy", "T8RP one"}, {"th08_02.rpy", "T8RP two"}};
const FileMap kOtherSet = {{"th08_05.rpy", "T8RP five"}};

}  // namespace

TEST_F(Transfer, SwitchInMirrorsTheSetAndSwitchOutSavesTheNewReplay) {
    Put("＠A", kSetA);
    Put("replay", kOtherSet);

    TransferResult in = Run("＠A", "replay");
    EXPECT_TRUE(in.Complete());
    EXPECT_EQ(Contents("replay"), kSetA);

    // Put adds to what the folder holds: replay now has th08_01, th08_02 and the new th08_03.
    Put("replay", {{"th08_03.rpy", "T8RP three"}});
    TransferResult out = Run("replay", "＠A");
    EXPECT_TRUE(out.Complete());
    FileMap expected = kSetA;
    expected["th08_03.rpy"] = "T8RP three";
    EXPECT_EQ(Contents("＠A"), expected);
    EXPECT_EQ(Contents("replay"), expected);
}

TEST_F(Transfer, EmptySetEmptiesTheReplayFolder) {
    // The folder must exist though it has no files: an empty source empties the target, while a
    // missing one leaves it alone.
    Put("＠B", {});
    Put("replay", kSetA);
    EXPECT_TRUE(Run("＠B", "replay").Complete());
    EXPECT_EQ(Contents("replay"), FileMap{});

    Put("replay", {{"th08_01.rpy", "T8RP new"}});
    Run("replay", "＠B");
    EXPECT_EQ(Contents("＠B"), (FileMap{{"th08_01.rpy", "T8RP new"}}));
}

TEST_F(Transfer, ReadOnlyFileSurvivesTheRemoval) {
    Put("＠A", kSetA);
    Put("replay", kOtherSet);
    testsupport::MakeReadOnly(FileIn("replay", "th08_05.rpy"));

    TransferResult result = Run("＠A", "replay");
    EXPECT_TRUE(result.Complete());
    // A leftover that is read-only is kept on purpose: it counts neither as removed nor as a
    // failure, so the result is still complete.
    EXPECT_EQ(result.removed, 0u);
    FileMap expected = kSetA;
    expected["th08_05.rpy"] = "T8RP five";
    EXPECT_EQ(Contents("replay"), expected);
    EXPECT_TRUE(WinDLL::IsReadOnly(FileIn("replay", "th08_05.rpy")));
}

TEST_F(Transfer, ReadOnlyTargetFileIsNotReplacedWhileTheOthersCopy) {
    Put("＠A", kSetA);
    // The same name as in the set but 23 bytes instead of 8, so it cannot be skipped as the same
    // replay and a replacement is really tried.
    Put("replay", {{"th08_01.rpy", "T8RP one of another set"}});
    testsupport::MakeReadOnly(FileIn("replay", "th08_01.rpy"));

    TransferResult result = Run("＠A", "replay");
    EXPECT_EQ(result.failedNames, Keys({"th08_01.rpy"}));
    // Only th08_02.rpy arrives; the refused file does not stop the rest.
    EXPECT_EQ(result.copied, 1u);
    EXPECT_EQ(Contents("replay"),
              (FileMap{{"th08_01.rpy", "T8RP one of another set"}, {"th08_02.rpy", "T8RP two"}}));
    EXPECT_TRUE(WinDLL::IsReadOnly(FileIn("replay", "th08_01.rpy")));
}

TEST_F(Transfer, ReadOnlySourceFileArrivesReadOnly) {
    Put("＠A", kSetA);
    testsupport::MakeReadOnly(FileIn("＠A", "th08_01.rpy"));
    // A transfer does not create its target folder, so the test has to.
    fs::create_directories(Folder("replay"));
    EXPECT_TRUE(Run("＠A", "replay").Complete());
    EXPECT_EQ(Contents("replay"), kSetA);
    // The read-only state travels with the one file that has it and does not spread to its
    // neighbour.
    EXPECT_TRUE(WinDLL::IsReadOnly(FileIn("replay", "th08_01.rpy")));
    EXPECT_FALSE(WinDLL::IsReadOnly(FileIn("replay", "th08_02.rpy")));
}

TEST_F(Transfer, SubFoldersAreNeitherCopiedNorRemoved) {
    Put("＠A", kSetA);
    Put("＠A/old", {{"th08_07.rpy", "T8RP seven"}});
    Put("replay", kOtherSet);
    Put("replay/keep", {{"th08_08.rpy", "T8RP eight"}});

    EXPECT_TRUE(Run("＠A", "replay").Complete());
    // Contents lists only the files directly in the folder, so replay/keep does not show up here
    // and is checked by itself below.
    EXPECT_EQ(Contents("replay"), kSetA);
    EXPECT_FALSE(fs::exists(Folder("replay/old")));
    EXPECT_EQ(Contents("replay/keep"), (FileMap{{"th08_08.rpy", "T8RP eight"}}));
}

TEST_F(Transfer, MissingSourceLeavesTheTargetAsItIs) {
    Put("replay", kOtherSet);
    TransferResult result = Run("＠none", "replay");
    // This flag tells a missing set from an empty one, which would have emptied the replay folder.
    EXPECT_FALSE(result.sourceFound);
    EXPECT_EQ(Contents("replay"), kOtherSet);
}

TEST_F(Transfer, MissingTargetFailsEveryCopyQuietly) {
    Put("＠A", kSetA);
    TransferResult result = Run("＠A", "replay");
    EXPECT_TRUE(result.sourceFound);
    EXPECT_FALSE(result.Complete());
    // Every file of the set is named, so the caller can tell that nothing arrived.
    EXPECT_EQ(result.failedNames, Keys({"th08_01.rpy", "th08_02.rpy"}));
    EXPECT_FALSE(fs::exists(Folder("replay")));
    EXPECT_EQ(Contents("＠A"), kSetA);
}

TEST_F(Transfer, NamesOutsideCodePage932) {
    // Code page 932 has the Greek letter but neither é nor the Hangul, so a name that went through
    // it on the way would not come back the same.
    const FileMap set = {{"th08_é한.rpy", "T8RP e"}, {"th08_Ω01.rpy", "T8RP omega"}};
    Put("＠Ωé한", set);
    Put("replay", kOtherSet);

    EXPECT_TRUE(Run("＠Ωé한", "replay").Complete());
    EXPECT_EQ(Contents("replay"), set);

    Put("replay", {{"th08_새.rpy", "T8RP new"}});
    EXPECT_TRUE(Run("replay", "＠Ωé한").Complete());
    FileMap expected = set;
    expected["th08_새.rpy"] = "T8RP new";
    EXPECT_EQ(Contents("＠Ωé한"), expected);
}

TEST_F(Transfer, FailedReplacementKeepsTheOldFile) {
    // Saving the game's new th08_01 into the set fails: the set must keep
    // its own th08_01 rather than lose both.
    Put("replay", {{"th08_01.rpy", "T8RP one, saved again"}, {"th08_03.rpy", "T8RP three"}});
    // The set's th08_01.rpy has 8 bytes and the new one 21, so the transfer has to try the copy
    // and cannot skip it.
    Put("＠A", kSetA);
    auto blocked = BlockCopy("replay", "th08_01.rpy");

    TransferResult result = Run("replay", "＠A");
    EXPECT_EQ(result.failedNames, Keys({"th08_01.rpy"}));
    EXPECT_EQ(Contents("＠A"),
              (FileMap{{"th08_01.rpy", "T8RP one"}, {"th08_03.rpy", "T8RP three"}}));

    // Once the obstacle is gone the next transfer completes.
    blocked.reset();
    EXPECT_TRUE(Run("replay", "＠A").Complete());
    EXPECT_EQ(Contents("＠A"), Contents("replay"));
}

TEST_F(Transfer, FailedCopyIsReportedAndTheRestIsMirrored) {
    Put("＠A", kSetA);
    Put("replay", kOtherSet);
    auto blocked = BlockCopy("＠A", "th08_02.rpy");

    TransferResult result = Run("＠A", "replay");
    // Contents reads every file of ＠A below, so the blocked one must be readable again first.
    blocked.reset();
    EXPECT_EQ(result.failedNames, Keys({"th08_02.rpy"}));
    // th08_05.rpy is gone although a copy failed: one failure does not call off the removals.
    EXPECT_EQ(Contents("replay"), (FileMap{{"th08_01.rpy", "T8RP one"}}));
    EXPECT_EQ(Contents("＠A"), kSetA);
    EXPECT_TRUE(testsupport::FileNames(Folder("replay")) == std::vector<std::string>{"th08_01.rpy"})
        << "no temporary left";
}

TEST_F(Transfer, CutOffCopiesAreNotReplays) {
    // A copy cut off under its temporary name is never carried over as a
    // replay, and a mirror clears it away.
    const std::string cutOff = std::string(kTransferTempPrefix) + "th08_03.rpy";
    // The cut-off copy starts like a replay and ends in .rpy, so only its prefix gives it away.
    Put("replay", {{"th08_01.rpy", "T8RP one"}, {cutOff, "T8RP th"}});
    Put("＠A", {});
    Run("replay", "＠A");
    EXPECT_EQ(Contents("＠A"), (FileMap{{"th08_01.rpy", "T8RP one"}}));

    Run("＠A", "replay");
    EXPECT_EQ(Contents("replay"), (FileMap{{"th08_01.rpy", "T8RP one"}}));
}

#ifdef _WIN32
TEST_F(Transfer, FilesOpenedWithoutSharingStayAndTheRestGoesOn) {
    // The game, or a virus scanner, may hold a replay open while we switch.
    Put("＠A", {{"th08_01.rpy", "T8RP one"}, {"th08_02.rpy", "T8RP two"}});
    Put("replay", {{"th08_01.rpy", "T8RP one of another set"}, {"th08_05.rpy", "T8RP five"}});
    // A share mode of 0 refuses every other open of the file while the handle lives, even from
    // this same process.
    auto openUnshared = [&](const std::string& name) {
        return ScopedHandle(CreateFileW(FileIn("replay", name).c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    ScopedHandle held01 = openUnshared("th08_01.rpy");
    ScopedHandle held05 = openUnshared("th08_05.rpy");
    ASSERT_TRUE(held01);
    ASSERT_TRUE(held05);

    TransferResult result = Run("＠A", "replay");
    // Both handles must be closed before Contents opens the same files to read them.
    held01.reset();
    held05.reset();

    // Only the failed copy is named; th08_05.rpy could not be removed either, but a leftover is
    // not a failed name.
    EXPECT_EQ(result.failedNames, Keys({"th08_01.rpy"}));
    EXPECT_EQ(Contents("replay"), (FileMap{{"th08_01.rpy", "T8RP one of another set"},
                                           {"th08_02.rpy", "T8RP two"},
                                           {"th08_05.rpy", "T8RP five"}}));
}
#endif
