// The folder walk that finds the replay sets: breadth-first, in the order the
// platform lists each folder, links listed but not entered.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "WinDLL.h"
#include "mParts.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::U8;
using testsupport::WriteFile;

namespace {

using Names = std::vector<std::string>;

struct CutCase {
    const char* what;
    std::string text;
    std::string cut;
};
std::ostream& operator<<(std::ostream& out, const CutCase& c) { return out << c.what; }

class CutAtNullTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutAtNullTest, KeepsTheTextBeforeTheFirstNul) {
    EXPECT_EQ(CutAtNull(GetParam().text), GetParam().cut);
}

INSTANTIATE_TEST_SUITE_P(Texts, CutAtNullTest,
                         ::testing::Values(CutCase{"NulInside", std::string("ab\0cd", 5), "ab"},
                                           CutCase{"NoNul", "abc", "abc"}, CutCase{"Empty", "", ""},
                                           CutCase{"NulFirst", std::string("\0abc", 4), ""},
                                           // A name field: the name, its NUL, then what an older
                                           // longer name left behind.
                                           CutCase{"NameField",
                                                   std::string("＠A\0ongername\0\0", 16), "＠A"}),
                         [](const auto& info) { return std::string(info.param.what); });

// Every listing the program reads: the names whole and exact, the folder
// and its parent left out (Windows' name field is MAX_PATH long and padded).
TEST(ListEntries, GivesEachNameCutAtItsNulWithoutTheFolderAndItsParent) {
    TempDir dir;
    const Names made = {"th08_01.rpy", "＠A", ".kel-part-0123", "x"};
    WriteFile(dir.path() / U8(made[0]), "one");
    fs::create_directory(dir.path() / U8(made[1]));
    WriteFile(dir.path() / U8(made[2]), "cut");
    WriteFile(dir.path() / U8(made[3]), "");
    for (auto detail :
         {WinDLL::FolderDetail::Kinds, WinDLL::FolderDetail::Full, WinDLL::FolderDetail::Links}) {
        auto entries = ListEntries(dir.path(), detail);
        ASSERT_TRUE(entries);
        Names names;
        for (const auto& e : *entries) names.push_back(e.name);
        std::sort(names.begin(), names.end());
        Names expected = made;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
    EXPECT_FALSE(ListEntries(dir.path() / "missing"));
}

class ScanFoldersTest : public ::testing::Test {
protected:
    const fs::path& root() const { return dir_.path(); }

    void Make(std::initializer_list<std::string> folders) const {
        for (const auto& folder : folders) fs::create_directories(root() / U8(folder));
    }

    // The folders directly in `relative`, in the order the platform lists them.
    Names Listed(const std::string& relative = "") const {
        Names names;
        for (const auto& entry : fs::directory_iterator(root() / U8(relative)))
            if (entry.is_directory()) names.push_back(WinDLL::PathUtf8(entry.path().filename()));
        return names;
    }

    TempDir dir_;
};

Names Sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

void Append(Names& to, const Names& more) { to.insert(to.end(), more.begin(), more.end()); }

using testsupport::MakeLink;

TEST_F(ScanFoldersTest, TopLevelFoldersComeInTheOrderThePlatformListsThem) {
    Make({"replay", "＠A", "＠B", "snap"});
    const Names order = Listed();
    ASSERT_EQ(Sorted(order), Sorted({"replay", "＠A", "＠B", "snap"}));

    EXPECT_EQ(ScanFolders(root()), order);
    Names sets = order;
    std::erase_if(sets, [](const std::string& name) { return name == "replay" || name == "snap"; });
    EXPECT_EQ(FindReplaySets(root()), sets);
}

TEST_F(ScanFoldersTest, VisitsAllFoldersOfOneLevelBeforeTheNext) {
    Make({"＠A/＠C", "＠D/＠G", "＠A/＠E/＠F"});
    // The top level, then each top-level folder's own in that order, then
    // the one third-level folder.
    Names expected = Listed();
    for (const auto& top : Listed()) Append(expected, Listed(top));
    Append(expected, {"＠F"});
    ASSERT_EQ(expected.size(), 6u);

    EXPECT_EQ(ScanFolders(root()), expected);
    EXPECT_EQ(FindReplaySets(root()), expected);
}

TEST_F(ScanFoldersTest, NestedSetIsListedUnderItsBareName) {
    Make({"plain/＠C", "plain/＠C/deeper"});
    EXPECT_EQ(ScanFolders(root()), (Names{"plain", "＠C", "deeper"}));
    EXPECT_EQ(FindReplaySets(root()), Names{"＠C"});
    // A switch would look for it beside the program, where it is not.
    EXPECT_FALSE(fs::exists(root() / U8("＠C")));
}

TEST_F(ScanFoldersTest, OnlyAFullWidthAtAsFirstCharacterMakesASet) {
    const std::string longName = "＠" + std::string(120, 'n');
    Make({"@ascii", "A＠", "＠", "＠＠x", "Ａfull-width A", "＃x", " ＠blank", "＠set", longName});
    Names expected = Listed();
    std::erase_if(expected, [](const std::string& name) { return !name.starts_with("＠"); });
    ASSERT_EQ(Sorted(expected), Sorted({"＠", "＠＠x", "＠set", longName}));

    EXPECT_EQ(FindReplaySets(root()), expected);
}

TEST_F(ScanFoldersTest, FilesAreNotListed) {
    Make({"＠set"});
    WriteFile(root() / U8("＠file.rpy"), "T8RP");
    WriteFile(root() / U8("＠nodot"), "");
    WriteFile(root() / U8("＠set/＠inner"), "");
    EXPECT_EQ(ScanFolders(root()), Names{"＠set"});
}

TEST_F(ScanFoldersTest, HiddenFoldersCount) {
    Make({".hidden/＠X"});
#ifdef _WIN32
    for (const char* folder : {".hidden", ".hidden/＠X"})
        ASSERT_TRUE(SetFileAttributesW((root() / U8(folder)).c_str(),
                                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
#endif
    EXPECT_EQ(ScanFolders(root()), (Names{".hidden", "＠X"}));
    EXPECT_EQ(FindReplaySets(root()), Names{"＠X"});
}

TEST_F(ScanFoldersTest, NoSubFoldersGivesNoNames) {
    WriteFile(root() / "th08.cfg", "x");
    int calls = 0;
    EXPECT_EQ(ScanFolders(root(), [&] { ++calls; }), Names{});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(FindReplaySets(root()), Names{});
}

TEST_F(ScanFoldersTest, MissingRootGivesNoNames) {
    int calls = 0;
    EXPECT_EQ(ScanFolders(root() / "missing", [&] { ++calls; }), Names{});
    EXPECT_EQ(calls, 1);
}

TEST_F(ScanFoldersTest, CallsBackOnceAfterEachVisitedFolder) {
    Make({"a/b/c", "a/d", "e"});
    int calls = 0;
    const Names names = ScanFolders(root(), [&] { ++calls; });
    EXPECT_EQ(names.size(), 5u);
    EXPECT_EQ(calls, 6);  // the root and each of the five
}

TEST_F(ScanFoldersTest, FolderThatCannotBeListedContributesNothing) {
    Make({"p/p1", "q/q1"});
    const Names top = Listed();
    // Once the root is done, "q" waits in the queue; make it a file, so that
    // listing it fails whoever runs the test.
    int calls = 0;
    const Names names = ScanFolders(root(), [&] {
        if (++calls != 1) return;
        fs::remove_all(root() / "q");
        WriteFile(root() / "q", "not a folder");
    });
    Names expected = top;
    expected.push_back("p1");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(calls, 4);  // root, p, q and p1: the failed one counts as visited
}

TEST_F(ScanFoldersTest, FolderLinkIsListedButNotWalkedInto) {
    Make({"＠A/inner"});
    WriteFile(root() / "file", "");
    if (!MakeLink(root(), root() / U8("＠A/loop")))
        GTEST_SKIP() << "no symbolic links can be made here";
    ASSERT_TRUE(MakeLink(root() / U8("＠A"), root() / U8("＠L")));
    ASSERT_TRUE(MakeLink(root() / "file", root() / U8("＠F"), false));

    // "loop" leads back to the root and "＠L" to "＠A": entering either would
    // list their folders again, and "loop" would never end.
    Names expected = Listed();
    Append(expected, Listed("＠A"));
    ASSERT_EQ(Sorted(expected), Sorted({"＠A", "＠L", "inner", "loop"}));
    int calls = 0;
    Names names;
    try {
        names = ScanFolders(root(), [&] {
            if (++calls > 50) throw std::runtime_error("endless walk");
        });
    } catch (const std::runtime_error&) {
        FAIL() << "the walk went round the loop";
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(calls, 3);  // root, ＠A and inner

    Names sets = Listed();
    ASSERT_EQ(Sorted(sets), Sorted({"＠A", "＠L"}));
    EXPECT_EQ(FindReplaySets(root()), sets);
}

TEST_F(ScanFoldersTest, NameOutsideCodePage932IsFoundAgain) {
    const std::string name = "＠Ωé한";
    Make({name + "/＠子"});
    const Names sets = FindReplaySets(root());
    EXPECT_EQ(sets, (Names{name, "＠子"}));
    ASSERT_FALSE(sets.empty());
    EXPECT_TRUE(fs::is_directory(root() / U8(sets[0])));
}

}  // namespace
