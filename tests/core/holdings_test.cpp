// Which other folder of the game folder holds a replay, and the rescue sets
// that keep what no folder holds.
#include "Holdings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "WinDLL.h"
#include "mains.h"
#include "test_support.h"

namespace fs = std::filesystem;
using testsupport::FileMap;
using testsupport::U8;
using testsupport::WriteFile;

namespace {

// Runs the holdings and the rescue sets on real files in a temporary game folder. MakeHoldings
// starts one launch's view of the folders, IsHeldElsewhere asks it whether a listed file's bytes
// lie in another folder, and SaveIntoRescue copies files into a rescue set and tells the same
// Holdings about them. CompleteStaleRescues does the like for folders left under a temporary name.
// A Holdings and a Rescue together carry the state of one launch, so a test that needs the next
// launch makes new ones.
const std::string kMine = "T8RP mine, stage 4";

using testsupport::MakeFolderLink;

// Shared helpers that name folders relative to the game folder. They build the tree file by file
// with chosen times, so that a test decides exactly which of name, size, time and bytes two files
// share.
class HoldingsTest : public testsupport::GameFolderTest {
protected:
    // Writes a replay last written `minutesAgo` minutes ago, in whole
    // seconds as every platform keeps them.
    void PutAt(const fs::path& file, const std::string& bytes, int minutesAgo) const {
        WriteFile(file, bytes);
        const auto now = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
        // Set after the write, since writing the bytes stamps the file with the present time.
        fs::last_write_time(file, now - std::chrono::minutes(minutesAgo));
    }
    void PutAt(const std::string& folder, const std::string& name, const std::string& bytes,
               int minutesAgo) const {
        PutAt(FileIn(folder, name), bytes, minutesAgo);
    }
    // The replay as a listing of its folder gives it.
    CarriedFile Listed(const std::string& folder, const std::string& name) const {
        std::vector<CarriedFile> files;
        EXPECT_TRUE(ListCarriedFiles(Folder(folder), files));
        for (const auto& f : files)
            if (f.name == name) return f;
        // A fatal assertion needs a function returning void, so a missing file is reported without
        // stopping, and the caller goes on with an empty CarriedFile.
        ADD_FAILURE() << name << " is not listed in " << folder;
        return {};
    }
    // The replay folder is passed by its identity and not by its path, which lets a link to it be
    // recognised under another name. Without a chosen set the last argument is an empty path.
    Holdings Make(const std::string& chosenSet = "") const {
        return MakeHoldings(Program(), WinDLL::IdentityOf(Folder("replay")),
                            chosenSet.empty() ? fs::path{} : Folder(chosenSet));
    }
    bool MineIsHeld(const std::string& chosenSet = "") const {
        // A new Holdings for each question: one Holdings reads a file once, so a kept one could
        // answer from bytes read before the test changed the tree.
        Holdings holdings = Make(chosenSet);
        return IsHeldElsewhere(holdings, Folder("replay"), Listed("replay", "th08_07.rpy"));
    }
    // The folders directly in the game folder whose names start with `prefix`.
    std::vector<std::string> FoldersStartingWith(std::string_view prefix) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Program())) {
            std::string name = WinDLL::PathUtf8(e.path().filename());
            if (e.is_directory() && name.starts_with(prefix)) names.push_back(name);
        }
        // Directory iteration has no fixed order; sorting lets the callers compare whole vectors.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The player's own th08_07 in the replay folder, and sets whose files
    // share its name but not its bytes.
    void PutGameFolder() const {
        // The baseline holds no second copy of kMine: ＠A's file of the same name has 20 bytes
        // against its 18. Whatever a test adds to this tree therefore decides the answer alone.
        PutAt("replay", "th08_07.rpy", kMine, 30);
        PutAt("＠A", "th08_01.rpy", "T8RP A one", 300);
        PutAt("＠A", "th08_07.rpy", "T8RP A's own seventh", 290);
        PutAt("＠B", "th08_01.rpy", "T8RP B one", 200);
    }
};

// Each case adds at most one file to the baseline and asks whether the replay folder's th08_07 is
// held. A time of 30 minutes ago is the one that th08_07 has itself, and 90 is another, so the
// table can vary name, time and bytes apart from each other.
TEST_F(HoldingsTest, HeldElsewhereMeansTheSameBytesDirectlyInAnotherFolder) {
    struct Case {
        const char* what;
        std::string folder;  // where the copy lies ("" for none)
        std::string name;
        std::string bytes;
        int minutesAgo;
        bool held;
    };
    // Differs from kMine in its last character alone, so a comparison of sizes, or of the first
    // bytes, would take the two for equal.
    const std::string sameSize = "T8RP mine, stage 5";
    // If kMine is edited to another length, the cases about equal sizes would still pass but prove
    // nothing; this stops the test instead.
    ASSERT_EQ(sameSize.size(), kMine.size());
    const std::string temporary = std::string(kTransferTempPrefix) + "th08_07.rpy";
    const Case cases[] = {
        {.what = "no copy anywhere",
         .folder = "",
         .name = "",
         .bytes = "",
         .minutesAgo = 0,
         .held = false},
        {.what = "same name and time in another set",
         .folder = "＠B",
         .name = "th08_07.rpy",
         .bytes = kMine,
         .minutesAgo = 30,
         .held = true},
        {.what = "renamed copy",
         .folder = "＠B",
         .name = "th08_24.rpy",
         .bytes = kMine,
         .minutesAgo = 30,
         .held = true},
        {.what = "same bytes at another time",
         .folder = "＠B",
         .name = "th08_07.rpy",
         .bytes = kMine,
         .minutesAgo = 90,
         .held = true},
        {.what = "renamed, same bytes at another time",
         .folder = "＠B",
         .name = "th08_11.rpy",
         .bytes = kMine,
         .minutesAgo = 90,
         .held = true},
        {.what = "same size, other bytes",
         .folder = "＠B",
         .name = "th08_07.rpy",
         .bytes = sameSize,
         .minutesAgo = 90,
         .held = false},
        // Unrelated replays often share size and time (2-second times from a
        // zip archive, spell practice of one card): only the bytes tell.
        {.what = "another name, same size and time, other bytes",
         .folder = "＠B",
         .name = "th08_03.rpy",
         .bytes = sameSize,
         .minutesAgo = 30,
         .held = false},
        // The check every mirror tool makes is no proof either (the two
        // th08_07 of a zip pack): without the record's word, bytes decide.
        {.what = "same name, size and time, other bytes",
         .folder = "＠B",
         .name = "th08_07.rpy",
         .bytes = sameSize,
         .minutesAgo = 30,
         .held = false},
        {.what = "a second copy in the replay folder only",
         .folder = "replay",
         .name = "th08_08.rpy",
         .bytes = kMine,
         .minutesAgo = 30,
         .held = false},
        {.what = "in a sub-folder of another set",
         .folder = "＠B/old",
         .name = "th08_07.rpy",
         .bytes = kMine,
         .minutesAgo = 30,
         .held = false},
        {.what = "in a rescue set cut off before its rename",
         .folder = std::string(kTransferTempPrefix) + "rescue-0a1b",
         .name = "th08_07.rpy",
         .bytes = kMine,
         .minutesAgo = 30,
         .held = false},
        {.what = "under a temporary name in another set",
         .folder = "＠B",
         .name = temporary,
         .bytes = kMine,
         .minutesAgo = 30,
         .held = false},
        {.what = "in a folder that is not a set",
         .folder = "snapshots",
         .name = "th08_07.rpy",
         .bytes = kMine,
         .minutesAgo = 90,
         .held = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The tree is rebuilt for each case. A copy left in ＠B by an earlier case would make the
        // later ones that expect false come out as held.
        fs::remove_all(Program());
        PutGameFolder();
        if (!c.folder.empty()) PutAt(c.folder, c.name, c.bytes, c.minutesAgo);
        EXPECT_EQ(MineIsHeld(), c.held);
        // Listed first as the chosen set, a folder counts the same.
        if (c.folder == "＠B") {
            // Naming the chosen set may change where the search begins but not its result, both
            // for the copies that count and for those that do not.
            EXPECT_EQ(MineIsHeld("＠B"), c.held);
        }
    }
}

// Two links, two answers: one leads back to the replay folder and must not count, the other leads
// to a folder outside the game folder and must.
TEST_F(HoldingsTest, LinkCountsByTheFolderItLeadsTo) {
    PutGameFolder();
    PutAt(dir.path() / "elsewhere" / "th08_07.rpy", kMine, 30);
    // Through this link th08_07 shows up a second time with equal bytes. Counting it would call
    // the replay safe while its single copy is the one in the replay folder.
    if (!MakeFolderLink(Folder("replay"), Folder("＠mirror")))
        GTEST_SKIP() << "the platform makes no folder links";
    // The replay folder under another name holds nothing of its own.
    EXPECT_FALSE(MineIsHeld());

    // The first link has shown that the platform makes them, so a failure here is an error and no
    // reason to skip.
    ASSERT_TRUE(MakeFolderLink(dir.path() / "elsewhere", Folder("＠linked")));
    EXPECT_TRUE(MineIsHeld());
}

// AddHeldCopy is told here of files that do not exist. The claim must not be believed on name,
// size and time, since a caller may give up its own copy on the strength of the answer.
TEST_F(HoldingsTest, AddedCopyCountsByItsBytesNotByItsStamp) {
    PutGameFolder();
    Holdings holdings = Make();
    const CarriedFile mine = Listed("replay", "th08_07.rpy");
    // A name and a stamp alone are no copy: there are no bytes to compare.
    AddHeldCopy(holdings, Folder("＠new"), "th08_07 (2).rpy", mine.stamp);
    EXPECT_FALSE(IsHeldElsewhere(holdings, Folder("replay"), mine));
    // The same claim under the replay's own name, the closest match a stamp can give, still
    // without a file behind it.
    AddHeldCopy(holdings, Folder("＠new"), "th08_07.rpy", mine.stamp);
    EXPECT_FALSE(IsHeldElsewhere(holdings, Folder("replay"), mine));
    // A copy that is there counts, found by its bytes (each file is read
    // once per launch, so this is the next launch's look).
    PutAt("＠new", "th08_07.rpy", kMine, 30);
    // The earlier Holdings has already looked at this path and found nothing there, so the file
    // written since is asked for through a new one.
    Holdings next = Make();
    EXPECT_TRUE(IsHeldElsewhere(next, Folder("replay"), mine));
}

TEST(RescueSetName, IsTheLocalTimeWithANumberWhenTaken) {
    struct Case {
        int year, month, day, hour, minute, second, attempt;
        const char* name;
    };
    // Attempt 1 gives the bare time and later attempts add their number in brackets, as in
    // \"(2)\". The time is written with dots because Windows allows no colon in a file name.
    // Single digits are padded to two, which keeps the names in order of time when sorted.
    const Case cases[] = {
        {2026, 3, 4, 5, 6, 7, 1, "＠退避 2026-03-04 05.06.07"},
        {2026, 3, 4, 5, 6, 7, 2, "＠退避 2026-03-04 05.06.07 (2)"},
        {2026, 12, 31, 23, 59, 59, 12, "＠退避 2026-12-31 23.59.59 (12)"},
        {2040, 1, 1, 0, 0, 0, 1, "＠退避 2040-01-01 00.00.00"},
    };
    for (const auto& c : cases) {
        std::tm local{};
        // std::tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2.
        local.tm_year = c.year - 1900;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        // A negative value lets mktime find out whether summer time applies. The fields go in as
        // local time and RescueSetName gives local time back, so the expected names hold in
        // whatever time zone the test runs.
        local.tm_isdst = -1;
        const std::time_t when = std::mktime(&local);
        // mktime returns -1 for a time it cannot represent; the row for 2040 would end here with a
        // 32-bit time_t, which stops in January 2038.
        ASSERT_NE(when, static_cast<std::time_t>(-1));
        EXPECT_EQ(RescueSetName(when, c.attempt), c.name);
        // A folder name Windows takes, and a set a launch may name.
        EXPECT_TRUE(IsAcceptableSetName(c.name)) << c.name;
    }
}

// Starts with two replays to save: th08_07, whose bytes no set has, and th08_01, which ＠A holds in
// an older state. ＠C brings files for the name clashes, among them one without an extension.
class SaveIntoRescueTest : public HoldingsTest {
protected:
    void SetUp() override {
        PutAt("replay", "th08_07.rpy", kMine, 30);
        PutAt("replay", "th08_01.rpy", "T8RP one, saved again", 20);
        PutAt("＠A", "th08_01.rpy", "T8RP one", 300);
        PutAt("＠C", "th08_07.rpy", "T8RP seventh of ＠C", 400);
        PutAt("＠C", "notes", "not a replay", 410);
        // Made last, so that the launch's view begins with the files above in place.
        holdings = Make();
    }
    std::vector<CarriedFile> ListedAll(const std::string& folder) const {
        std::vector<CarriedFile> files;
        EXPECT_TRUE(ListCarriedFiles(Folder(folder), files));
        return files;
    }
    Holdings holdings;
    // Passed to each save of a launch. An empty setName means that no set has been made yet; the
    // first save that copies something fills in the name and folder, and later ones add to them.
    Rescue rescue;
};

// Saves twice for different reasons through one Rescue. The second call must find the set made by
// the first and not start another.
TEST_F(SaveIntoRescueTest, OneSetPerLaunchTakesEveryCallAndKeepsTheTimes) {
    const CarriedFile mine = Listed("replay", "th08_07.rpy");
    const CarriedFile changed = Listed("replay", "th08_01.rpy");
    ASSERT_TRUE(SaveIntoRescue(rescue, holdings, Folder("replay"), {mine},
                               RescueReason::OnlyInReplayFolder));
    const std::string first = rescue.setName;
    EXPECT_TRUE(first.starts_with(kRescueSetPrefix)) << first;
    EXPECT_EQ(rescue.folder, Folder(first));
    ASSERT_TRUE(
        SaveIntoRescue(rescue, holdings, Folder("replay"), {changed}, RescueReason::SetHadAnother));

    EXPECT_EQ(rescue.setName, first);
    EXPECT_EQ(FoldersStartingWith(kRescueSetPrefix), std::vector<std::string>{first});
    // A set is built under a temporary name and renamed when it is ready, so a folder still
    // carrying the prefix would mean that the rename did not happen.
    EXPECT_TRUE(FoldersStartingWith(kTransferTempPrefix).empty());
    EXPECT_EQ(Contents(first),
              (FileMap{{"th08_01.rpy", "T8RP one, saved again"}, {"th08_07.rpy", kMine}}));
    // The names stand in the order of saving, not sorted, while the two counters split the same
    // files by the reason given.
    EXPECT_EQ(rescue.names, (std::vector<std::string>{"th08_07.rpy", "th08_01.rpy"}));
    EXPECT_EQ(rescue.onlyInReplayFolder, 1u);
    EXPECT_EQ(rescue.setHadAnother, 1u);
    for (const char* name : {"th08_07.rpy", "th08_01.rpy"})
        EXPECT_EQ(fs::last_write_time(FileIn(first, name)),
                  fs::last_write_time(FileIn("replay", name)))
            << name;
    // Copies: the replay folder still has its files, and the holdings now
    // know where they are held.
    EXPECT_EQ(Contents("replay").size(), 2u);
    // Nothing else in the tree has these bytes, so the answer can come from the rescue set alone.
    // It is the Holdings used for saving that must know, without being made again.
    EXPECT_TRUE(IsHeldElsewhere(holdings, Folder("replay"), mine));
    EXPECT_TRUE(IsHeldElsewhere(holdings, Folder("replay"), changed));
}

// In the first round ＠C's th08_07 finds its name taken and becomes \"th08_07 (2).rpy\", while
// notes is free. In the second round they become \"th08_07 (3).rpy\" and \"notes (2)\". The number
// goes before the extension, or at the end where there is none, and equal bytes are not merged
// into one file.
TEST_F(SaveIntoRescueTest, NameTakenInTheRescueSetGetsANumber) {
    ASSERT_TRUE(SaveIntoRescue(rescue, holdings, Folder("replay"), ListedAll("replay"),
                               RescueReason::OnlyInReplayFolder));
    // ＠C's files of the same names, and a second time.
    for (int round = 0; round < 2; ++round)
        ASSERT_TRUE(SaveIntoRescue(rescue, holdings, Folder("＠C"), ListedAll("＠C"),
                                   RescueReason::SetHadAnother));

    EXPECT_EQ(Contents(rescue.setName), (FileMap{{"notes", "not a replay"},
                                                 {"notes (2)", "not a replay"},
                                                 {"th08_01.rpy", "T8RP one, saved again"},
                                                 {"th08_07 (2).rpy", "T8RP seventh of ＠C"},
                                                 {"th08_07 (3).rpy", "T8RP seventh of ＠C"},
                                                 {"th08_07.rpy", kMine}}));
    std::vector<std::string> names = rescue.names;
    std::sort(names.begin(), names.end());
    // The recorded names must be those the copies got in the set, numbers included, and not the
    // names they had at the source.
    EXPECT_EQ(names, testsupport::FileNames(rescue.folder));
}

TEST_F(SaveIntoRescueTest, SetNameTakenGetsANumber) {
    // Every name this test's seconds can give is taken.
    const std::time_t now = std::time(nullptr);
    // Covers 33 seconds, so the first attempt meets a taken name in whichever of them the save
    // runs, and the second attempt gives the \"(2)\" expected below.
    for (std::time_t t = now - 2; t <= now + 30; ++t)
        WriteFile(Folder(RescueSetName(t, 1)) / "th08_25.rpy", "T8RP an older rescue");
    const FileMap before = testsupport::TreeContents(Program());

    ASSERT_TRUE(SaveIntoRescue(rescue, holdings, Folder("replay"),
                               {Listed("replay", "th08_07.rpy")},
                               RescueReason::OnlyInReplayFolder));

    EXPECT_TRUE(rescue.setName.starts_with(kRescueSetPrefix) && rescue.setName.ends_with(" (2)"))
        << rescue.setName;
    EXPECT_EQ(Contents(rescue.setName), (FileMap{{"th08_07.rpy", kMine}}));
    FileMap after = testsupport::TreeContents(Program());
    // Takes the new set out of the listing; what remains must equal the state before, so no older
    // rescue set was written into. The older names lack the \"(2)\" and do not match the prefix.
    // erase returns the next entry, which keeps the iterator valid.
    for (auto it = after.begin(); it != after.end();)
        it = it->first.starts_with(rescue.setName) ? after.erase(it) : std::next(it);
    EXPECT_EQ(after, before);
}

TEST_F(SaveIntoRescueTest, FailedCopyMakesNoSetAndTeachesTheHoldingsNothing) {
    const CarriedFile mine = Listed("replay", "th08_07.rpy");
    CarriedFile gone = mine;
    gone.name = "th08_09.rpy";  // listed, then removed before the copy
    // The key is derived from the name, so it has to follow when the name is changed by hand.
    gone.key = WinDLL::NameKey(gone.name);

    std::vector<FailedFile> failed;
    EXPECT_FALSE(SaveIntoRescue(rescue, holdings, Folder("replay"), {gone},
                                RescueReason::OnlyInReplayFolder, &failed));
    EXPECT_EQ(failed, (std::vector<FailedFile>{{"th08_09.rpy", WinDLL::FileFailure::NotFound}}));
    // With its one copy failed, the call must leave the Rescue as it was, or the next save would
    // take a set that does not exist for one already made.
    EXPECT_TRUE(rescue.setName.empty());
    EXPECT_TRUE(rescue.names.empty());
    EXPECT_TRUE(FoldersStartingWith(kRescueSetPrefix).empty());
    EXPECT_TRUE(FoldersStartingWith(kTransferTempPrefix).empty());

    // Into a set already made, the copies made beside the failure stay and
    // are told.
    const CarriedFile changed = Listed("replay", "th08_01.rpy");
    ASSERT_TRUE(
        SaveIntoRescue(rescue, holdings, Folder("replay"), {changed}, RescueReason::SetHadAnother));
    // The missing file comes first, to show that the copying goes on behind it. The result is
    // false although th08_07 was saved, so false does not mean that nothing was copied. The list
    // of failures is left out, as it is optional.
    EXPECT_FALSE(SaveIntoRescue(rescue, holdings, Folder("replay"), {gone, mine},
                                RescueReason::OnlyInReplayFolder));
    EXPECT_EQ(Contents(rescue.setName),
              (FileMap{{"th08_01.rpy", "T8RP one, saved again"}, {"th08_07.rpy", kMine}}));
    EXPECT_EQ(rescue.names, (std::vector<std::string>{"th08_01.rpy", "th08_07.rpy"}));
    EXPECT_TRUE(IsHeldElsewhere(holdings, Folder("replay"), mine));
}

// Here the failure falls in the call that makes the set, and between two good files. The set must
// still get its final name with both of them, while the caller learns from the result and from
// failed what is missing.
TEST_F(SaveIntoRescueTest, OneFileThatCannotBeCopiedKeepsNoOtherOut) {
    const CarriedFile mine = Listed("replay", "th08_07.rpy");
    const CarriedFile changed = Listed("replay", "th08_01.rpy");
    CarriedFile gone = mine;
    gone.name = "th08_09.rpy";  // listed, then removed before the copy
    gone.key = WinDLL::NameKey(gone.name);

    std::vector<FailedFile> failed;
    EXPECT_FALSE(SaveIntoRescue(rescue, holdings, Folder("replay"), {changed, gone, mine},
                                RescueReason::OnlyInReplayFolder, &failed));
    EXPECT_EQ(failed, (std::vector<FailedFile>{{"th08_09.rpy", WinDLL::FileFailure::NotFound}}));
    // Contents needs a real set name, so the test stops if none was made.
    ASSERT_FALSE(rescue.setName.empty());
    EXPECT_EQ(Contents(rescue.setName),
              (FileMap{{"th08_01.rpy", "T8RP one, saved again"}, {"th08_07.rpy", kMine}}));
    EXPECT_EQ(rescue.names, (std::vector<std::string>{"th08_01.rpy", "th08_07.rpy"}));
    // Counts the copies made and not the files asked for: 2 of 3.
    EXPECT_EQ(rescue.onlyInReplayFolder, 2u);
    EXPECT_TRUE(IsHeldElsewhere(holdings, Folder("replay"), mine));
    EXPECT_TRUE(FoldersStartingWith(kTransferTempPrefix).empty());
}

TEST_F(SaveIntoRescueTest, NothingToSaveMakesNoSet) {
    // An empty list is a success, not a failure, so a caller can pass on whatever it found without
    // checking first.
    EXPECT_TRUE(
        SaveIntoRescue(rescue, holdings, Folder("replay"), {}, RescueReason::OnlyInReplayFolder));
    EXPECT_TRUE(rescue.setName.empty());
    EXPECT_TRUE(FoldersStartingWith(kRescueSetPrefix).empty());
}

// Works on folders that a launch left under the temporary prefix before their rename. They may
// hold the last copy of a replay, so they are neither kept as they are nor simply deleted.
class StaleRescueTest : public HoldingsTest {
protected:
    // Gives names that differ in their last character; with n from 0 to 9, 32 hexadecimal digits
    // follow \"rescue-\".
    std::string Stale(int n) const {
        return std::string(kTransferTempPrefix) + "rescue-0123456789abcdef0123456789abcde" +
               std::to_string(n);
    }
    // What one launch does with the stale rescue sets it finds.
    void Complete(Rescue& into) const {
        // A new Holdings for each call, so that a second call sees the folders as the first one
        // left them.
        Holdings holdings = Make();
        CompleteStaleRescues(into, holdings);
    }
    Rescue rescue;
};

// One stale folder with four kinds of file: a copy that ＠B holds, a replay found nowhere else,
// another that is read-only, and a file under a temporary name. The second and third must reach
// the rescue set, and the other two go away with the folder.
TEST_F(StaleRescueTest, WhatNoOtherFolderHoldsBecomesTheRescueSet) {
    PutAt("＠B", "th08_05.rpy", "T8RP five", 200);
    PutAt(Stale(1), "th08_05.rpy", "T8RP five", 200);  // ＠B holds it
    PutAt(Stale(1), "th08_01.rpy", "T8RP one, only here", 20);
    PutAt(Stale(1), "th08_02.rpy", "T8RP two, only here", 25);
    // A read-only file can refuse to be removed on some platforms, yet the stale folder has to be
    // gone at the end.
    testsupport::MakeReadOnly(FileIn(Stale(1), "th08_02.rpy"));
    PutAt(Stale(1), std::string(kTransferTempPrefix) + "th08_03.rpy", "T8RP thr", 1);
    // Read beforehand, because the stale folder no longer exists when the times are compared.
    const auto time = fs::last_write_time(FileIn(Stale(1), "th08_01.rpy"));

    Complete(rescue);

    ASSERT_TRUE(rescue.setName.starts_with(kRescueSetPrefix)) << rescue.setName;
    EXPECT_EQ(Contents(rescue.setName), (FileMap{{"th08_01.rpy", "T8RP one, only here"},
                                                 {"th08_02.rpy", "T8RP two, only here"}}));
    EXPECT_EQ(fs::last_write_time(FileIn(rescue.setName, "th08_01.rpy")), time);
    std::vector<std::string> names = rescue.names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"th08_01.rpy", "th08_02.rpy"}));
    // Replays recovered from a stale folder are counted under this reason too.
    EXPECT_EQ(rescue.onlyInReplayFolder, 2u);
    EXPECT_FALSE(fs::exists(Folder(Stale(1))));
    EXPECT_EQ(Contents("＠B"), (FileMap{{"th08_05.rpy", "T8RP five"}}));
}

// Neither copy agrees with ＠B's file in name, and one differs in time as well. Their bytes are
// held all the same, so the folder is removed and no rescue set is made.
TEST_F(StaleRescueTest, StaleFolderOfHeldCopiesGoesAway) {
    PutAt("＠B", "th08_05.rpy", "T8RP five", 200);
    PutAt(Stale(1), "th08_05 (2).rpy", "T8RP five", 200);
    PutAt(Stale(1), "th08_06.rpy", "T8RP five", 30);  // same bytes, another time

    Complete(rescue);

    EXPECT_TRUE(rescue.setName.empty());
    EXPECT_FALSE(fs::exists(Folder(Stale(1))));
    EXPECT_TRUE(FoldersStartingWith(kRescueSetPrefix).empty());
    EXPECT_EQ(Contents("＠B"), (FileMap{{"th08_05.rpy", "T8RP five"}}));
}

// The test holds for either order of the two folders. If the first becomes the set, the second
// waits, and the next launch drops its th08_04 as already held. If the second becomes the set, it
// has both replays and the first folder has nothing left to add.
TEST_F(StaleRescueTest, OneRescueSetPerLaunchAndTheRestWaitsForTheNext) {
    PutAt(Stale(1), "th08_01.rpy", "T8RP one of the first", 50);
    PutAt(Stale(2), "th08_01.rpy", "T8RP one of the second", 40);
    PutAt(Stale(2), "th08_04.rpy", "T8RP one of the first", 50);  // held by the first

    Complete(rescue);
    ASSERT_FALSE(rescue.setName.empty());
    EXPECT_EQ(FoldersStartingWith(kRescueSetPrefix), std::vector<std::string>{rescue.setName});
    // One folder may remain or none, depending on that order.
    EXPECT_LE(FoldersStartingWith(kTransferTempPrefix).size(), 1u);

    // A new Rescue stands for the next launch; with the old one the remaining replay would go into
    // the set already made.
    Rescue next;
    Complete(next);

    EXPECT_TRUE(FoldersStartingWith(kTransferTempPrefix).empty());
    // Each replay is kept, once: a copy that one rescue set holds went away
    // from the other, whichever came first.
    std::vector<std::string> kept;
    // Gathers the bytes in a vector and not in a std::set, so that a replay kept twice would show
    // up as an extra entry.
    for (const std::string& set : FoldersStartingWith(kRescueSetPrefix))
        for (const auto& [name, bytes] : Contents(set)) kept.push_back(bytes);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"T8RP one of the first", "T8RP one of the second"}));
}

TEST_F(StaleRescueTest, LinkOfATemporaryNameIsNotFollowed) {
    PutAt("＠B", "th08_05.rpy", "T8RP five", 200);
    // This second copy sets the trap: if the link were followed, th08_05 would count as held by
    // ＠C, and clearing the stale folder would delete ＠B's own file through the link.
    PutAt("＠C", "th08_05.rpy", "T8RP five", 200);
    if (!MakeFolderLink(Folder("＠B"), Folder(Stale(1))))
        GTEST_SKIP() << "the platform makes no folder links";

    Complete(rescue);

    EXPECT_EQ(Contents("＠B"), (FileMap{{"th08_05.rpy", "T8RP five"}}));
    // The link itself stays in place too, neither removed nor renamed into a rescue set.
    EXPECT_TRUE(WinDLL::IsLink(Folder(Stale(1))));
    EXPECT_TRUE(rescue.setName.empty());
}

}  // namespace
