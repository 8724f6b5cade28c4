// The player's own replays: what only the replay folder holds goes into a
// rescue set before a set is switched in, and stays there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "OwnFiles.h"
#include "launch_fixture.h"

namespace launchtest {

using testsupport::MakeFolderLink;
using testsupport::U8;

namespace {

// Where a copy of the player's own replays lies besides the replay folder.
enum class OwnCopy {
    // The loop in the test body makes no second copy, so a rescue set is the only other place
    // these bytes can end up in.
    None,
    // The same bytes in ＠B one hour older. They count as held, so the case expects no rescue set.
    OlderInAnotherSet,
    // A copy in ＠B/old, with its time kept, does not count as held: only files directly in a set
    // do.
    InASubFolderOfAnotherSet,
    InAFolderLinkToTheReplayFolder,
};

// One launch of ＠A. The replay folder starts with `fromB` and `own` together and must end as
// exactly `setA`; `rescued` is the part of it that no set held.
struct OwnReplaysCase {
    const char* what;
    FileMap setA;   // the set launched
    FileMap fromB;  // left by a launch of ＠B: in ＠B and the replay folder alike
    FileMap own;    // the player's, only in the replay folder
    OwnCopy ownCopy;
    FileMap rescued;  // what the launch's rescue set holds; empty for none
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the struct. A
// failure then prints the case's name.
void PrintTo(const OwnReplaysCase& c, std::ostream* os) { *os << c.what; }

class LaunchWithThePlayersOwnReplays : public Launch,
                                       public ::testing::WithParamInterface<OwnReplaysCase> {};

TEST_P(LaunchWithThePlayersOwnReplays, RescuesWhatNoOtherFolderHoldsAndSwitchesTheSetInExactly) {
    const OwnReplaysCase& c = GetParam();
    Put("＠A", c.setA);
    PutSwitchedIn("＠B", c.fromB);
    Put("replay", c.own);
    // Only the two kinds that put a copy under ＠B get past the check below; the folder link is
    // made after the loop, once for the whole folder.
    for (const auto& [name, bytes] : c.own) {
        if (c.ownCopy == OwnCopy::None || c.ownCopy == OwnCopy::InAFolderLinkToTheReplayFolder)
            continue;
        // For th08_07.rpy this gives ＠B/th08_07.rpy when the copy is the older one, and
        // ＠B/old/th08_07.rpy otherwise.
        const fs::path copy = c.ownCopy == OwnCopy::OlderInAnotherSet
                                  ? FileIn("＠B", name)
                                  : Folder("＠B") / "old" / U8(name);
        fs::create_directories(copy.parent_path());
        // With the time kept, the sub-folder case differs from a held replay in its place alone,
        // and the older case in its time alone once the hour is taken off.
        testsupport::CopyKeepingTime(FileIn("replay", name), copy);
        if (c.ownCopy == OwnCopy::OlderInAnotherSet)
            fs::last_write_time(copy, fs::last_write_time(copy) - std::chrono::hours(1));
    }
    // The kind is tested first, so that no other case makes ＠mirror or is skipped where links
    // cannot be made.
    if (c.ownCopy == OwnCopy::InAFolderLinkToTheReplayFolder &&
        !MakeFolderLink(Folder("replay"), Folder("＠mirror")))
        GTEST_SKIP() << "the platform makes no folder links";
    // Taken after the copies are made, so that it includes ＠B/old and shows the launch left the
    // sub-folder alone too.
    const FileMap setB = testsupport::TreeContents(Folder("＠B"));

    const LaunchReport report = Run("＠A");

    EXPECT_EQ(report.refused, LaunchRefusal::None);
    EXPECT_TRUE(report.notSaved.empty());
    EXPECT_EQ(Contents("＠A"), c.setA);
    // Equality, not inclusion: nothing of `fromB` or `own` may stay, and with an empty `setA` the
    // replay folder ends up without files.
    EXPECT_EQ(Contents("replay"), c.setA);
    EXPECT_EQ(testsupport::TreeContents(Folder("＠B")), setB);
    EXPECT_EQ(Rescued(report), c.rescued);
    EXPECT_EQ(report.rescue.onlyInReplayFolder, c.rescued.size());
    // All rescued replays of one launch share one set, and with nothing to rescue not even an
    // empty set may appear.
    EXPECT_EQ(RescueSets().size(), c.rescued.empty() ? 0u : 1u);
    if (!c.rescued.empty()) {
        const std::string& name = report.rescue.setName;
        EXPECT_TRUE(name.starts_with(kRescueSetPrefix)) << name;
        // "＠退避 YYYY-MM-DD hh.mm.ss"
        const std::string stamp = name.substr(kRescueSetPrefix.size());
        // Ten characters of date, a blank and eight of time make 19. A shorter stamp has to end
        // the test here, since the loops below index up to 16.
        ASSERT_EQ(stamp.size(), 19u) << name;
        for (std::size_t i : {4u, 7u}) EXPECT_EQ(stamp[i], '-') << name;
        for (std::size_t i : {13u, 16u}) EXPECT_EQ(stamp[i], '.') << name;
    }
}

// Also used by the sub-folder test at the end, outside the parameterized cases.
const FileMap kMine = {{"th08_07.rpy", "T8RP mine"}};

// Each `what` becomes part of a test name, so it must be unique and hold only letters, digits or
// underscores.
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

// The replay shares the name th08_01.rpy with one in ＠A but not its bytes, so switching ＠A in
// would overwrite it if it were not rescued first.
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
        // Comparing the whole list catches both a second rescue set and the loss of the first.
        EXPECT_EQ(RescueSets(), std::vector<std::string>{first.rescue.setName});
        EXPECT_EQ(Contents(first.rescue.setName), mine);
        EXPECT_EQ(Contents("＠A"), kSetA);
        EXPECT_EQ(Contents("＠B"), setB);
        // Made a std::string so that the characters are compared; two `const char*` would compare
        // addresses.
        EXPECT_EQ(Contents("replay"), std::string(set) == "＠A" ? kSetA : setB);
    }
}

// Each entry besides th08_07.rpy is one the rescue must pass over: a file ＠B holds, a cut-off
// copy, a note, a file in a sub-folder and a folder.
TEST_F(Launch, OnlyReplaysDirectlyInTheReplayFolderAreRescued) {
    Put("＠A", kSetA);
    PutSwitchedIn("＠B", kOtherSet);
    Put("replay", {{"th08_07.rpy", "T8RP mine"},
                   {std::string(kTransferTempPrefix) + "th08_08.rpy", "T8RP cut"},
                   {std::string(kReplayOwnerFileName), "kel launch note 2\nend\n"}});
    Put("replay/sub", {{"th08_09.rpy", "T8RP in a sub-folder"}});
    // A folder with a replay's name: a check of the name alone would take it for a replay.
    fs::create_directories(FileIn("replay", "th08_10.rpy"));

    const LaunchReport report = Run("＠A");

    EXPECT_EQ(report.refused, LaunchRefusal::None);
    EXPECT_EQ(Rescued(report), kMine);
    // The cut-off copy and the note are gone although neither was rescued; they are the program's
    // own files, not the player's.
    EXPECT_EQ(Contents("replay"), kSetA);
    // Folders are not the switch's to move.
    EXPECT_EQ(Contents("replay/sub"), (FileMap{{"th08_09.rpy", "T8RP in a sub-folder"}}));
    EXPECT_TRUE(fs::is_directory(FileIn("replay", "th08_10.rpy")));
    EXPECT_EQ(Contents("＠B"), kOtherSet);
}

}  // namespace launchtest
