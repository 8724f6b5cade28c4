// The file list of a set and the renaming between standard and user data, on
// the disk: which files the list shows, which file a rename takes, and that
// it never takes another replay's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "ReplayFiles.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;
using testsupport::FileMap;
using testsupport::U8;

namespace {

using Names = std::vector<std::string>;

// Sorts its own copy, taken by value. The tests put both the expected and the actual list through
// it, so they don't depend on the order in which a folder yields its files. The order goes by
// character code, which puts "TH08_02.RPY" before "th08_01.rpy".
Names Sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds a new fixture object for each test, so each gets a TempDir object of its own.
// The set folder is not made here: a test has to create it, through PutFiles or
// create_directories, before it expects anything in it.
class ReplayFilesTest : public ::testing::Test {
protected:
    // Only builds the path. The full-width ＠ makes the folder name non-ASCII, so the calls under
    // test have to cope with such a path.
    fs::path Set() const { return dir.path() / U8("＠A"); }

    testsupport::TempDir dir;
};

// ---- The file list ----

TEST_F(ReplayFilesTest, ListsTheReplayFilesOfTheFolderOnly) {
    // The first four names are the ones expected back: the extension counts in any letter case,
    // and the rest of the name may hold Japanese. Each of the others misses in its own way: a
    // longer extension, ".rpy" not at the end, no dot at all, or a leading dot.
    testsupport::PutFiles(Set(), {{"th08_01.rpy", "1"},
                                  {"TH08_02.RPY", "2"},
                                  {"th08_03.Rpy", "3"},
                                  {"th08_ud慧音04.rpy", "4"},
                                  {"th08_05.rpyx", "5"},  // "*.rpy" matches its short name
                                  {"th08_06.rpy.txt", "6"},
                                  {"readme.txt", ""},
                                  {"rpy", ""},
                                  {".th08_07.rpy", "7"}});  // hidden here and under Wine
    // The name fits but it is a folder, so a check of the name alone would wrongly list it.
    fs::create_directories(Set() / "th08_08.rpy");
    // A fitting file one level down: the list must not descend into subfolders.
    testsupport::WriteFile(Set() / "sub" / "th08_09.rpy", "9");
    const auto listed = ListReplayFiles(Set());
    // Stops the test here if the folder could not be listed, since the next check dereferences the
    // optional.
    ASSERT_TRUE(listed);
    EXPECT_EQ(Sorted(*listed),
              Sorted({"th08_01.rpy", "TH08_02.RPY", "th08_03.Rpy", "th08_ud慧音04.rpy"}));
}

#ifdef _WIN32
TEST_F(ReplayFilesTest, LeavesOutHiddenAndSystemFiles) {
    testsupport::PutFiles(Set(), {{"th08_01.rpy", "1"}});
    // Starts with the one plain file. The loop adds each file whose attribute did not stick,
    // because such a file is an ordinary one and has to be listed.
    Names expected{"th08_01.rpy"};
    for (auto [name, attribute] : {std::pair{"th08_02.rpy", FILE_ATTRIBUTE_HIDDEN},
                                   std::pair{"th08_03.rpy", FILE_ATTRIBUTE_SYSTEM}}) {
        const fs::path file = Set() / name;
        // The file must exist before its attribute can be set.
        testsupport::WriteFile(file, name);
        // Not every file system under Wine keeps the attribute.
        if (!SetFileAttributesW(file.c_str(), attribute) ||
            !(GetFileAttributesW(file.c_str()) & attribute))
            expected.push_back(name);
    }
    const auto listed = ListReplayFiles(Set());
    ASSERT_TRUE(listed);
    EXPECT_EQ(Sorted(*listed), Sorted(expected));
}
#endif

TEST_F(ReplayFilesTest, AnEmptyFolderListsNothingAMissingOneCannotBeListed) {
    fs::create_directories(Set());
    // An optional without a value never equals a vector, so this also proves that an empty folder
    // counts as listed and is told apart from a missing one.
    EXPECT_EQ(ListReplayFiles(Set()), Names{});
    EXPECT_EQ(ListReplayFiles(dir.path() / U8("＠gone")), std::nullopt);
}

// ---- Renaming ----

constexpr auto kToUser = ReplayNameForm::UserData;
constexpr auto kToStandard = ReplayNameForm::StandardData;

// One row of the table below. The rows use designated initializers, which must follow the order of
// these fields; userTag and after have defaults and may be left out.
struct RenameCase {
    const char* what;
    FileMap files;  // in the set before
    const char* listed;
    ReplayNameForm to;
    // With this tag, "th08_01.rpy" becomes "th08_udkt01.rpy".
    const char* userTag = "kt";
    RenameOutcome outcome;
    // Since empty stands for "as before", a row cannot express that the set ends up with no files.
    FileMap after = {};  // in the set afterwards; empty: as before
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RenameCase. Without it, a failure would print the row as raw bytes.
void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.what; }

// Adds only the parameter interface, because ReplayFilesTest already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class Renaming : public ReplayFilesTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(Renaming, RenamesTheListedFileOrLeavesTheSetAsItWas) {
    const RenameCase& c = GetParam();
    testsupport::PutFiles(Set(), c.files);
    EXPECT_EQ(RenameReplay(Set(), c.listed, c.to, c.userTag), c.outcome);
    // Compares names together with contents, so it shows which file took the new name and also
    // catches a refused rename that still changed something.
    EXPECT_EQ(testsupport::FileContents(Set()), c.after.empty() ? c.files : c.after);
}

// The last argument turns each row's what into part of the test name, so these must be unique and
// made of letters and digits only. AlreadyNamedSo expects Renamed but gives no after: the call
// succeeds while the name stays the same. The rows with a slash or a colon in the tag expect
// Failed and an untouched set.
INSTANTIATE_TEST_SUITE_P(
    Replays, Renaming,
    ::testing::Values(RenameCase{.what = "ToUser",
                                 .files = {{"th08_01.rpy", "one"}, {"th08_02.rpy", "two"}},
                                 .listed = "th08_01.rpy",
                                 .to = kToUser,
                                 .outcome = RenameOutcome::Renamed,
                                 .after = {{"th08_udkt01.rpy", "one"}, {"th08_02.rpy", "two"}}},
                      RenameCase{.what = "ToStandard",
                                 .files = {{"th08_udkt01.rpy", "one"}},
                                 .listed = "th08_udkt01.rpy",
                                 .to = kToStandard,
                                 .outcome = RenameOutcome::Renamed,
                                 .after = {{"th08_01.rpy", "one"}}},
                      RenameCase{.what = "JapaneseTag",
                                 .files = {{"th08_01.rpy", "one"}},
                                 .listed = "th08_01.rpy",
                                 .to = kToUser,
                                 .userTag = "慧音",
                                 .outcome = RenameOutcome::Renamed,
                                 .after = {{"th08_ud慧音01.rpy", "one"}}},
                      // The list's spelling may differ from the disk's in letter case; the
                      // new name follows the disk's.
                      RenameCase{.what = "ListedInOtherLetterCase",
                                 .files = {{"TH08_01.RPY", "one"}},
                                 .listed = "th08_01.rpy",
                                 .to = kToUser,
                                 .outcome = RenameOutcome::Renamed,
                                 .after = {{"TH08_udkt01.RPY", "one"}}},
                      // Its second part is six characters already.
                      RenameCase{.what = "AlreadyNamedSo",
                                 .files = {{"th08_udkt01_b.rpy", "one"}},
                                 .listed = "th08_udkt01_b.rpy",
                                 .to = kToStandard,
                                 .outcome = RenameOutcome::Renamed},
                      RenameCase{.what = "UserDataRefused",
                                 .files = {{"th08_ud01.rpy", "one"}},
                                 .listed = "th08_ud01.rpy",
                                 .to = kToUser,
                                 .outcome = RenameOutcome::AlreadyUserData},
                      RenameCase{.what = "StandardDataRefused",
                                 .files = {{"th08_25.rpy", "one"}},
                                 .listed = "th08_25.rpy",
                                 .to = kToStandard,
                                 .outcome = RenameOutcome::AlreadyStandard},
                      RenameCase{.what = "NoSecondPart",
                                 .files = {{"th08.rpy", "one"}},
                                 .listed = "th08.rpy",
                                 .to = kToUser,
                                 .outcome = RenameOutcome::NoSecondPart},
                      RenameCase{.what = "RemovedSinceListed",
                                 .files = {{"th08_02.rpy", "two"}},
                                 .listed = "th08_01.rpy",
                                 .to = kToUser,
                                 .outcome = RenameOutcome::NotThere},
                      // The standard name is another replay's: both stay as they are.
                      RenameCase{
                          .what = "NewNameTaken",
                          .files = {{"th08_01.rpy", "standard"}, {"th08_udkt01.rpy", "user"}},
                          .listed = "th08_udkt01.rpy",
                          .to = kToStandard,
                          .outcome = RenameOutcome::Failed},
                      RenameCase{.what = "SlashInTag",
                                 .files = {{"th08_01.rpy", "one"}},
                                 .listed = "th08_01.rpy",
                                 .to = kToUser,
                                 .userTag = "../",
                                 .outcome = RenameOutcome::Failed},
                      RenameCase{.what = "ColonInTag",
                                 .files = {{"th08_01.rpy", "one"}},
                                 .listed = "th08_01.rpy",
                                 .to = kToUser,
                                 .userTag = "a:b",
                                 .outcome = RenameOutcome::Failed}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ReplayFilesTest, AFolderOfTheListedNameIsNotRenamed) {
    fs::create_directories(Set() / "th08_01.rpy");
    // A folder of that name counts as no replay at all, hence NotThere and not Failed.
    EXPECT_EQ(RenameReplay(Set(), "th08_01.rpy", kToUser, "kt"), RenameOutcome::NotThere);
    EXPECT_TRUE(fs::is_directory(Set() / "th08_01.rpy"));
    // A set folder that is missing altogether gives the same outcome as a missing file.
    EXPECT_EQ(RenameReplay(dir.path() / U8("＠gone"), "th08_01.rpy", kToUser, "kt"),
              RenameOutcome::NotThere);
}

// Where letter case makes two files, the one spelt as listed is renamed, not
// the other replay.
TEST_F(ReplayFilesTest, TheFileSpeltAsListedIsRenamed) {
    // The names differ only in letter case. Where the file system folds case, both writes reach
    // one file, a single name is left, and the test is skipped.
    testsupport::PutFiles(Set(), {{"th08_01.rpy", "lower"}, {"TH08_01.rpy", "upper"}});
    if (testsupport::FileNames(Set()).size() != 2)
        GTEST_SKIP() << "this file system folds letter case";
    EXPECT_EQ(RenameReplay(Set(), "TH08_01.rpy", kToUser, "kt"), RenameOutcome::Renamed);
    // The contents tell the two apart: "upper" must be under the new name, which keeps the
    // capitals of "TH08", and "lower" must still have its old one.
    EXPECT_EQ(testsupport::FileContents(Set()),
              (FileMap{{"th08_01.rpy", "lower"}, {"TH08_udkt01.rpy", "upper"}}));
}

}  // namespace
