#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#ifdef _WIN32
#include <windows.h>
#endif

#include "WinDLL.h"
#include "WindowMode.h"
#include "mParts.h"
#include "mains.h"
#include "settings.h"
#include "recovery.h"
#include "test_support.h"

namespace fs = std::filesystem;
using testsupport::FileMap;
using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

namespace {

class Launch : public testsupport::GameFolderTest {
protected:
    // The replay folder as a launch of `set` leaves it: copies of saved files.
    void PutSwitchedIn(const std::string& set, const FileMap& files) const {
        testsupport::PutSwitchedIn(Folder(set), Folder("replay"), files);
    }
    void Run(const std::string& setName, const std::string& launcherName = "") const {
        SwitchAndLaunch(Program(), setName, launcherName);
    }
};

const FileMap kSetA = {{"th08_01.rpy", "T8RP one"}, {"th08_02.rpy", "T8RP two"}};
const FileMap kOtherSet = {{"th08_05.rpy", "T8RP five"}};

}  // namespace

TEST(ArgumentTextTest, IsTheRestAfterTheProgramNameAndItsBlanks) {
    struct Case {
        const char* commandLine;
        const char* argument;
    };
    const Case cases[] = {
        {"kel.exe ＠A", "＠A"},
        {R"("C:\game\th8\kel.exe" ＠慧音タソ)", "＠慧音タソ"},
        {R"("C:\game dir\kel.exe"   ＠A)", "＠A"},
        {R"("C:\game dir\kel.exe"＠A)", "＠A"},
        {"kel.exe\t＠A", "＠A"},
        {"kel.exe \t \t＠A", "＠A"},
        {R"(kel.exe "＠A")", R"("＠A")"},
        {R"(kel.exe "＠A B" x)", R"("＠A B" x)"},
        {"kel.exe ＠A  B\tC", "＠A  B\tC"},
        {"kel.exe ＠A ", "＠A "},
        {"kel.exe", ""},
        {"kel.exe   \t ", ""},
        {R"("C:\game dir\kel.exe")", ""},
        {R"("C:\game dir\kel.exe"   )", ""},
        {R"("C:\game dir\kel.exe ＠A)", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ArgumentText(c.commandLine), c.argument) << c.commandLine;
}

TEST(SetNameGuard, RefusesNamesThatAreNotOneSetFolder) {
    // Trailing periods and blanks are dropped by Windows, so "replay." is the
    // replay folder and "..." the program folder itself.
    for (const char* name : {"",
                             ".",
                             "..",
                             "...",
                             ". .",
                             "replay",
                             "REPLAY",
                             "Replay",
                             "replay.",
                             "replay ",
                             "replay . ",
                             "a\\b",
                             "a/b",
                             "\\",
                             "/x",
                             "C:x",
                             "C:",
                             "＠?",
                             "＠*",
                             "＠A\\..\\replay",
                             "＠A/../replay"})
        EXPECT_FALSE(IsAcceptableSetName(name)) << '"' << name << '"';
}

TEST(SetNameGuard, AcceptsOtherSingleFolderNames) {
    for (const char* name : {"＠A", "＠慧音タソ", "＠Ωé한", "A", "replays", "replay.old", ".replay",
                             "re play", "＠A.", R"("＠A")", "..a"})
        EXPECT_TRUE(IsAcceptableSetName(name)) << '"' << name << '"';
}

TEST_F(Launch, RefusedNameTouchesNoFile) {
    // Every folder such a name could reach holds something a transfer would
    // change: a transfer from the program folder or its parent would fill the
    // replay folder, and one from the replay folder into itself would clear
    // its cut-off copy away.
    testsupport::PutFiles(dir.path(), {{"th08_99.rpy", "T8RP parent"}});
    Put("", {{"th08_09.rpy", "T8RP program folder"}});
    Put("replay", {{"th08_05.rpy", "T8RP five"}, {std::string(kTransferTempPrefix) + "x", "cut"}});
    for (const char* folder : {"...", "REPLAY", "a/b"}) Put(folder, kSetA);
#ifndef _WIN32
    // Names that only POSIX can give a folder of its own.
    for (const char* folder : {"replay.", "replay ", "a\\b", "C:x", "＠?", "＠*"})
        Put(folder, kSetA);
#endif
    const FileMap before = testsupport::TreeContents(dir.path());

    for (const char* name : {"", ".", "..", "...", "replay", "REPLAY", "replay.", "replay ", "a\\b",
                             "a/b", "C:x", "＠?", "＠*"}) {
        Run(name);
        EXPECT_EQ(testsupport::TreeContents(dir.path()), before) << '"' << name << '"';
    }
}

TEST_F(Launch, WithoutAGameTheSetGoesInAndStraightBackOut) {
    for (const char* launcher : {"", "   ", "no-such-game.exe", "replay"}) {
        Put("＠A", kSetA);
        PutSwitchedIn("＠B", kOtherSet);
        Run("＠A", launcher);
        EXPECT_EQ(Contents("replay"), kSetA) << '"' << launcher << '"';
        EXPECT_EQ(Contents("＠A"), kSetA) << '"' << launcher << '"';
        fs::remove_all(Folder("replay"));
    }
}

#ifdef _WIN32
TEST_F(Launch, CopyOfAnotherSetHeldOpenStaysOutOfTheSet) {
    // A virus scanner holds ＠B's th08_05 open in the replay folder: the
    // switch-in cannot remove it, and it must not end up in ＠A.
    Put("＠A", kSetA);
    PutSwitchedIn("＠B", kOtherSet);
    HANDLE held = CreateFileW(FileIn("replay", "th08_05.rpy").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Run("＠A");
    CloseHandle(held);

    EXPECT_EQ(Contents("＠A"), kSetA);
    FileMap replay = kSetA;
    replay["th08_05.rpy"] = "T8RP five";
    EXPECT_EQ(Contents("replay"), replay);
    EXPECT_EQ(Contents("＠B"), kOtherSet);

    // Once it is let go, the next launch clears it away.
    Run("＠A");
    EXPECT_EQ(Contents("replay"), kSetA);
    EXPECT_EQ(Contents("＠A"), kSetA);
}
#endif

TEST_F(Launch, MakesTheMissingReplayFolderForAnExistingSet) {
    Put("＠A", kSetA);
    Run("＠A");
    EXPECT_EQ(Contents("replay"), kSetA);
    EXPECT_EQ(Contents("＠A"), kSetA);
}

TEST_F(Launch, MissingSetMakesNoReplayFolder) {
    Put("", {});
    Run("＠A");
    EXPECT_FALSE(fs::exists(Folder("replay")));
    EXPECT_FALSE(fs::exists(Folder("＠A")));
}

TEST_F(Launch, NamesOutsideCodePage932) {
    const FileMap set = {{"th08_é한.rpy", "T8RP e"}, {"th08_01.rpy", "T8RP one"}};
    Put("＠Ωé한", set);
    PutSwitchedIn("＠B", kOtherSet);
    Run("＠Ωé한", "no-such-game.exe");
    EXPECT_EQ(Contents("replay"), set);
    EXPECT_EQ(Contents("＠Ωé한"), set);
}

namespace {

struct IncompleteSwitchIn {
    const char* what;
    FileMap replayBefore;
    bool readOnlyReplay;    // the replay folder's files are read-only
    bool blockFirstReplay;  // the copy of th08_01.rpy into the replay folder fails
    FileMap replayAfter;
};

void PrintTo(const IncompleteSwitchIn& c, std::ostream* os) { *os << c.what; }

class LaunchAfterIncompleteSwitchIn : public Launch,
                                      public ::testing::WithParamInterface<IncompleteSwitchIn> {};

TEST_P(LaunchAfterIncompleteSwitchIn, SwitchOutKeepsTheSetFilesThatNeverReachedTheReplayFolder) {
    // Without a game the switch-out follows straight away: the set must come
    // back exactly as it was, neither losing th08_01 nor taking the replay
    // folder's stale file of that name.
    const IncompleteSwitchIn& c = GetParam();
    Put("＠A", kSetA);
    // Saved in ＠B, so the switch-in does try to replace the stale file.
    PutSwitchedIn("＠B", c.replayBefore);
    if (c.readOnlyReplay)
        for (const auto& [name, bytes] : c.replayBefore)
            testsupport::MakeReadOnly(FileIn("replay", name));
    if (c.blockFirstReplay)
        fs::create_directories(FileIn("replay", std::string(kTransferTempPrefix) + "th08_01.rpy"));

    Run("＠A");

    EXPECT_EQ(Contents("＠A"), kSetA);
    EXPECT_EQ(Contents("replay"), c.replayAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchAfterIncompleteSwitchIn,
    ::testing::Values(
        IncompleteSwitchIn{
            "CopyFailsIntoAnEmptyReplayFolder", {}, false, true, {{"th08_02.rpy", "T8RP two"}}},
        IncompleteSwitchIn{
            "CopyFailsOverAStaleFile",
            {{"th08_01.rpy", "T8RP one of another set"}},
            false,
            true,
            {{"th08_01.rpy", "T8RP one of another set"}, {"th08_02.rpy", "T8RP two"}}},
        IncompleteSwitchIn{
            "ReadOnlyStaleFile",
            {{"th08_01.rpy", "T8RP one of another set"}},
            true,
            false,
            {{"th08_01.rpy", "T8RP one of another set"}, {"th08_02.rpy", "T8RP two"}}}),
    [](const ::testing::TestParamInfo<IncompleteSwitchIn>& info) {
        return std::string(info.param.what);
    });

}  // namespace

TEST_F(Launch, ReplayFolderThatCannotBeMadeLeavesTheSetAlone) {
    Put("＠A", kSetA);
    WriteFile(Folder("replay"), "not a folder");
    Run("＠A");
    EXPECT_EQ(Contents("＠A"), kSetA);
    EXPECT_EQ(ReadFile(Folder("replay")), "not a folder");
}

TEST_F(Launch, MainWithoutArgumentShowsTheWindowOnly) {
    for (const char* argument : {"", " ", " \t "}) {
        int shown = 0;
        Put("＠A", kSetA);
        Main(argument, Program(), [&] { ++shown; });
        EXPECT_EQ(shown, 1) << '"' << argument << '"';
        EXPECT_FALSE(fs::exists(Folder("replay")));
        EXPECT_FALSE(fs::exists(Folder("kel.cfg")));
    }
}

TEST_F(Launch, MainWithASetNameSwitchesWithTheLauncherFromTheSettings) {
    const std::string settings = "kt\r\nno-such-game.exe\r\n1\r\n";
    const std::string config(60, '\x07');
    for (bool withSettings : {true, false}) {
        fs::remove_all(Program());
        Put("＠A", kSetA);
        PutSwitchedIn("＠B", kOtherSet);
        if (withSettings) WriteFile(Folder("kel.cfg"), settings);
        WriteFile(Folder("th08.cfg"), config);
        int shown = 0;

        Main("＠A", Program(), [&] { ++shown; });

        EXPECT_EQ(shown, 0);
        EXPECT_EQ(Contents("replay"), kSetA);
        EXPECT_EQ(Contents("＠A"), kSetA);
        EXPECT_EQ(ReadFile(Folder("th08.cfg")), config);
        if (withSettings)
            EXPECT_EQ(ReadFile(Folder("kel.cfg")), settings);
        else
            EXPECT_FALSE(fs::exists(Folder("kel.cfg")));
    }
}

TEST_F(Launch, MainKeepsTheQuotesOfAQuotedSetName) {
    Put("＠A", kSetA);
    Put("replay", kOtherSet);
    Main(R"("＠A")", Program(), [] {});
    EXPECT_EQ(Contents("replay"), kOtherSet);
    EXPECT_EQ(Contents("＠A"), kSetA);
}

namespace {

// Where a copy of the player's own replays lies besides the replay folder.
enum class OwnCopy { None, OlderInAnotherSet, InASubFolderOfAnotherSet };

struct UnsavedReplaysCase {
    const char* what;
    FileMap setA;   // the set launched
    FileMap fromB;  // left by a launch of ＠B: in ＠B and the replay folder alike
    FileMap own;    // the player's, only in the replay folder
    OwnCopy ownCopy;
    FileMap setAAfter;
    FileMap replayAfter;
};

void PrintTo(const UnsavedReplaysCase& c, std::ostream* os) { *os << c.what; }

class LaunchWithUnsavedReplays : public Launch,
                                 public ::testing::WithParamInterface<UnsavedReplaysCase> {};

TEST_P(LaunchWithUnsavedReplays, KeepsWhatNoOtherFolderHoldsAndSavesItInTheSet) {
    const UnsavedReplaysCase& c = GetParam();
    Put("＠A", c.setA);
    PutSwitchedIn("＠B", c.fromB);
    Put("replay", c.own);
    for (const auto& [name, bytes] : c.own) {
        if (c.ownCopy == OwnCopy::None) continue;
        const fs::path copy = c.ownCopy == OwnCopy::OlderInAnotherSet
                                  ? FileIn("＠B", name)
                                  : Folder("＠B") / "old" / U8(name);
        fs::create_directories(copy.parent_path());
        testsupport::CopyKeepingTime(FileIn("replay", name), copy);
        if (c.ownCopy == OwnCopy::OlderInAnotherSet)
            fs::last_write_time(copy, fs::last_write_time(copy) - std::chrono::hours(1));
    }
    const FileMap setB = testsupport::TreeContents(Folder("＠B"));

    Run("＠A");

    EXPECT_EQ(Contents("＠A"), c.setAAfter);
    EXPECT_EQ(Contents("replay"), c.replayAfter);
    EXPECT_EQ(testsupport::TreeContents(Folder("＠B")), setB);
}

const FileMap kMine = {{"th08_07.rpy", "T8RP mine"}};
const FileMap kSetAAndMine = {
    {"th08_01.rpy", "T8RP one"}, {"th08_02.rpy", "T8RP two"}, {"th08_07.rpy", "T8RP mine"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchWithUnsavedReplays,
    ::testing::Values(
        UnsavedReplaysCase{"FirstUseWithAnEmptySet",
                           {},
                           {},
                           {{"th08_01.rpy", "T8RP mine one"}, {"th08_02.rpy", "T8RP mine two"}},
                           OwnCopy::None,
                           {{"th08_01.rpy", "T8RP mine one"}, {"th08_02.rpy", "T8RP mine two"}},
                           {{"th08_01.rpy", "T8RP mine one"}, {"th08_02.rpy", "T8RP mine two"}}},
        UnsavedReplaysCase{"FirstUseWithASetOfOtherNames",
                           kSetA,
                           {},
                           kMine,
                           OwnCopy::None,
                           kSetAAndMine,
                           kSetAAndMine},
        UnsavedReplaysCase{"OwnReplayUnderANameTheSetHas",
                           kSetA,
                           {},
                           {{"th08_01.rpy", "T8RP my own one"}},
                           OwnCopy::None,
                           kSetA,
                           {{"th08_01.rpy", "T8RP my own one"}, {"th08_02.rpy", "T8RP two"}}},
        UnsavedReplaysCase{"ReplaysOfAnotherSetGiveWay",
                           kSetA,
                           {{"th08_01.rpy", "T8RP one of ＠B"}, {"th08_05.rpy", "T8RP five"}},
                           {},
                           OwnCopy::None,
                           kSetA,
                           kSetA},
        UnsavedReplaysCase{"OwnAndAnotherSetsReplays",
                           kSetA,
                           {{"th08_05.rpy", "T8RP five"}},
                           kMine,
                           OwnCopy::None,
                           kSetAAndMine,
                           kSetAAndMine},
        UnsavedReplaysCase{"CopyInAnotherSetWrittenAtAnotherTime",
                           kSetA,
                           {},
                           kMine,
                           OwnCopy::OlderInAnotherSet,
                           kSetAAndMine,
                           kSetAAndMine},
        UnsavedReplaysCase{"CopyOnlyInASubFolderOfAnotherSet",
                           kSetA,
                           {},
                           kMine,
                           OwnCopy::InASubFolderOfAnotherSet,
                           kSetAAndMine,
                           kSetAAndMine}),
    [](const ::testing::TestParamInfo<UnsavedReplaysCase>& info) {
        return std::string(info.param.what);
    });

}  // namespace

TEST_F(Launch, OwnReplayUnderANameOfTheSetOutlivesTheNextLaunches) {
    const FileMap mine = {{"th08_01.rpy", "T8RP my own one"}};
    const FileMap setB = {{"th08_05.rpy", "T8RP five"}};
    Put("＠A", kSetA);
    Put("＠B", setB);
    Put("replay", mine);

    Run("＠A");
    EXPECT_EQ(Contents("＠A"), kSetA);
    EXPECT_EQ(Contents("replay"),
              (FileMap{{"th08_01.rpy", "T8RP my own one"}, {"th08_02.rpy", "T8RP two"}}));

    // ＠B has no file of that name: the replay stays and is saved there.
    Run("＠B");
    FileMap setBAndMine = setB;
    setBAndMine.insert(mine.begin(), mine.end());
    EXPECT_EQ(Contents("＠A"), kSetA);
    EXPECT_EQ(Contents("＠B"), setBAndMine);
    EXPECT_EQ(Contents("replay"), setBAndMine);

    // Saved in ＠B, it now gives way to ＠A's file of that name.
    Run("＠A");
    EXPECT_EQ(Contents("＠A"), kSetA);
    EXPECT_EQ(Contents("＠B"), setBAndMine);
    EXPECT_EQ(Contents("replay"), kSetA);
}

#if 0  // OLD RULE: rewrite for the new launch
TEST_F(Launch, UnsavedReplaysAreTheReplayFolderFilesNoOtherFolderHolds) {
    EXPECT_TRUE(UnsavedReplays(Program()).empty());

    PutSwitchedIn("＠B", kOtherSet);
    Put("replay", {{"th08_07.rpy", "T8RP mine"},
                   {std::string(kTransferTempPrefix) + "th08_08.rpy", "T8RP cut"},
                   {std::string(kReplayOwnerFileName), "kel replay owner 1\nset ＠A\nend\n"}});
    Put("replay/sub", {{"th08_09.rpy", "T8RP in a sub-folder"}});
    fs::create_directories(FileIn("replay", "th08_10.rpy"));

    EXPECT_EQ(UnsavedReplays(Program()), std::set<std::string>{WinDLL::NameKey("th08_07.rpy")});
}

#ifndef _WIN32
// A link in the game folder that leads to the replay folder holds the same
// files, but is no place they are saved in.
TEST_F(Launch, FolderLinkToTheReplayFolderDoesNotCountAsASavedCopy) {
    Put("replay", {{"th08_07.rpy", "T8RP mine"}});
    fs::create_directory_symlink("replay", Program() / "mirror");
    EXPECT_EQ(UnsavedReplays(Program()), std::set<std::string>{WinDLL::NameKey("th08_07.rpy")});
}
#endif

#endif

// A game folder deep enough that its replay paths pass 260 characters, the
// old Windows limit: the launch still mirrors the set in and back out.
TEST_F(Launch, PathsBeyond260CharactersWork) {
    const std::string deep(120, 'd');
    const fs::path program = dir.path() / deep / deep / "game";
    const std::string set = "＠" + std::string(60, 's');
    ASSERT_GT(WinDLL::PathUtf8(program / U8(set) / "th08_01.rpy").size(), 260u);
    // The test's own file access needs the long form too.
    const fs::path reachable = WinDLL::LongPath(program);
    testsupport::PutFiles(reachable / U8(set), kSetA);
    WriteFile(reachable / "kel.cfg", "kt\r\n\r\n1\r\n");

    SwitchAndLaunch(program, set, "");

    // Listed with the program's own enumeration, which takes the long form.
    auto contents = [](const fs::path& folder) {
        FileMap files;
        for (const auto& e : WinDLL::ListFolder(folder).value_or(std::vector<WinDLL::FolderEntry>{})) {
            std::string name = CutAtNull(e.name);
            if (!e.isDirectory) files[name] = ReadFile(folder / U8(name));
        }
        return files;
    };
    EXPECT_EQ(contents(reachable / "replay"), kSetA);
    EXPECT_EQ(contents(reachable / U8(set)), kSetA);
    EXPECT_EQ(FindReplaySets(program), std::vector<std::string>{set});
    EXPECT_EQ(ReadSettings(program).exitWithGame, 1);
    EXPECT_TRUE(WriteSettings(program, Settings{"a", "b", 2}));
    EXPECT_EQ(ReadSettings(program).exitWithGame, 2);
    EXPECT_TRUE(ApplyWindowMode(program, WindowMode::Windowed));
    EXPECT_EQ(ReadFile(reachable / "th08.cfg").size(), 35u);
}
