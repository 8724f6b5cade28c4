#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "ScopedWin.h"
#endif

#include "OwnFiles.h"
#include "WinDLL.h"
#include "WindowMode.h"
#include "mParts.h"
#include "mains.h"
#include "recovery.h"
#include "settings.h"
#include "test_support.h"

namespace fs = std::filesystem;
using testsupport::FileMap;
using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

namespace {

class Launch : public testsupport::GameFolderTest {
protected:
    // Writes replays last written hours ago, each at a minute of its own, as
    // the replays a player keeps are: no two share a time by chance.
    void Put(const std::string& folder, const FileMap& files) const {
        static int minutesAgo = 6000;
        GameFolderTest::Put(folder, files);
        const auto now = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
        // A name Windows cannot give a file of its own ("..." is the folder
        // it is in) keeps the time it was written at.
        std::error_code ec;
        for (const auto& [name, bytes] : files)
            fs::last_write_time(FileIn(folder, name), now - std::chrono::minutes(minutesAgo--), ec);
    }
    // The replay folder as a launch of `set` leaves it: copies of saved files.
    void PutSwitchedIn(const std::string& set, const FileMap& files) const {
        testsupport::PutSwitchedIn(Folder(set), Folder("replay"), files);
    }
    LaunchReport Run(const std::string& setName, const std::string& launcherName = "") const {
        return SwitchAndLaunch(Program(), setName, launcherName);
    }
    FileMap Rescued(const LaunchReport& report) const {
        return report.rescue.setName.empty() ? FileMap{} : Contents(report.rescue.setName);
    }
};

using testsupport::MakeFolderLink;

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
    PutSwitchedIn("＠B", kOtherSet);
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
    const LaunchReport report =
        SwitchAndLaunch(Program(), "＠A", "", [&] { return played = true; });
    EXPECT_TRUE(played);
    EXPECT_TRUE(report.gameStarted);
    EXPECT_FALSE(report.setFound);
    EXPECT_EQ(report.refused, LaunchRefusal::None);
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
    LaunchRefusal refused;  // a set that is not all in place starts no game
};

void PrintTo(const IncompleteSwitchIn& c, std::ostream* os) { *os << c.what; }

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
    std::optional<testsupport::Unreadable> blocked;
    if (c.blockFirstReplay) {
        blocked.emplace(FileIn("＠A", "th08_01.rpy"));
        ASSERT_TRUE(blocked->made());
    }

    bool played = false;
    const LaunchReport report =
        SwitchAndLaunch(Program(), "＠A", "", [&] { return played = true; });
    blocked.reset();

    EXPECT_EQ(report.refused, c.refused);
    EXPECT_EQ(played, c.refused == LaunchRefusal::None);
    if (c.blockFirstReplay) {
        ASSERT_EQ(report.failed.size(), 1u);
        EXPECT_EQ(report.failed[0].name, "th08_01.rpy");
    }
    EXPECT_EQ(Contents("＠A"), kSetA);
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
        return std::string(info.param.what);
    });

}  // namespace

TEST_F(Launch, ReplayFolderThatCannotBeMadeLeavesTheSetAlone) {
    Put("＠A", kSetA);
    WriteFile(Folder("replay"), "not a folder");
    const LaunchReport report = Run("＠A", "no-such-game.exe");
    EXPECT_NE(report.refused, LaunchRefusal::None);
    EXPECT_FALSE(report.gameStarted);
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
         .exitCode = 0},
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
        const bool refused =
            told.refused != LaunchRefusal::None && told.refused != LaunchRefusal::BadSetName;
        EXPECT_EQ(refused || told.startFailure != StartFailure::None, c.exitCode != 0);
    }
}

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
    EXPECT_TRUE(testsupport::FileNames(Program()).empty()) << "no note, token or lock left";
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
    EXPECT_TRUE(testsupport::FileNames(Program()).empty()) << "no note, token or lock left";
    EXPECT_EQ(WinDLL::LockLaunch(Program()).state, WinDLL::LockState::Held);

    // A lock the caller could not take refuses the launch.
    bool played = false;
    const LaunchReport refused =
        SwitchAndLaunch(Program(), "＠B", "", WinDLL::LaunchLock{}, [&] { return played = true; });
    EXPECT_EQ(refused.refused, LaunchRefusal::NoLock);
    EXPECT_FALSE(played);
    EXPECT_EQ(Contents("replay"), kSetA);
}

namespace {

// Where a copy of the player's own replays lies besides the replay folder.
enum class OwnCopy {
    None,
    OlderInAnotherSet,
    InASubFolderOfAnotherSet,
    InAFolderLinkToTheReplayFolder,
};

struct OwnReplaysCase {
    const char* what;
    FileMap setA;   // the set launched
    FileMap fromB;  // left by a launch of ＠B: in ＠B and the replay folder alike
    FileMap own;    // the player's, only in the replay folder
    OwnCopy ownCopy;
    FileMap rescued;  // what the launch's rescue set holds; empty for none
};

void PrintTo(const OwnReplaysCase& c, std::ostream* os) { *os << c.what; }

class LaunchWithThePlayersOwnReplays : public Launch,
                                       public ::testing::WithParamInterface<OwnReplaysCase> {};

TEST_P(LaunchWithThePlayersOwnReplays, RescuesWhatNoOtherFolderHoldsAndSwitchesTheSetInExactly) {
    const OwnReplaysCase& c = GetParam();
    Put("＠A", c.setA);
    PutSwitchedIn("＠B", c.fromB);
    Put("replay", c.own);
    for (const auto& [name, bytes] : c.own) {
        if (c.ownCopy == OwnCopy::None || c.ownCopy == OwnCopy::InAFolderLinkToTheReplayFolder)
            continue;
        const fs::path copy = c.ownCopy == OwnCopy::OlderInAnotherSet
                                  ? FileIn("＠B", name)
                                  : Folder("＠B") / "old" / U8(name);
        fs::create_directories(copy.parent_path());
        testsupport::CopyKeepingTime(FileIn("replay", name), copy);
        if (c.ownCopy == OwnCopy::OlderInAnotherSet)
            fs::last_write_time(copy, fs::last_write_time(copy) - std::chrono::hours(1));
    }
    if (c.ownCopy == OwnCopy::InAFolderLinkToTheReplayFolder &&
        !MakeFolderLink(Folder("replay"), Folder("＠mirror")))
        GTEST_SKIP() << "the platform makes no folder links";
    const FileMap setB = testsupport::TreeContents(Folder("＠B"));

    const LaunchReport report = Run("＠A");

    EXPECT_EQ(report.refused, LaunchRefusal::None);
    EXPECT_TRUE(report.notSaved.empty());
    EXPECT_EQ(Contents("＠A"), c.setA);
    EXPECT_EQ(Contents("replay"), c.setA);
    EXPECT_EQ(testsupport::TreeContents(Folder("＠B")), setB);
    EXPECT_EQ(Rescued(report), c.rescued);
    EXPECT_EQ(report.rescue.onlyInReplayFolder, c.rescued.size());
    EXPECT_EQ(RescueSets().size(), c.rescued.empty() ? 0u : 1u);
    if (!c.rescued.empty()) {
        const std::string& name = report.rescue.setName;
        EXPECT_TRUE(name.starts_with(kRescueSetPrefix)) << name;
        // "＠退避 YYYY-MM-DD hh.mm.ss"
        const std::string stamp = name.substr(kRescueSetPrefix.size());
        ASSERT_EQ(stamp.size(), 19u) << name;
        for (std::size_t i : {4u, 7u}) EXPECT_EQ(stamp[i], '-') << name;
        for (std::size_t i : {13u, 16u}) EXPECT_EQ(stamp[i], '.') << name;
    }
}

const FileMap kMine = {{"th08_07.rpy", "T8RP mine"}};

std::vector<OwnReplaysCase> OwnReplaysCases() {
    std::vector<OwnReplaysCase> cases = {
        {.what = "FirstUseWithAnEmptySet",
         .setA = {},
         .fromB = {},
         .own = {{"th08_01.rpy", "T8RP mine one"}, {"th08_02.rpy", "T8RP mine two"}},
         .ownCopy = OwnCopy::None,
         .rescued = {{"th08_01.rpy", "T8RP mine one"}, {"th08_02.rpy", "T8RP mine two"}}},
        {.what = "FirstUseWithASetOfOtherNames",
         .setA = kSetA,
         .fromB = {},
         .own = kMine,
         .ownCopy = OwnCopy::None,
         .rescued = kMine},
        {.what = "OwnReplayUnderANameTheSetHas",
         .setA = kSetA,
         .fromB = {},
         .own = {{"th08_01.rpy", "T8RP my own one"}},
         .ownCopy = OwnCopy::None,
         .rescued = {{"th08_01.rpy", "T8RP my own one"}}},
        {.what = "ReplaysOfAnotherSetGiveWay",
         .setA = kSetA,
         .fromB = {{"th08_01.rpy", "T8RP one of ＠B"}, {"th08_05.rpy", "T8RP five"}},
         .own = {},
         .ownCopy = OwnCopy::None,
         .rescued = {}},
        {.what = "OwnAndAnotherSetsReplays",
         .setA = kSetA,
         .fromB = {{"th08_05.rpy", "T8RP five"}},
         .own = kMine,
         .ownCopy = OwnCopy::None,
         .rescued = kMine},
        {.what = "CopyInAnotherSetWrittenAtAnotherTime",
         .setA = kSetA,
         .fromB = {},
         .own = kMine,
         .ownCopy = OwnCopy::OlderInAnotherSet,
         .rescued = {}},
        {.what = "CopyOnlyInASubFolderOfAnotherSet",
         .setA = kSetA,
         .fromB = {},
         .own = kMine,
         .ownCopy = OwnCopy::InASubFolderOfAnotherSet,
         .rescued = kMine},
        // The same files under another name, but no place they are saved in.
        {.what = "FolderLinkToTheReplayFolderIsNoHolder",
         .setA = kSetA,
         .fromB = {},
         .own = kMine,
         .ownCopy = OwnCopy::InAFolderLinkToTheReplayFolder,
         .rescued = kMine},
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchWithThePlayersOwnReplays,
                         ::testing::ValuesIn(OwnReplaysCases()),
                         [](const ::testing::TestParamInfo<OwnReplaysCase>& info) {
                             return std::string(info.param.what);
                         });

}  // namespace

TEST_F(Launch, OwnReplayUnderANameOfTheSetOutlivesTheNextLaunches) {
    const FileMap mine = {{"th08_01.rpy", "T8RP my own one"}};
    const FileMap setB = {{"th08_05.rpy", "T8RP five"}};
    Put("＠A", kSetA);
    Put("＠B", setB);
    Put("replay", mine);

    const LaunchReport first = Run("＠A");
    EXPECT_EQ(Rescued(first), mine);
    EXPECT_EQ(Contents("＠A"), kSetA);
    EXPECT_EQ(Contents("replay"), kSetA);

    // Held by the rescue set, it is no longer the replay folder's to save:
    // the next launches make no other rescue set and leave that one alone.
    for (const char* set : {"＠B", "＠A", "＠B"}) {
        SCOPED_TRACE(set);
        const LaunchReport next = Run(set);
        EXPECT_TRUE(next.rescue.setName.empty());
        EXPECT_EQ(RescueSets(), std::vector<std::string>{first.rescue.setName});
        EXPECT_EQ(Contents(first.rescue.setName), mine);
        EXPECT_EQ(Contents("＠A"), kSetA);
        EXPECT_EQ(Contents("＠B"), setB);
        EXPECT_EQ(Contents("replay"), std::string(set) == "＠A" ? kSetA : setB);
    }
}

TEST_F(Launch, OnlyReplaysDirectlyInTheReplayFolderAreRescued) {
    Put("＠A", kSetA);
    PutSwitchedIn("＠B", kOtherSet);
    Put("replay", {{"th08_07.rpy", "T8RP mine"},
                   {std::string(kTransferTempPrefix) + "th08_08.rpy", "T8RP cut"},
                   {std::string(kReplayOwnerFileName), "kel launch note 2\nend\n"}});
    Put("replay/sub", {{"th08_09.rpy", "T8RP in a sub-folder"}});
    fs::create_directories(FileIn("replay", "th08_10.rpy"));

    const LaunchReport report = Run("＠A");

    EXPECT_EQ(report.refused, LaunchRefusal::None);
    EXPECT_EQ(Rescued(report), kMine);
    EXPECT_EQ(Contents("replay"), kSetA);
    // Folders are not the switch's to move.
    EXPECT_EQ(Contents("replay/sub"), (FileMap{{"th08_09.rpy", "T8RP in a sub-folder"}}));
    EXPECT_TRUE(fs::is_directory(FileIn("replay", "th08_10.rpy")));
    EXPECT_EQ(Contents("＠B"), kOtherSet);
}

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
        for (const auto& e : ListEntries(folder).value_or(std::vector<WinDLL::FolderEntry>{}))
            if (!e.isDirectory) files[e.name] = ReadFile(folder / U8(e.name));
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

namespace {

// Whether the replay folder's file is a plain file of its own: no link, one
// name.
bool IsPlainFileOfItsOwn(const fs::path& folder, const std::string& name) {
    auto entries = ListEntries(folder, WinDLL::FolderDetail::Links);
    if (!entries) return false;
    for (const auto& e : *entries)
        if (e.name == name) return !e.isLink && e.linkCount == 1;
    return false;
}

enum class LinkKind { HardToTheSet, HardToABackupOfTheSet, Symbolic };

struct LinkedReplayCase {
    const char* what;
    LinkKind kind;
};

void PrintTo(const LinkedReplayCase& c, std::ostream* os) { *os << c.what; }

class LaunchWithALinkedReplay : public Launch,
                                public ::testing::WithParamInterface<LinkedReplayCase> {};

TEST_P(LaunchWithALinkedReplay, GameWritesIntoACopyOfItsOwnAndNoOtherFolderChanges) {
    // ＠B is a backup of ＠A made with hard links (cp -al), and the replay
    // folder's th08_01 is a link to one of them, with its size and time.
    const LinkedReplayCase& c = GetParam();
    Put("＠A", kSetA);
    fs::create_directories(Folder("＠B"));
    fs::create_directories(Folder("replay"));
    std::error_code ec;
    for (const auto& [name, bytes] : kSetA)
        fs::create_hard_link(FileIn("＠A", name), FileIn("＠B", name), ec);
    if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
    const fs::path target = c.kind == LinkKind::HardToTheSet ? FileIn("＠A", "th08_01.rpy")
                                                             : FileIn("＠B", "th08_01.rpy");
    if (c.kind == LinkKind::Symbolic) {
        if (!testsupport::MakeLink(target, FileIn("replay", "th08_01.rpy"), false))
            GTEST_SKIP() << "no file links here";
    } else {
        fs::create_hard_link(target, FileIn("replay", "th08_01.rpy"));
    }

    bool plainDuringTheGame = false;
    const LaunchReport report = SwitchAndLaunch(Program(), "＠A", "", [&] {
        plainDuringTheGame = IsPlainFileOfItsOwn(Folder("replay"), "th08_01.rpy") &&
                             IsPlainFileOfItsOwn(Folder("replay"), "th08_02.rpy");
        // The game saves over the slot in place.
        WriteFile(FileIn("replay", "th08_01.rpy"), "T8RP one, saved again");
        return true;
    });

    EXPECT_EQ(report.refused, LaunchRefusal::None);
    EXPECT_TRUE(plainDuringTheGame);
    EXPECT_EQ(Contents("＠B"), kSetA) << "the backup never changes";
    FileMap setA = kSetA;
    setA["th08_01.rpy"] = "T8RP one, saved again";
    EXPECT_EQ(Contents("＠A"), setA);
    EXPECT_EQ(Contents("replay"), setA);
    EXPECT_TRUE(RescueSets().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchWithALinkedReplay,
                         ::testing::Values(LinkedReplayCase{"HardToTheSet", LinkKind::HardToTheSet},
                                           LinkedReplayCase{"HardToABackupOfTheSet",
                                                            LinkKind::HardToABackupOfTheSet},
                                           LinkedReplayCase{"Symbolic", LinkKind::Symbolic}),
                         [](const ::testing::TestParamInfo<LinkedReplayCase>& info) {
                             return std::string(info.param.what);
                         });

}  // namespace

TEST_F(Launch, SetThatCannotBePlacedWholeStartsNoGameAndSaysWhy) {
    struct Case {
        const char* what;
        std::function<void()> make;
        WinDLL::FileFailure cause;
    };
    std::optional<testsupport::Unreadable> unreadable;
    const Case cases[] = {
        {"a folder in the replay folder has the replay's name",
         [&] { fs::create_directories(FileIn("replay", "th08_02.rpy") / "sub"); },
         WinDLL::FileFailure::FolderInTheWay},
        {"the set's file cannot be read", [&] { unreadable.emplace(FileIn("＠A", "th08_02.rpy")); },
#ifdef _WIN32
         WinDLL::FileFailure::InUse
#else
         WinDLL::FileFailure::NotFound
#endif
        },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Program());
        Put("＠A", kSetA);
        PutSwitchedIn("＠B", kOtherSet);
        c.make();
        bool played = false;
        const LaunchReport report =
            SwitchAndLaunch(Program(), "＠A", "", [&] { return played = true; });
        unreadable.reset();
        EXPECT_EQ(report.refused, LaunchRefusal::CannotPlaceSet);
        EXPECT_FALSE(played);
        EXPECT_EQ(report.failed, (std::vector<FailedFile>{{"th08_02.rpy", c.cause}}));
        // What was placed is a copy; the sets are as they were.
        EXPECT_EQ(Contents("replay"), (FileMap{{"th08_01.rpy", "T8RP one"}}));
        EXPECT_EQ(Contents("＠A"), kSetA);
        EXPECT_EQ(Contents("＠B"), kOtherSet);
        EXPECT_TRUE(RescueSets().empty());
        EXPECT_FALSE(fs::exists(FileIn("replay", std::string(kReplayOwnerFileName))));
    }
}

TEST_F(Launch, NameNearTheLongestTheSystemAllowsIsPlaced) {
    // 250 bytes: the program's temporary prefix and the name would pass
    // the 255 a name may have.
    const std::string name = "th08_" + std::string(241, 'x') + ".rpy";
    const FileMap set = {{name, "T8RP long"}, {"th08_01.rpy", "T8RP one"}};
    Put("＠A", set);
    PutSwitchedIn("＠B", kOtherSet);
    Put("replay", {{"th08_07" + std::string(238, 'y') + ".rpy", "T8RP mine, long name"}});
    const LaunchReport report = Run("＠A");
    EXPECT_EQ(report.refused, LaunchRefusal::None);
    EXPECT_EQ(Contents("replay"), set);
    EXPECT_EQ(Rescued(report),
              (FileMap{{"th08_07" + std::string(238, 'y') + ".rpy", "T8RP mine, long name"}}));
}

TEST_F(Launch, ReplayThatCannotBeReadStaysAndEveryOtherIsRescued) {
    Put("＠A", kSetA);
    const FileMap own = {{"th08_07.rpy", "T8RP mine seven"},
                         {"th08_08.rpy", "T8RP mine eight"},
                         {"th08_09.rpy", "T8RP mine nine"}};
    Put("replay", own);
    LaunchReport report;
    bool played = false;
    {
        testsupport::Unreadable unreadable(FileIn("replay", "th08_08.rpy"));
        ASSERT_TRUE(unreadable.made());
        report = SwitchAndLaunch(Program(), "＠A", "", [&] { return played = true; });
    }
    EXPECT_EQ(report.refused, LaunchRefusal::CannotSaveReplays);
    EXPECT_FALSE(played);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].name, "th08_08.rpy");
    EXPECT_NE(report.failed[0].cause, WinDLL::FileFailure::DiskFull);
    EXPECT_EQ(report.notSaved, std::vector<std::string>{"th08_08.rpy"});
    EXPECT_EQ(Rescued(report),
              (FileMap{{"th08_07.rpy", "T8RP mine seven"}, {"th08_09.rpy", "T8RP mine nine"}}));
    EXPECT_EQ(Contents("replay"), own);
    EXPECT_EQ(Contents("＠A"), kSetA);

    // Readable again, it joins a rescue set of its own and the set goes in.
    const LaunchReport next = Run("＠A");
    EXPECT_EQ(next.refused, LaunchRefusal::None);
    EXPECT_EQ(Rescued(next), (FileMap{{"th08_08.rpy", "T8RP mine eight"}}));
    EXPECT_EQ(Contents("replay"), kSetA);
}

TEST_F(Launch, NamesEndingInAPeriodOrABlankAreTheirOwnFiles) {
    // Windows would drop the period or blank and open the twin; a Linux
    // folder, or a host folder under Wine, holds both.
    const FileMap own = {{"th08_07.rpy", "T8RP mine, plain"},
                         {"th08_07.rpy.", "T8RP mine, with a period"},
                         {"th08_07.rpy ", "T8RP mine, with a blank"}};
    Put("＠A", kSetA);
    fs::create_directories(Folder("replay"));
    for (const auto& [name, bytes] : own)
        if (!WriteFile(WinDLL::ExactPath(FileIn("replay", name)), bytes))
            GTEST_SKIP() << "no such names here";
    if (testsupport::FileNames(Folder("replay")).size() != own.size())
        GTEST_SKIP() << "the file system keeps no such names";
    const LaunchReport report = Run("＠A");
    EXPECT_EQ(report.refused, LaunchRefusal::None);
    FileMap rescued;
    for (const auto& e : fs::directory_iterator(Folder(report.rescue.setName)))
        rescued[WinDLL::PathUtf8(e.path().filename())] = ReadFile(WinDLL::ExactPath(e.path()));
    EXPECT_EQ(rescued, own);
}
