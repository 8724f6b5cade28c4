// Unusual files: paths beyond the old Windows limit, replays that are links,
// files in the way or unreadable, and names near the longest or ending in a
// period or a blank.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "LaunchMessages.h"
#include "OwnFiles.h"
#include "Texts.h"
#include "WinDLL.h"
#include "WindowMode.h"
#include "launch_fixture.h"
#include "mParts.h"
#include "settings.h"

namespace launchtest {

using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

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

#ifndef _WIN32
// Opening a FIFO would wait for a writer for ever, holding the lock.
TEST_F(Launch, FifoNamedLikeAReplayIsNamedAndNeverOpened) {
    struct Case {
        const char* folder;
        LaunchRefusal refused;
    };
    const Case cases[] = {
        {"＠A", LaunchRefusal::CannotPlaceSet},
        {"replay", LaunchRefusal::CannotSaveReplays},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::remove_all(Program());
        Put("＠A", kSetA);
        Put("replay", {{"th08_07.rpy", "T8RP mine seven"}});
        ASSERT_EQ(::mkfifo(FileIn(c.folder, "th08_08.rpy").c_str(), 0644), 0);
        bool played = false;
        const LaunchReport report =
            SwitchAndLaunch(Program(), "＠A", "", [&] { return played = true; });
        EXPECT_EQ(report.refused, c.refused);
        EXPECT_FALSE(played);
        EXPECT_EQ(report.failed,
                  (std::vector<FailedFile>{{"th08_08.rpy", WinDLL::FileFailure::NotAFile}}));
        // The player's own replay beside it is saved all the same.
        EXPECT_EQ(Rescued(report), (FileMap{{"th08_07.rpy", "T8RP mine seven"}}));
        std::string told;
        for (const auto& m : LaunchMessages(report)) told += m.text;
        EXPECT_NE(
            told.find("th08_08.rpy (" + std::string(MessageTextOf(MessageId::CauseNotAFile)) + ")"),
            std::string::npos)
            << told;
        EXPECT_EQ(Contents("＠A"), kSetA);
    }
}
#endif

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

}  // namespace launchtest
