// Copying and moving replays between sets: never over another replay, never
// the same bytes twice, names the game lists, and with the one rule kept
// whatever fails on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "LaunchMessages.h"
#include "SetCopy.h"
#include "WinDLL.h"
#include "child_process.h"
#include "replay_rule.h"
#include "test_support.h"
#ifndef _WIN32
#include "child_limits.h"
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using testsupport::FileMap;
using testsupport::U8;

namespace {

// Runs copies and moves between two set folders on disk and compares the returned report with what
// the folders then hold. Table rows are crossed with a move flag, so copy and move share one set
// of expected names and differ in what becomes of the original. A test fills the sets with Put,
// calls Run, reads the folders back with Contents, and the table tests end by putting the game
// folder through CheckReplayRule. The failing runs work in a child process under limits, and the
// parent judges the folders afterwards. The message test touches no files: it feeds a hand-built
// report to SetCopyMessages.
const std::string kFrom = "＠from";
const std::string kTo = "＠to";
// Goes into the user-data names made up when a replay's own name will not do: "kt" gives
// th08_udkt01.rpy, then th08_udkt02.rpy. The tables spell these names out, so a change here must
// be made there too.
const std::string kTag = "kt";

// The slot is padded to two digits, so 7 gives th08_07.rpy. That is 11 characters and the ending
// zero, which fits the 16 of the buffer.
std::string Slot(int slot) {
    char name[16];
    std::snprintf(name, sizeof name, "th08_%02d.rpy", slot);
    return name;
}

// Every slot taken in the target, each with bytes of its own.
FileMap AllSlots() {
    FileMap files;
    // 1 to 25 is the whole range of slots that IsListedReplayName accepts. With one slot left out,
    // the rows that expect a user-data name would get that slot instead.
    for (int slot = 1; slot <= 25; ++slot) files[Slot(slot)] = "slot " + std::to_string(slot);
    return files;
}

// The map is taken by value, so the result of AllSlots() can be extended in place. insert leaves
// an entry whose name is already there as it was: more can add files, not change them.
FileMap With(FileMap files, const FileMap& more) {
    files.insert(more.begin(), more.end());
    return files;
}

// For a replay that is already there, newName is the name its bytes have in the target. notListed
// is about the original's own name and not about a collision: th08_udab01.rpy moved on to
// th08_01.rpy leaves it false, th8_ud1234.rpy sets it.
struct Expect {
    SetCopyOutcome outcome;
    std::string newName;  // empty: failed
    bool notListed = false;
};

// expect runs parallel to names and must have as many entries, as CheckReport reads both by one
// index. readOnly names the set as well because a file of either set can be marked, while folders
// is relative to the target.
struct Case {
    const char* what;
    FileMap from;
    FileMap to;
    std::vector<std::string> names;
    std::vector<Expect> expect;              // per name
    std::vector<std::string> readOnly = {};  // "folder/name"
    std::vector<std::string> folders = {};   // folders put in the target
};

// The case by its name where a test is listed, not by its address.
void PrintTo(const Case* c, std::ostream* out) { *out << c->what; }

const SetCopyOutcome kCopied = SetCopyOutcome::Copied;
const SetCopyOutcome kThere = SetCopyOutcome::AlreadyThere;
const SetCopyOutcome kFailed = SetCopyOutcome::Failed;

// The rows use kFrom, kTo and AllSlots() while the program starts, so those strings must stay
// defined above: objects of one file are set up in the order they are written. Two choices of name
// are easy to mix up. A listed name that collides takes the first free slot, so with 01 and 02
// held by other bytes A becomes th08_03.rpy. A name the game does not list gets a tagged user-data
// name at once, even in an empty target.
const Case kCases[] = {
    {"a free name is kept",
     {{"th08_03.rpy", "A"}},
     {},
     {"th08_03.rpy"},
     {{kCopied, "th08_03.rpy"}}},
    {"the same bytes under another name are not copied",
     {{"th08_01.rpy", "A"}},
     {{"th08_07.rpy", "A"}},
     {"th08_01.rpy"},
     {{kThere, "th08_07.rpy"}}},
    {"the same bytes under the same name are not copied",
     {{"th08_01.rpy", "A"}},
     {{"th08_01.rpy", "A"}},
     {"th08_01.rpy"},
     {{kThere, "th08_01.rpy"}}},
    {"other bytes under the name take the next free slot",
     {{"th08_01.rpy", "A"}},
     {{"th08_01.rpy", "B"}, {"th08_02.rpy", "C"}},
     {"th08_01.rpy"},
     {{kCopied, "th08_03.rpy"}}},
    {"a same size is not the same bytes",
     {{"th08_01.rpy", "AAAA"}},
     {{"th08_01.rpy", "AAAB"}},
     {"th08_01.rpy"},
     {{kCopied, "th08_02.rpy"}}},
    {"the name in another letter case is taken",
     {{"th08_01.rpy", "A"}},
     {{"TH08_01.RPY", "B"}},
     {"th08_01.rpy"},
     {{kCopied, "th08_02.rpy"}}},
    {"a folder takes its name",
     {{"th08_01.rpy", "A"}},
     {},
     {"th08_01.rpy"},
     {{kCopied, "th08_02.rpy"}},
     {},
     {"th08_01.rpy"}},
    {"a user-data name collides into a standard slot",
     {{"th08_udab01.rpy", "A"}},
     {{"th08_udab01.rpy", "B"}},
     {"th08_udab01.rpy"},
     {{kCopied, "th08_01.rpy"}}},
    {"every slot taken: a user-data name with the tag",
     {{"th08_01.rpy", "A"}},
     AllSlots(),
     {"th08_01.rpy"},
     {{kCopied, "th08_udkt01.rpy"}}},
    {"every slot and the first user-data name taken",
     {{"th08_01.rpy", "A"}},
     With(AllSlots(), {{"th08_udkt01.rpy", "B"}}),
     {"th08_01.rpy"},
     {{kCopied, "th08_udkt02.rpy"}}},
    {"a downloaded name takes a listed one",
     {{"th8_ud1234.rpy", "A"}, {"th08_01 (1).rpy", "B"}},
     {},
     {"th8_ud1234.rpy", "th08_01 (1).rpy"},
     {{kCopied, "th08_udkt01.rpy", true}, {kCopied, "th08_udkt02.rpy", true}}},
    {"a listed user-data name is kept",
     {{"th08_udxy99.rpy", "A"}},
     {},
     {"th08_udxy99.rpy"},
     {{kCopied, "th08_udxy99.rpy"}}},
    {"the same bytes twice in one request are copied once",
     {{"th08_01.rpy", "A"}, {"th08_02.rpy", "A"}},
     {},
     {"th08_01.rpy", "th08_02.rpy"},
     {{kCopied, "th08_01.rpy"}, {kThere, "th08_01.rpy"}}},
    {"two copies that collide take two slots",
     {{"th08_01.rpy", "A"}, {"th08_02.rpy", "B"}},
     {{"th08_01.rpy", "C"}, {"th08_02.rpy", "D"}},
     {"th08_01.rpy", "th08_02.rpy"},
     {{kCopied, "th08_03.rpy"}, {kCopied, "th08_04.rpy"}}},
    {"a file that is not there fails alone",
     {{"th08_02.rpy", "B"}},
     {},
     {"th08_01.rpy", "th08_02.rpy"},
     {{kFailed, ""}, {kCopied, "th08_02.rpy"}}},
    {"a read-only source is copied",
     {{"th08_01.rpy", "A"}},
     {},
     {"th08_01.rpy"},
     {{kCopied, "th08_01.rpy"}},
     {kFrom + "/th08_01.rpy"}},
    {"a read-only target of other bytes stays",
     {{"th08_01.rpy", "A"}},
     {{"th08_01.rpy", "B"}},
     {"th08_01.rpy"},
     {{kCopied, "th08_02.rpy"}},
     {kTo + "/th08_01.rpy"}},
};

// The fixture behind the plain tests here and the two table-driven classes. It adds the shared
// call and the checks to the game folder of its base.
class SetCopy : public testsupport::GameFolderTest {
public:
    // Target and tag are fixed, so callers vary just the source, the names and the move flag. A
    // test that needs another target calls the two functions directly.
    static SetCopyReport Run(bool move, const fs::path& program, const fs::path& from,
                             const std::vector<std::string>& names) {
        return move ? MoveReplaysToSet(program, from, names, kTo, kTag)
                    : CopyReplaysToSet(program, from, names, kTo, kTag);
    }

protected:
    // Every replay of the two sets, as the rule checker knows them: a source
    // replay may be in both sets under any name, a target replay only where
    // it is.
    testsupport::KnownReplays Known(const Case& c) const {
        // The map is keyed by content, so files with equal bytes share one entry. The source goes
        // in first and the target skips bytes already known: when A is in both sets, an entry
        // narrowed to the target would make the original that a copy leaves in the source count as
        // misplaced.
        testsupport::KnownReplays known;
        for (const auto& [name, bytes] : c.from) known[bytes] = {kFrom, {kFrom, kTo}, {}};
        for (const auto& [name, bytes] : c.to)
            if (!known.contains(bytes)) known[bytes] = {kTo, {kTo}, name};
        return known;
    }
    void Prepare(const Case& c) const {
        Put(kFrom, c.from);
        Put(kTo, c.to);
        for (const auto& folder : c.folders) fs::create_directories(FileIn(kTo, folder));
        // Marked last, since the files must have been written before they can be made read-only.
        for (const auto& file : c.readOnly) testsupport::MakeReadOnly(Program() / U8(file));
    }
    // The report says what the sets hold: each copy has its original's
    // bytes, and the originals are where they should be.
    void CheckReport(const Case& c, const SetCopyReport& report, bool move) const {
        // A failed ASSERT leaves this method but not the test that called it, so RestoreWritable
        // still runs afterwards.
        ASSERT_EQ(report.refused, LaunchRefusal::None);
        // One entry per requested name, in the order asked, also for files that failed. The loop
        // below indexes by position and depends on it.
        ASSERT_EQ(report.files.size(), c.names.size());
        // Read after the whole request has ended, so a later file that spoiled an earlier copy
        // would show here.
        const FileMap to = Contents(kTo);
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            const auto& file = report.files[i];
            SCOPED_TRACE(c.names[i]);
            EXPECT_EQ(file.name, c.names[i]);
            EXPECT_EQ(file.outcome, c.expect[i].outcome);
            EXPECT_EQ(file.newName, c.expect[i].newName);
            EXPECT_EQ(file.notListed, c.expect[i].notListed);
            // A failed file has an empty newName, and that must not count as a changed name.
            EXPECT_EQ(file.NameChanged(), !file.newName.empty() && file.newName != file.name);
            // What follows needs a name in the target and an original in the source. A failed file
            // may have neither, so it has to give a cause and is then left.
            if (file.outcome == kFailed) {
                EXPECT_NE(file.cause, WinDLL::FileFailure::None);
                continue;
            }
            // Holds for replays already there too, not just for fresh copies.
            EXPECT_TRUE(IsListedReplayName(file.newName));
            const auto source = c.from.find(c.names[i]);
            ASSERT_NE(source, c.from.end());
            ASSERT_TRUE(to.contains(file.newName));
            EXPECT_EQ(to.at(file.newName), source->second) << "nothing mixed";
            // A move copies a read-only original but leaves it in place, so the outcome is Copied
            // with originalRemoved false. The entry looked for is the set and the name, such as
            // "＠from/th08_01.rpy", so a read-only file in the target has no effect.
            const bool readOnlySource =
                std::count(c.readOnly.begin(), c.readOnly.end(), kFrom + "/" + c.names[i]) > 0;
            // A replay already there loses its original in a move as well: with A in both
            // th08_01.rpy and th08_02.rpy of the source, both go and one copy stays in the target.
            EXPECT_EQ(file.originalRemoved, move && !readOnlySource);
            // The disk has to agree with the report: the original is gone exactly when the report
            // says it was removed.
            EXPECT_EQ(fs::exists(FileIn(kFrom, c.names[i])), !file.originalRemoved);
        }
        // Nothing of the target was overwritten or removed.
        for (const auto& [name, bytes] : c.to) EXPECT_EQ(to.at(name), bytes) << name;
        // Compares the whole source set, so a file added to it by a copy is noticed too.
        if (!move) {
            EXPECT_EQ(Contents(kFrom), c.from);
        }
        // Looks through the whole game folder rather than the two sets alone, so a replay dropped
        // in some other place is found. Each item returned is one breach.
        for (const auto& b : CheckReplayRule(Known(c), testsupport::FindReplays(Program())))
            ADD_FAILURE() << "rule broken: " << static_cast<int>(b.kind) << " " << b.path;
    }
    // Windows will not delete a file marked read-only. This form of fs::permissions throws for a
    // missing path, so it relies on the marked files being there after a move as well, which holds
    // for both read-only rows.
    void RestoreWritable(const Case& c) const {
        for (const auto& file : c.readOnly)
            fs::permissions(Program() / U8(file), fs::perms::owner_write, fs::perm_options::add);
    }
};

// Test names from what each case is about, and whether it moves.
template <typename Param>
std::string CaseName(const ::testing::TestParamInfo<Param>& info) {
    // A template because Case and Failing both come as a tuple of pointer and flag, and both have
    // a what. "a free name is kept" becomes a_free_name_is_kept_Move. Test names must be unique
    // within a suite, so two rows may not differ in punctuation alone.
    std::string name;
    // The cast matters: isalnum is undefined for a negative char, which a byte outside ASCII can
    // be.
    for (const char* c = std::get<0>(info.param)->what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name + (std::get<1>(info.param) ? "_Move" : "_Copy");
}

// The parameter is a pointer to the row, so rows are not copied for each combination and PrintTo
// can name them.
class SetCopyCases : public SetCopy,
                     public ::testing::WithParamInterface<std::tuple<const Case*, bool>> {};

TEST_P(SetCopyCases, FollowTheRuleOfNames) {
    const auto& [c, move] = GetParam();
    SCOPED_TRACE(c->what);
    Prepare(*c);
    // Run is an argument here, so it has finished before CheckReport reads the folders.
    CheckReport(*c, Run(move, Program(), Folder(kFrom), c->names), move);
    RestoreWritable(*c);
}

std::vector<const Case*> AllCases() {
    std::vector<const Case*> cases;
    // Taken by reference: with a copy, the stored address would be that of the loop variable and
    // dead after the round. The rows themselves last as long as the program.
    for (const auto& c : kCases) cases.push_back(&c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CopyAndMove, SetCopyCases,
                         ::testing::Combine(::testing::ValuesIn(AllCases()), ::testing::Bool()),
                         CaseName<SetCopyCases::ParamType>);

}  // namespace

namespace {

TEST(ListedReplayName, IsOneTheGameLists) {
    // Two forms are listed, in any letter case: th08_ with exactly two digits from 01 to 25, and
    // th08_ud followed by any run of file name characters, even none. One digit or three is no
    // slot, and a colon cannot be part of a Windows file name.
    const struct {
        const char* name;
        bool listed;
    } cases[] = {
        {"th08_01.rpy", true},      {"th08_25.rpy", true},
        {"TH08_07.RPY", true},      {"th08_udkt01.rpy", true},
        {"th08_ud.rpy", true},      {"th08_00.rpy", false},
        {"th08_26.rpy", false},     {"th08_1.rpy", false},
        {"th08_001.rpy", false},    {"th8_ud1234.rpy", false},
        {"th08_01 (1).rpy", false}, {"th08_01.rpy.txt", false},
        {"th08_udkt01.txt", false}, {"th07_01.rpy", false},
        {"th08_ud:x.rpy", false},   {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsListedReplayName(c.name), c.listed) << c.name;
}

TEST_F(SetCopy, NothingMovesWhileALaunchRuns) {
    const FileMap from = {{"th08_01.rpy", "A"}, {"th8_ud1234.rpy", "B"}};
    const FileMap to = {{"th08_01.rpy", "C"}};
    Put(kFrom, from);
    Put(kTo, to);
    testsupport::LaunchLockHeld lock(Program(), dir.path());
    ASSERT_TRUE(lock.Held()) << lock.Log();

    // The request is refused as a whole before a file is looked at: the report has no entries
    // rather than one failure per name.
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move);
        const auto report = Run(move, Program(), Folder(kFrom), {"th08_01.rpy", "th8_ud1234.rpy"});
        EXPECT_EQ(report.refused, LaunchRefusal::AnotherLaunchRunning);
        EXPECT_TRUE(report.files.empty());
        EXPECT_EQ(Contents(kFrom), from);
        EXPECT_EQ(Contents(kTo), to);
    }
    // The lock must be let go before the move below, which would otherwise be refused like the two
    // above.
    EXPECT_EQ(lock.Release(), 0) << lock.Log();

    // Once the launch has ended, the same move goes through.
    const auto report = Run(true, Program(), Folder(kFrom), {"th08_01.rpy", "th8_ud1234.rpy"});
    EXPECT_EQ(report.refused, LaunchRefusal::None);
    // A finds th08_01.rpy held by C and takes slot 02. B has a name that is not listed and goes to
    // the tagged name, though slots are free.
    EXPECT_EQ(Contents(kTo),
              (FileMap{{"th08_01.rpy", "C"}, {"th08_02.rpy", "A"}, {"th08_udkt01.rpy", "B"}}));
    EXPECT_TRUE(Contents(kFrom).empty());
}

// A link in the target set holds nothing: the copy goes into a plain file
// of a free name, never through the link, and a move removes its original
// only then, though the link leads to it.
TEST_F(SetCopy, ALinkInTheSetIsNoHolder) {
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move);
        // Both sets start afresh each round: the copy from the first round would make the second
        // report the replay as already there.
        fs::remove_all(Folder(kFrom));
        fs::remove_all(Folder(kTo));
        Put(kFrom, {{"th08_01.rpy", "A"}});
        Put(kTo, {});
        // The link has the very name the copy wants and leads to the original itself. Read through
        // the link, the target would seem to hold A already, and a move would then delete the one
        // real file.
        const fs::path link = Folder(kTo) / "th08_01.rpy";
        if (!testsupport::MakeLink(Folder(kFrom) / "th08_01.rpy", link, false))
            GTEST_SKIP() << "no file links here";
        const auto report = Run(move, Program(), Folder(kFrom), {"th08_01.rpy"});
        ASSERT_EQ(report.files.size(), 1u);
        EXPECT_EQ(report.files[0].outcome, SetCopyOutcome::Copied);
        const fs::path copy = Folder(kTo) / report.files[0].newName;
        std::error_code ec;
        // symlink_status looks at the entry itself. Plain is_regular_file on the path would follow
        // a link and accept it as the copy.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy, ec))) << copy;
        EXPECT_EQ(testsupport::ReadFile(copy), "A");
        if (!move) {
            // Still a link (Wine shows a host link to Windows calls only this
            // way; after a move it leads nowhere, so it cannot be looked at).
            const auto facts = WinDLL::LinksOf(Folder(kTo), {"th08_01.rpy"});
            ASSERT_EQ(facts.size(), 1u);
            EXPECT_TRUE(facts[0] && facts[0]->leadsElsewhere) << "the link was replaced";
        }
        EXPECT_EQ(fs::exists(Folder(kFrom) / "th08_01.rpy"), !move);
        testsupport::RemoveLink(link);
    }
}

TEST_F(SetCopy, NoSetIsNoTarget) {
    Put(kFrom, {{"th08_01.rpy", "A"}});
    // An empty name, a way up, the game's own replay folder and a nested path: each is refused by
    // name before a replay is looked at.
    for (const char* set : {"", "..", "replay", "a/b"}) {
        SCOPED_TRACE(set);
        const auto report = CopyReplaysToSet(Program(), Folder(kFrom), {"th08_01.rpy"}, set, kTag);
        EXPECT_EQ(report.refused, LaunchRefusal::BadSetName);
    }
    // Into its own set a replay is there already, and a move removes nothing.
    const auto report = MoveReplaysToSet(Program(), Folder(kFrom), {"th08_01.rpy"}, kFrom, kTag);
    ASSERT_EQ(report.files.size(), 1u);
    // The match found in the target is the original file itself. Treating it as a second copy
    // would let the move delete the replay's last holder, so originalRemoved stays false.
    EXPECT_EQ(report.files[0].outcome, SetCopyOutcome::AlreadyThere);
    EXPECT_FALSE(report.files[0].originalRemoved);
    EXPECT_EQ(Contents(kFrom), (FileMap{{"th08_01.rpy", "A"}}));
}

}  // namespace

#ifndef _WIN32
namespace {

using testsupport::InChild;
using testsupport::kFileSizeLimit;
using testsupport::kNobody;
using testsupport::LargeReplay;

// One way for a request to fail and what each file should then report. causes follows the order of
// kFailingNames, and an entry of None means that file must be copied although its neighbours fail.
struct Failing {
    const char* what;
    bool cutLargeFiles;
    bool unprivileged;
    const char* unreadable;                   // a source file without read permission
    bool targetNotWritable;                   // the target set without write permission
    std::vector<WinDLL::FileFailure> causes;  // per file of kFailingFrom: None copied
};

// The case by its name where a test is listed, not by its address.
void PrintTo(const Failing* c, std::ostream* out) { *out << c->what; }

// Three times the size limit, so writing it stops part-way when large files are cut, while the two
// short replays beside it fit.
const std::string kLarge = LargeReplay(3 * kFileSizeLimit, 'x');
const FileMap kFailingFrom = {
    {"th08_01.rpy", "T8RP one"}, {"th08_02.rpy", kLarge}, {"th8_ud77.rpy", "T8RP three"}};
const std::vector<std::string> kFailingNames = {"th08_01.rpy", "th08_02.rpy", "th8_ud77.rpy"};
constexpr auto kNone = WinDLL::FileFailure::None;

// The first two rows fail a single file and expect the others to go through, whether they come
// before or after it. In the last the target folder takes no new entries, so all three fail for
// the same reason.
const Failing kFailing[] = {
    {"a full disk part-way",
     true,
     false,
     nullptr,
     false,
     {kNone, WinDLL::FileFailure::DiskFull, kNone}},
    {"an unreadable source",
     false,
     true,
     "th08_01.rpy",
     false,
     {WinDLL::FileFailure::NoPermission, kNone, kNone}},
    {"a target that takes no files",
     false,
     true,
     nullptr,
     true,
     {WinDLL::FileFailure::NoPermission, WinDLL::FileFailure::NoPermission,
      WinDLL::FileFailure::NoPermission}},
};

class SetCopyFailing : public SetCopy,
                       public ::testing::WithParamInterface<std::tuple<const Failing*, bool>> {
protected:
    void GiveToChild() const {
        // Changing an owner takes root. Any other user already owns the files it made, so there is
        // nothing to hand over.
        if (geteuid() != 0) return;
        // lchown changes a link itself and not what it leads to.
        auto own = [](const fs::path& p) { ASSERT_EQ(lchown(p.c_str(), kNobody, kNobody), 0); };
        own(dir.path());
        own(Program());
        for (const auto& e : fs::recursive_directory_iterator(Program())) own(e.path());
    }
};

TEST_P(SetCopyFailing, LeavesEveryReplaySomewhereAndSaysWhy) {
    const auto& [f, move] = GetParam();
    SCOPED_TRACE(f->what);
    Put(kFrom, kFailingFrom);
    Put(kTo, {{"th08_01.rpy", "T8RP other"}});
    GiveToChild();
    if (f->unreadable) {
        // Mode 0 shuts out the owner too, but not root, which is why these rows run unprivileged.
        ASSERT_EQ(chmod(FileIn(kFrom, f->unreadable).c_str(), 0), 0);
    }
    if (f->targetNotWritable) {
        // 0555 still lets the set be listed and its replays be read and compared. What it prevents
        // is making a new entry.
        ASSERT_EQ(chmod(Folder(kTo).c_str(), 0555), 0);
    }

    // Checks in the child answer with a bool, because a gtest failure recorded there would be lost
    // with the process. The status is 0 when the answer was true. f and move are captured by an
    // explicit copy since not every compiler lets a lambda capture structured bindings directly.
    const int status = InChild(
        {.cutLargeFiles = f->cutLargeFiles, .unprivileged = f->unprivileged},
        [&, f = f, move = move] {
            const auto report = Run(move, Program(), Folder(kFrom), kFailingNames);
            // The size is tested before the loop indexes the entries.
            if (report.refused != LaunchRefusal::None || report.files.size() != 3) return false;
            for (std::size_t i = 0; i < 3; ++i) {
                const auto& file = report.files[i];
                const bool failed = f->causes[i] != kNone;
                // Copied is the one outcome besides Failed here, as the target starts with bytes
                // that none of the three originals have.
                if (file.cause != f->causes[i] ||
                    file.outcome != (failed ? SetCopyOutcome::Failed : SetCopyOutcome::Copied) ||
                    file.originalRemoved != (move && !failed))
                    return false;
            }
            return true;
        });
    // Permissions come back before the parent reads the sets, otherwise an ordinary user could not
    // open the file to compare it.
    if (f->unreadable) {
        ASSERT_EQ(chmod(FileIn(kFrom, f->unreadable).c_str(), 0644), 0);
    }
    if (f->targetNotWritable) {
        ASSERT_EQ(chmod(Folder(kTo).c_str(), 0755), 0);
    }
    EXPECT_EQ(status, 0) << "each file's outcome and cause as it happened";

    // Each failed original stays; nothing is cut, mixed or left half-made.
    const FileMap from = Contents(kFrom), to = Contents(kTo);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& name = kFailingNames[i];
        // A moved replay has left the source, and at() would throw for it. So the source is
        // compared for files that failed, and for each file of a copy.
        if (f->causes[i] != kNone || !move) {
            EXPECT_EQ(from.at(name), kFailingFrom.at(name));
        }
    }
    // A working file left behind under a name of its own would show up here.
    for (const auto& [name, bytes] : to) EXPECT_TRUE(IsListedReplayName(name)) << name;
    EXPECT_EQ(to.at("th08_01.rpy"), "T8RP other");
    testsupport::KnownReplays known;
    // Known by full content, so a replay cut at the size limit would not match the entry of its
    // original.
    for (const auto& [name, bytes] : kFailingFrom) known[bytes] = {kFrom, {kFrom, kTo}, {}};
    known["T8RP other"] = {kTo, {kTo}, "th08_01.rpy"};
    for (const auto& b : CheckReplayRule(known, testsupport::FindReplays(Program())))
        ADD_FAILURE() << "rule broken: " << static_cast<int>(b.kind) << " " << b.path;
}

std::vector<const Failing*> AllFailing() {
    std::vector<const Failing*> cases;
    // By reference for the same reason as in AllCases.
    for (const auto& f : kFailing) cases.push_back(&f);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CopyAndMove, SetCopyFailing,
                         ::testing::Combine(::testing::ValuesIn(AllFailing()), ::testing::Bool()),
                         CaseName<SetCopyFailing::ParamType>);

}  // namespace
#endif

namespace {

// Builds one entry from a single cause, which lands in one of two fields. With Failed it is why
// the replay was not copied. Otherwise, if the original stayed, it is why it could not be removed:
// Copied with NoPermission and removed false fills removalCause and leaves cause at None.
SetCopyFile Outcome(const std::string& name, SetCopyOutcome outcome, const std::string& newName,
                    WinDLL::FileFailure cause, bool removed) {
    SetCopyFile file;
    file.name = name;
    file.newName = newName;
    file.outcome = outcome;
    file.cause = outcome == SetCopyOutcome::Failed ? cause : WinDLL::FileFailure::None;
    file.originalRemoved = removed;
    file.removalCause =
        removed || outcome == SetCopyOutcome::Failed ? WinDLL::FileFailure::None : cause;
    return file;
}

TEST(SetCopyMessages, TellWhatWentInUnderWhichNameAndWhatDidNot) {
    using WinDLL::FileFailure;
    SetCopyReport report;
    // Three copied, one already there and one failed, which gives the "3" and "1" in the texts
    // below. The last entry was copied but its original could not be removed.
    report.files = {
        Outcome("th08_01.rpy", SetCopyOutcome::Copied, "th08_01.rpy", FileFailure::None, true),
        Outcome("th8_ud12.rpy", SetCopyOutcome::Copied, "th08_udkt01.rpy", FileFailure::None, true),
        Outcome("th08_03.rpy", SetCopyOutcome::AlreadyThere, "th08_09.rpy", FileFailure::None,
                true),
        Outcome("th08_04.rpy", SetCopyOutcome::Failed, "", FileFailure::DiskFull, false),
        Outcome("th08_05.rpy", SetCopyOutcome::Copied, "th08_06.rpy", FileFailure::NoPermission,
                false),
    };
    for (const Language language : {Language::Japanese, Language::English, Language::Chinese}) {
        SCOPED_TRACE(static_cast<int>(language));
        // The expected text is put together from the same message table, so the test fixes which
        // parts appear and in what order, not their wording.
        auto text = [&](MessageId id, std::vector<std::string> values = {}) {
            return MessageText(id, values, language);
        };
        const auto moved = SetCopyMessages(report, "＠b", true, language);
        // One message for what went in, one for what failed, and one for originals that stayed
        // although a move was asked for.
        ASSERT_EQ(moved.size(), 3u);
        EXPECT_EQ(moved[0].kind, MessageKind::Information);
        // Name changes are listed for copied replays alone. th08_03.rpy was already there as
        // th08_09.rpy, so it counts in the "1" but gets no line of its own.
        EXPECT_EQ(moved[0].text,
                  text(MessageId::SetMoved, {"3", "＠b"}) + "\n" +
                      text(MessageId::SetAlreadyThere, {"1"}) + "\n" +
                      text(MessageId::SetNamesChanged) + "\n" +
                      text(MessageId::SetNameChange, {"th8_ud12.rpy", "th08_udkt01.rpy"}) + "\n" +
                      text(MessageId::SetNameChange, {"th08_05.rpy", "th08_06.rpy"}));
        EXPECT_EQ(moved[1].kind, MessageKind::Exclamation);
        EXPECT_EQ(moved[1].text,
                  text(MessageId::SetNotCopied) + "\n" +
                      text(MessageId::FailedFile,
                           {"th08_04.rpy", MessageTextOf(MessageId::CauseDiskFull, language)}));
        EXPECT_EQ(moved[2].text,
                  text(MessageId::SetOriginalsKept) + "\n" +
                      text(MessageId::FailedFile,
                           {"th08_05.rpy", MessageTextOf(MessageId::CauseNoPermission, language)}));
        // A copy keeps every original, as asked: nothing to tell of them.
        const auto copied = SetCopyMessages(report, "＠b", false, language);
        ASSERT_EQ(copied.size(), 2u);
        // Just the start is compared, cut to the length of the expected first line, as the lines
        // after it are covered by the move above.
        EXPECT_EQ(copied[0].text.substr(0, text(MessageId::SetCopied, {"3", "＠b"}).size()),
                  text(MessageId::SetCopied, {"3", "＠b"}));

        SetCopyReport refused;
        refused.refused = LaunchRefusal::AnotherLaunchRunning;
        const auto busy = SetCopyMessages(refused, "＠b", true, language);
        // A refusal replaces the summary: there is one message, and no count of zero replays.
        ASSERT_EQ(busy.size(), 1u);
        EXPECT_EQ(busy[0].text, MessageTextOf(MessageId::AnotherLaunchRunning, language));
    }
}

}  // namespace

namespace {

// A replay another program holds open (Windows) or that cannot be opened:
// it fails alone, and a move keeps it.
TEST_F(SetCopy, AReplayThatCannotBeReadStaysWhereItIs) {
    const FileMap from = {{"th08_01.rpy", "A"}, {"th08_02.rpy", "B"}};
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move);
        // The originals are put back each round, so the move starts from the same two replays as
        // the copy.
        Put(kFrom, from);
        Put(kTo, {});
        // Declared outside the block so that the report outlives the blocked file.
        std::optional<SetCopyReport> report;
        {
            // Blocked just for this scope: Contents has to read th08_01.rpy again further down.
            testsupport::Unreadable blocked(FileIn(kFrom, "th08_01.rpy"));
            ASSERT_TRUE(blocked.made());
            report = Run(move, Program(), Folder(kFrom), {"th08_01.rpy", "th08_02.rpy"});
        }
        ASSERT_EQ(report->files.size(), 2u);
        EXPECT_EQ(report->files[0].outcome, SetCopyOutcome::Failed);
        EXPECT_NE(report->files[0].cause, WinDLL::FileFailure::None);
        EXPECT_FALSE(report->files[0].originalRemoved);
        EXPECT_EQ(report->files[1].outcome, SetCopyOutcome::Copied);
        // The failed replay leaves no trace in the target, and the one after it still arrives
        // under its own name.
        EXPECT_EQ(Contents(kTo), (FileMap{{"th08_02.rpy", "B"}}));
        EXPECT_EQ(Contents(kFrom), (move ? FileMap{{"th08_01.rpy", "A"}} : from));
        // Without this the move round would find B in the target and report AlreadyThere in place
        // of Copied.
        fs::remove_all(Folder(kTo));
    }
}

}  // namespace
