// Start-up and the command line: the argument, the names that are no set,
// and the switch in and back out of a set, whole or not at all.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include "ScopedWin.h"
#endif

#include "LaunchMessages.h"
#include "OwnFiles.h"
#include "launch_fixture.h"

namespace launchtest {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Follows a launch from the raw command line through the check of the set name to what it leaves
// on disk. The folder tests build sets and a replay folder, launch through Run, SwitchAndLaunch or
// Main, and compare whole contents, so a stray or missing file fails them as a changed one does.
// Where ＠B is switched in first, the replay folder starts with files that ＠B also holds, which the
// switch to ＠A may clear away. Tests that loop over launches in changed folders put the folders
// back in order for each round.
TEST(ArgumentTextTest, IsTheRestAfterTheProgramNameAndItsBlanks) {
    struct Case {
        const char* commandLine;
        const char* argument;
    };
    // A quoted program name ends at its closing quote, even with no blank after it; an unquoted
    // one ends at the first blank. Only the blanks right after it are dropped, while quotes and
    // blanks within or behind the argument stay. A quote that is never closed makes the whole line
    // the program name and leaves an empty argument.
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

namespace {

// Names that are not one set folder. Trailing periods and blanks are dropped
// by Windows, so "replay." is the replay folder and "..." the program folder
// itself.
const char* const kRefusedSetNames[] = {"",
                                        ".",
                                        "..",
                                        "...",
                                        " ",
                                        ". .",
                                        "replay",
                                        "REPLAY",
                                        "Replay",
                                        "replay.",
                                        "replay ",
                                        "replay . ",
                                        "replay. . ",
                                        "a\\b",
                                        "a/b",
                                        "\\",
                                        "/x",
                                        "/tmp",
                                        "\\\\server\\share",
                                        "C:x",
                                        "C:",
                                        "＠A:stream",
                                        "＠?",
                                        "＠*",
                                        "..\\replay",
                                        "＠A\\..\\replay",
                                        "＠A/../replay"};

}  // namespace

TEST(SetNameGuard, RefusesNamesThatAreNotOneSetFolder) {
    for (const char* name : kRefusedSetNames)
        EXPECT_FALSE(IsAcceptableSetName(name)) << '"' << name << '"';
}

TEST(SetNameGuard, AcceptsOtherSingleFolderNames) {
    // Acceptance does not mean that the folder can exist: 300 characters are more than common file
    // systems allow in one name.
    const std::string longName(300, 'x');
    for (const char* name : {"＠A", "＠慧音タソ", "＠Ωé한", "A", "replays", "replay.old",
                             "replay.x", ".replay", "re play", "＠A.", R"("＠A")", "..a", "＠<A>|",
                             "＠\tA\n", "CON", "nul", longName.c_str()})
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
    // The set that "＠A:stream" and "＠A\\..\\replay" start from.
    Put("＠A", {{"th08_01.rpy", "T8RP set A"}});
#ifndef _WIN32
    // Names that only POSIX can give a folder of its own.
    for (const char* folder : {"replay.", "replay ", "a\\b", "C:x", "＠?", "＠*"})
        Put(folder, kSetA);
#endif
    // Taken from the parent of the program folder, so that a name which climbs out, such as "..",
    // is caught as well. The tree is not rebuilt between names, so a change made by one also shows
    // under those after it.
    const FileMap before = testsupport::TreeContents(dir.path());

    for (const char* name : kRefusedSetNames) {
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
    // switch-in cannot remove it, so no game runs, and it must not end up in
    // ＠A.
    Put("＠A", kSetA);
    // Copies kel made and found unchanged a clock tick later: the record
    // vouches for them, so nothing needs to read the one held open. (A copy
    // it has no word for would have to be read, and the launch would be
    // refused for that replay.)
    Put("＠B", kOtherSet);
    Run("＠B");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Run("＠B");
    ScopedHandle held(CreateFileW(FileIn("replay", "th08_05.rpy").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    const LaunchReport report = Run("＠A", "no-such-game.exe");
    held.reset();

    EXPECT_EQ(report.refused, LaunchRefusal::CannotSwitchIn);
    EXPECT_FALSE(report.gameStarted);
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

TEST_F(Launch, MissingSetMakesNoReplayFolderAndTheGameStillStarts) {
    Put("", {});
    bool played = false;
    // The lambda stands in for the game: its assignment notes the call and also returns true,
    // which reports a started game.
    const LaunchReport report =
        SwitchAndLaunch(Program(), "＠A", "", [&] { return played = true; });
    EXPECT_TRUE(played);
    EXPECT_TRUE(report.gameStarted);
    // A set that is not there is told by setFound alone and does not count as a refusal.
    EXPECT_FALSE(report.setFound);
    EXPECT_EQ(report.refused, LaunchRefusal::None);
    EXPECT_FALSE(fs::exists(Folder("replay")));
    EXPECT_FALSE(fs::exists(Folder("＠A")));
}

TEST_F(Launch, NamesOutsideCodePage932) {
    // Code page 932 has neither é nor 한, so a path converted to it on the way would lose them. The
    // set's name and a file's name both carry such characters.
    const FileMap set = {{"th08_é한.rpy", "T8RP e"}, {"th08_01.rpy", "T8RP one"}};
    Put("＠Ωé한", set);
    PutSwitchedIn("＠B", kOtherSet);
    Run("＠Ωé한", "no-such-game.exe");
    EXPECT_EQ(Contents("replay"), set);
    EXPECT_EQ(Contents("＠Ωé한"), set);
}

namespace {

// One start state, one obstacle and the result expected. The files of replayBefore go into ＠B as
// well as the replay folder.
struct IncompleteSwitchIn {
    const char* what;
    FileMap replayBefore;
    bool readOnlyReplay;    // the replay folder's files are read-only
    bool blockFirstReplay;  // the copy of th08_01.rpy into the replay folder fails
    FileMap replayAfter;
    LaunchRefusal refused;  // a set that is not all in place starts no game
};

void PrintTo(const IncompleteSwitchIn& c, std::ostream* os) { *os << c.what; }

// Launch already brings the test base class, so the parameter comes from WithParamInterface;
// TestWithParam would add that base a second time.
class LaunchAfterIncompleteSwitchIn : public Launch,
                                      public ::testing::WithParamInterface<IncompleteSwitchIn> {};

TEST_P(LaunchAfterIncompleteSwitchIn, SwitchOutKeepsTheSetFilesThatNeverReachedTheReplayFolder) {
    // A set that cannot be placed whole starts no game: the set stays
    // exactly as it was, neither losing th08_01 nor taking the replay
    // folder's stale file of that name, which the switch-in clears away
    // (＠B holds it).
    const IncompleteSwitchIn& c = GetParam();
    Put("＠A", kSetA);
    // Saved in ＠B, so the switch-in does try to replace the stale file.
    PutSwitchedIn("＠B", c.replayBefore);
    if (c.readOnlyReplay)
        for (const auto& [name, bytes] : c.replayBefore)
            testsupport::MakeReadOnly(FileIn("replay", name));
    // An optional, so that the block can be lifted before the end of the test.
    std::optional<testsupport::Unreadable> blocked;
    if (c.blockFirstReplay) {
        // The source in ＠A is made unreadable, which fails the copy whatever the replay folder
        // holds.
        blocked.emplace(FileIn("＠A", "th08_01.rpy"));
        ASSERT_TRUE(blocked->made());
    }

    bool played = false;
    const LaunchReport report =
        SwitchAndLaunch(Program(), "＠A", "", [&] { return played = true; });
    // Must come before the contents are compared, because reading ＠A would fail on the same
    // blocked file.
    blocked.reset();

    EXPECT_EQ(report.refused, c.refused);
    EXPECT_EQ(played, c.refused == LaunchRefusal::None);
    if (c.blockFirstReplay) {
        // An assertion that ends the test, since the next line reads the first element.
        ASSERT_EQ(report.failed.size(), 1u);
        EXPECT_EQ(report.failed[0].name, "th08_01.rpy");
    }
    EXPECT_EQ(Contents("＠A"), kSetA);
    // One failed copy does not stop the others: with th08_01 blocked, th08_02 still arrives, and
    // the stale th08_01 is gone by then, so th08_02 is left alone.
    EXPECT_EQ(Contents("replay"), c.replayAfter);
    EXPECT_EQ(Contents("＠B"), c.replayBefore);
    EXPECT_TRUE(RescueSets().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchAfterIncompleteSwitchIn,
    ::testing::Values(
        IncompleteSwitchIn{.what = "CopyFailsIntoAnEmptyReplayFolder",
                           .replayBefore = {},
                           .readOnlyReplay = false,
                           .blockFirstReplay = true,
                           .replayAfter = {{"th08_02.rpy", "T8RP two"}},
                           .refused = LaunchRefusal::CannotPlaceSet},
        IncompleteSwitchIn{.what = "CopyFailsOverAStaleFile",
                           .replayBefore = {{"th08_01.rpy", "T8RP one of another set"}},
                           .readOnlyReplay = false,
                           .blockFirstReplay = true,
                           .replayAfter = {{"th08_02.rpy", "T8RP two"}},
                           .refused = LaunchRefusal::CannotPlaceSet},
        // A read-only copy in the replay folder is replaced like any.
        IncompleteSwitchIn{.what = "ReadOnlyStaleFile",
                           .replayBefore = {{"th08_01.rpy", "T8RP one of another set"}},
                           .readOnlyReplay = true,
                           .blockFirstReplay = false,
                           .replayAfter = kSetA,
                           .refused = LaunchRefusal::None}),
    [](const ::testing::TestParamInfo<IncompleteSwitchIn>& info) {
        // This text ends up in the test's name, so each case needs its own, made of letters,
        // digits and underscores.
        return std::string(info.param.what);
    });

}  // namespace

TEST_F(Launch, ReplayFolderThatCannotBeMadeLeavesTheSetAlone) {
    Put("＠A", kSetA);
    // A plain file takes the name, so no folder can be made there.
    WriteFile(Folder("replay"), "not a folder");
    const LaunchReport report = Run("＠A", "no-such-game.exe");
    // Which refusal it is stays open here; what counts is that no game starts and both the set and
    // the file survive.
    EXPECT_NE(report.refused, LaunchRefusal::None);
    EXPECT_FALSE(report.gameStarted);
    EXPECT_EQ(Contents("＠A"), kSetA);
    EXPECT_EQ(ReadFile(Folder("replay")), "not a folder");
}

TEST_F(Launch, MainWithoutArgumentShowsTheWindowOnly) {
    for (const char* argument : {"", " ", " \t "}) {
        int shown = 0;
        // The set is there to be switched, so a missing replay folder afterwards shows that blanks
        // alone were not taken for a name.
        Put("＠A", kSetA);
        Main(argument, Program(), [&] { ++shown; });
        EXPECT_EQ(shown, 1) << '"' << argument << '"';
        EXPECT_FALSE(fs::exists(Folder("replay")));
        EXPECT_FALSE(fs::exists(Folder("kel.cfg")));
    }
}

TEST_F(Launch, MainWithASetNameSwitchesWithTheLauncherFromTheSettings) {
    // The second line is the launcher. It names no file, so the switch runs in full without a
    // game.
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
        // The game's own settings must come through byte for byte, whether or not kel.cfg exists.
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
    // The quotes count as part of the name, so this asks for a set that does not exist, not for
    // ＠A. Nothing is switched, and the replay folder keeps its files.
    Main(R"("＠A")", Program(), [] {});
    EXPECT_EQ(Contents("replay"), kOtherSet);
    EXPECT_EQ(Contents("＠A"), kSetA);
}

TEST_F(Launch, MainExitCodeTellsARefusalOrUnsavedReplays) {
    struct Case {
        const char* what;
        std::string argument;
        bool replayFolderIsAFile;
        const char* launcher;
        int exitCode;
    };
#ifdef _WIN32
    const char* game = "game.bat";
#else
    const char* game = "game.sh";
#endif
    const Case cases[] = {
        {.what = "the set switched",
         .argument = "＠A",
         .replayFolderIsAFile = false,
         .launcher = game,
         .exitCode = 0},
        {.what = "a missing set",
         .argument = "＠missing",
         .replayFolderIsAFile = false,
         .launcher = game,
         .exitCode = 0},
        {.what = "a name that is no set",
         .argument = "replay",
         .replayFolderIsAFile = false,
         .launcher = game,
         .exitCode = 1},
        {.what = "a refused launch",
         .argument = "＠A",
         .replayFolderIsAFile = true,
         .launcher = game,
         .exitCode = 1},
        {.what = "a game that did not start",
         .argument = "＠A",
         .replayFolderIsAFile = false,
         .launcher = "no-such-game.exe",
         .exitCode = 1},
        {.what = "a missing set whose game did not start",
         .argument = "＠missing",
         .replayFolderIsAFile = false,
         .launcher = "no-such-game.exe",
         .exitCode = 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Program());
        Put("＠A", kSetA);
        if (c.replayFolderIsAFile) WriteFile(Folder("replay"), "not a folder");
#ifdef _WIN32
        WriteFile(Folder("game.bat"), "@exit 0\r\n");
#else
        WriteFile(Folder("game.sh"), "#!/bin/sh\n");
        fs::permissions(Folder("game.sh"), fs::perms::owner_all);
#endif
        WriteFile(Folder("kel.cfg"), std::string("kt\r\n") + c.launcher + "\r\n1\r\n");
        LaunchReport told;
        EXPECT_EQ(Main(c.argument, Program(), {}, [&](const LaunchReport& r) { told = r; }),
                  c.exitCode);
        const bool refused = told.refused != LaunchRefusal::None;
        EXPECT_EQ(refused || told.startFailure != StartFailure::None, c.exitCode != 0);
    }
}

TEST_F(Launch, WhatTheNameFindsIsToldBeforeTheGameStarts) {
    struct Case {
        const char* argument;
        bool toldNoSet;  // told before the game that no set has the name
        bool gameRuns;
    };
    const Case cases[] = {
        {"＠A", false, true},     {"＠A/", false, true},  // a shell's completion adds the separator
        {"＠A\\", false, true},                           // so does Windows'
        {"＠AA", true, true},                             // a typo: no such folder
        {"\"＠A\"", true, true},                          // quotes are part of the name
        {"replay", false, false},                         // refused, and told so afterwards
        {"＠A//", false, false},                          // one separator only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        fs::remove_all(Program());
        Put("＠A", kSetA);
        PutSwitchedIn("＠B", kOtherSet);
        std::vector<std::string> events;
        const LaunchReport report = SwitchAndLaunch(
            Program(), c.argument, "",
            [&] {
                events.push_back("game");
                return true;
            },
            [&](const LaunchReport& sofar) {
                events.push_back(MessagesBeforeGame(sofar, Language::English).empty() ? "nothing"
                                                                                      : "no set");
            });
        const std::vector<std::string> expected =
            !c.gameRuns ? std::vector<std::string>{}
                        : std::vector<std::string>{c.toldNoSet ? "no set" : "nothing", "game"};
        EXPECT_EQ(events, expected);
        EXPECT_EQ(report.setName, c.argument);
        // Afterwards nothing more is said of it, but a refused name is.
        EXPECT_EQ(LaunchMessages(report).size(), c.gameRuns ? 0u : 1u);
        EXPECT_EQ(Contents("replay"), c.gameRuns && !c.toldNoSet ? kSetA : kOtherSet);
    }
}

}  // namespace launchtest
