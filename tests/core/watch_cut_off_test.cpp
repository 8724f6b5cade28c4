// A watch of a replay cut off at any of its steps (kel killed, a crash)
// leaves its one-off set behind, and maybe a note naming it: the next launch
// of a set empties and removes it, loses nothing, and keeps aside what only
// it held.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CopyRecord.h"
#include "OneOffSet.h"
#include "WinDLL.h"
#include "launch_fixture.h"
#include "mains.h"
#include "recovery.h"
#include "replay_rule.h"

namespace launchtest {
namespace {

const std::string kWatched = "T8RP a downloaded replay";
const std::string kSaved = "T8RP saved by the game while watching";
const std::string kOneOff = "kel-watching-0123456789abcdef";
const std::string kSecondOneOff = "kel-watching-fedcba9876543210";

struct CutOffCase {
    const char* label;
    FileMap oneOff;          // what the one-off set holds
    bool secondOneOff;       // a second cut-off watch of the same replay left its set too
    bool replayHoldsOneOff;  // else the replay folder holds ＠A, as before the watch
    bool noteNamesOneOff;    // cut off while the game ran
    std::multiset<std::string> keptAside;
};

void PrintTo(const CutOffCase& c, std::ostream* os) { *os << c.label; }

class CutOffWatch : public Launch, public ::testing::WithParamInterface<CutOffCase> {
protected:
    void WriteNoteNaming(const std::string& set) {
        const auto setIdentity = WinDLL::IdentityOf(Folder(set));
        const auto replayIdentity = WinDLL::IdentityOf(Folder("replay"));
        ASSERT_TRUE(setIdentity && replayIdentity);
        LaunchNote note{WinDLL::RandomToken(), set, *setIdentity, *replayIdentity, {}};
        for (const auto& [name, bytes] : Contents(set)) {
            const auto inSet = WinDLL::StatFile(FileIn(set, name));
            const auto placed = WinDLL::StatFile(FileIn("replay", name));
            ASSERT_TRUE(inSet && placed);
            note.files.push_back(
                {name, {inSet->size, inSet->lastWrite}, true, {placed->size, placed->lastWrite}});
        }
        ASSERT_TRUE(WriteLaunchNote(Program(), note));
    }
};

TEST_P(CutOffWatch, NextLaunchRemovesTheOneOffSetAndLosesNothing) {
    const CutOffCase& c = GetParam();
    Put("＠A", kSetA);
    Put("＠B", kOtherSet);
    // ＠A was launched before the watch: the replay folder holds its copy,
    // and the copy record is on the disk.
    ASSERT_EQ(Run("＠A").refused, LaunchRefusal::None);
    Put(kOneOff, c.oneOff);
    if (c.secondOneOff) {
        // Its copies keep the download's time, as every copy of the program does.
        fs::create_directories(Folder(kSecondOneOff));
        for (const auto& [name, bytes] : c.oneOff)
            testsupport::CopyKeepingTime(FileIn(kOneOff, name), FileIn(kSecondOneOff, name));
        // A launch found the two equal: the record vouches for the pair.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CopyRecord record = ReadCopyRecord(Program());
        for (const auto& [name, bytes] : c.oneOff) {
            const auto a = CarriedFileNow(Folder(kOneOff), name);
            const auto b = CarriedFileNow(Folder(kSecondOneOff), name);
            ASSERT_TRUE(a && b);
            RecordPair(record, Folder(kOneOff), *a, Folder(kSecondOneOff), *b);
        }
        ASSERT_TRUE(WriteCopyRecord(record));
    }
    if (c.replayHoldsOneOff) {
        for (const auto& [name, bytes] : kSetA) fs::remove(FileIn("replay", name));
        PutSwitchedIn(kOneOff, c.oneOff);
    }
    if (c.noteNamesOneOff) {
        ASSERT_NO_FATAL_FAILURE(WriteNoteNaming(kOneOff));
        // Saved after the note, as a game's replay is.
        Put("replay", {{"th08_03.rpy", kSaved}});
    }
    // What the game folder holds now: every replay must still be somewhere.
    testsupport::KnownReplays known;
    for (const auto& found : testsupport::FindReplays(Program())) {
        auto& replay = known[found.bytes];
        replay.from = found.folder;
        if (found.folder.starts_with("＠")) replay.mayBeIn.insert(found.folder);
    }

    // Older than the file system's time granularity, as what a watch left
    // days ago is: the copy record may vouch for what it finds equal.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const LaunchReport report = SwitchAndLaunch(Program(), "＠B", "", [] { return true; });
    EXPECT_EQ(report.refused, LaunchRefusal::None);
    EXPECT_FALSE(fs::exists(Folder(kOneOff)));
    EXPECT_FALSE(fs::exists(Folder(kSecondOneOff)));
    for (const auto& broken :
         testsupport::CheckReplayRule(known, testsupport::FindReplays(Program())))
        ADD_FAILURE() << (broken.kind == testsupport::RuleBreak::Kind::Lost ? "lost: "
                                                                            : "misplaced: ")
                      << broken.bytes << " " << broken.path;
    std::multiset<std::string> keptAside;
    for (const auto& [name, bytes] : Rescued(report)) keptAside.insert(bytes);
    EXPECT_EQ(keptAside, c.keptAside);
    EXPECT_EQ(Contents("＠A"), kSetA);
    EXPECT_EQ(Contents("＠B"), kOtherSet);
    EXPECT_EQ(Contents("replay"), kOtherSet);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CutOffWatch,
    ::testing::Values(
        CutOffCase{"BeforeTheReplayWasCopiedIn", {}, false, false, false, {}},
        CutOffCase{"BeforeTheGame", {{"th08_01.rpy", kWatched}}, false, false, false, {kWatched}},
        CutOffCase{
            "WhileTheGameRan", {{"th08_01.rpy", kWatched}}, false, true, true, {kWatched, kSaved}},
        CutOffCase{"AfterTheSwitchOut",
                   {{"th08_01.rpy", kWatched}, {"th08_03.rpy", kSaved}},
                   false,
                   true,
                   false,
                   {kWatched, kSaved}},
        CutOffCase{"WhileTheSetWentBackIn",
                   {{"th08_01.rpy", kWatched}, {"th08_03.rpy", kSaved}},
                   false,
                   false,
                   false,
                   {kWatched, kSaved}},
        // The player watched a replay of a set: that set still holds it.
        CutOffCase{"WatchedReplayOfASet", {{"th08_01.rpy", "T8RP one"}}, false, false, false, {}},
        // Each one-off set holds what the other is about to lose: neither
        // counts as holding it.
        CutOffCase{"TwoCutOffWatchesOfOneReplay",
                   {{"th08_01.rpy", kWatched}},
                   true,
                   false,
                   false,
                   {kWatched}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Launch, AFolderOfThePlayersNamedLikeAOneOffSetIsLeftAlone) {
    Put("＠A", kSetA);
    const FileMap notes = {{"th08_01.rpy", "T8RP the player's"}};
    for (const char* name :
         {"kel-watching-notes", "kel-watching-0123456789abcde", "kel-watching-0123456789abcdefa"})
        Put(name, notes);
    // Older than the file system's time granularity, as what a watch left
    // days ago is: the copy record may vouch for what it finds equal.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const LaunchReport report = Run("＠A");
    EXPECT_EQ(report.refused, LaunchRefusal::None);
    for (const char* name :
         {"kel-watching-notes", "kel-watching-0123456789abcde", "kel-watching-0123456789abcdefa"})
        EXPECT_EQ(Contents(name), notes) << name;
    EXPECT_TRUE(RescueSets().empty());
}

}  // namespace
}  // namespace launchtest
