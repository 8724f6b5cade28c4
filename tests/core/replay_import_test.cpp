// Bringing downloaded replays into a set: dropped replay files and zip packs
// go in by the set's rules of names, what is not brought in is named with its
// cause, and no replay of the game folder is lost or mixed whatever happens.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <thread>

#include "LaunchMessages.h"
#include "ReplayImport.h"
#include "WinDLL.h"
#include "child_process.h"
#include "replay_rule.h"
#include "test_support.h"
#include "zip_writer.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "child_limits.h"
#endif

namespace fs = std::filesystem;
using testsupport::FileMap;
using testsupport::MakeZip;
using testsupport::ZipItem;

namespace {

// The set the replays are brought into. Its full-width at sign also takes the non-ASCII folder
// name through the tests.
const std::string kTo = "＠to";
// Goes into the names given to replays whose own name is not a listed one: with "kt" the first
// becomes th08_udkt01.rpy.
const std::string kTag = "kt";

// Describes one archive entry for MakeZip, deflated unless told otherwise. A path ending in a
// slash with no bytes stands for a folder.
ZipItem Entry(std::string path, std::string bytes, bool deflate = true) {
    ZipItem item;
    item.path = std::move(path);
    item.bytes = std::move(bytes);
    item.deflate = deflate;
    return item;
}
// The entry's data is intact but its recorded checksum does not match, so it has to be turned down
// when the unpacked bytes are checked.
ZipItem BadCrc(std::string path, std::string bytes) {
    ZipItem item = Entry(std::move(path), std::move(bytes));
    item.crc = 0x0badc0de;
    return item;
}

// What one dropped file or archive entry should come to.
struct Expect {
    // The dropped file's name without its folder, as the report gives it.
    std::string file;
    // The path inside the archive exactly as stored. Empty for a replay dropped by itself, for a
    // file of another kind and for an archive that could not be read as a whole.
    std::string entry;
    // None means that a copy was attempted, not that it succeeded; a missing .rpy has None here
    // and a failed outcome.
    ZipProblem leftOut;
    // This and the members after it are compared just for rows where a copy was tried, so rows for
    // left-out files leave them at their defaults.
    SetCopyOutcome outcome = SetCopyOutcome::Failed;
    std::string newName = {};
    // True where the replay's own name is not one the game lists and it was given a th08_ud name
    // instead.
    bool notListed = false;
};

constexpr auto kOk = ZipProblem::None;
constexpr auto kCopied = SetCopyOutcome::Copied;
constexpr auto kThere = SetCopyOutcome::AlreadyThere;

// One import from start to end. The rows of expect follow the order of the drop and, inside a
// pack, the order of its entries; the test matches them to the report by index.
struct ImportCase {
    const char* what;
    FileMap set;                    // the set before
    FileMap downloads;              // files outside the game folder, zips among them
    // May hold names that are not in the downloads, which is how the missing files are tested.
    std::vector<std::string> drop;  // names in the downloads, in the order dropped
    std::vector<Expect> expect;
};

// The case by its name where a test is listed, not by its address.
void PrintTo(const ImportCase* c, std::ostream* out) { *out << c->what; }

// One entry is stored and one deflated, so both ways of unpacking are used. The folder entry
// "pack/" must not show up in the report, which is why cases with this pack expect two rows for
// it.
const std::string kZipA = MakeZip({Entry("th08_01.rpy", "T8RP a1", false),
                                   Entry("pack/th08_02.rpy", "T8RP a2"), Entry("pack/", "")});
// Neither name is one the game lists, so both replays must be renamed even into an empty set.
const std::string kDownloaded =
    MakeZip({Entry("th8_ud1234.rpy", "T8RP site 1"), Entry("th08_01 (1).rpy", "T8RP site 2")});
// Mixes paths that leave the target folder, written with slashes, backslashes or a drive, with a
// text file, an entry that unpacks to 20 MiB and a wrong checksum. The good replay stands last to
// show that the entries before it do not stop the import.
const std::string kHostile = MakeZip({
    Entry("../th08_03.rpy", "T8RP climbs"),
    Entry("/th08_04.rpy", "T8RP absolute"),
    Entry("C:\\th08_05.rpy", "T8RP drive"),
    Entry("a\\..\\..\\th08_06.rpy", "T8RP backslashes"),
    Entry("readme.txt", "a text"),
    Entry("th08_07.rpy", std::string(20u << 20, 'x')),
    BadCrc("th08_08.rpy", "T8RP bad crc"),
    Entry("th08_09.rpy", "T8RP good one"),
});

// Folders inside a pack are dropped from the target name, so these two entries compete for
// th08_01.rpy.
const std::string kTwoFolders =
    MakeZip({Entry("reimu/th08_01.rpy", "T8RP reimu"), Entry("marisa/th08_01.rpy", "T8RP marisa")});

// Must stay below the packs, since objects in one source file are initialised in the order they
// are defined and the rows copy the archives' bytes. Where a listed name is taken by other bytes,
// the rows expect the lowest free number: with 01 and 02 in use the copy becomes th08_03.rpy, and
// with just 09 in use it becomes th08_01.rpy. Equal bytes under the same name count as already
// there and make no second file.
const ImportCase kImportCases[] = {
    {"dropped replays keep free names",
     {},
     {{"th08_01.rpy", "T8RP d1"}, {"TH08_02.RPY", "T8RP d2"}},
     {"th08_01.rpy", "TH08_02.RPY"},
     {{"th08_01.rpy", "", kOk, kCopied, "th08_01.rpy"},
      {"TH08_02.RPY", "", kOk, kCopied, "TH08_02.RPY"}}},
    {"a pack's stored and deflated entries, in folders",
     {},
     {{"a.zip", kZipA}},
     {"a.zip"},
     {{"a.zip", "th08_01.rpy", kOk, kCopied, "th08_01.rpy"},
      {"a.zip", "pack/th08_02.rpy", kOk, kCopied, "th08_02.rpy"}}},
    {"names the set holds with the same and other bytes",
     {{"th08_01.rpy", "T8RP a1"}, {"th08_02.rpy", "T8RP mine"}},
     {{"a.zip", kZipA}},
     {"a.zip"},
     {{"a.zip", "th08_01.rpy", kOk, kThere, "th08_01.rpy"},
      {"a.zip", "pack/th08_02.rpy", kOk, kCopied, "th08_03.rpy"}}},
    {"the same bytes dropped twice go in once",
     {},
     {{"a.zip", kZipA}, {"th08_01.rpy", "T8RP a1"}},
     {"a.zip", "th08_01.rpy"},
     {{"a.zip", "th08_01.rpy", kOk, kCopied, "th08_01.rpy"},
      {"a.zip", "pack/th08_02.rpy", kOk, kCopied, "th08_02.rpy"},
      {"th08_01.rpy", "", kOk, kThere, "th08_01.rpy"}}},
    {"one name in two folders of a pack takes two slots",
     {},
     {{"two.zip", kTwoFolders}},
     {"two.zip"},
     {{"two.zip", "reimu/th08_01.rpy", kOk, kCopied, "th08_01.rpy"},
      {"two.zip", "marisa/th08_01.rpy", kOk, kCopied, "th08_02.rpy"}}},
    {"downloaded names get listed ones",
     {},
     {{"site.zip", kDownloaded}, {"th8_ud77.rpy", "T8RP site 3"}},
     {"site.zip", "th8_ud77.rpy"},
     {{"site.zip", "th8_ud1234.rpy", kOk, kCopied, "th08_udkt01.rpy", true},
      {"site.zip", "th08_01 (1).rpy", kOk, kCopied, "th08_udkt02.rpy", true},
      {"th8_ud77.rpy", "", kOk, kCopied, "th08_udkt03.rpy", true}}},
    {"a hostile pack gives only its good replay",
     {{"th08_09.rpy", "T8RP mine"}},
     {{"hostile.zip", kHostile}},
     {"hostile.zip"},
     {{"hostile.zip", "../th08_03.rpy", ZipProblem::ClimbsOut},
      {"hostile.zip", "/th08_04.rpy", ZipProblem::ClimbsOut},
      {"hostile.zip", "C:\\th08_05.rpy", ZipProblem::ClimbsOut},
      {"hostile.zip", "a\\..\\..\\th08_06.rpy", ZipProblem::ClimbsOut},
      {"hostile.zip", "readme.txt", ZipProblem::NotAReplay},
      {"hostile.zip", "th08_07.rpy", ZipProblem::TooLarge},
      {"hostile.zip", "th08_08.rpy", ZipProblem::BadCrc},
      {"hostile.zip", "th08_09.rpy", kOk, kCopied, "th08_01.rpy"}}},
    {"what is neither a replay nor a pack, and archives that cannot be read",
     {},
     {{"notes.txt", "text"},
      {"cut.zip", kZipA.substr(0, kZipA.size() - 3)},
      {"fake.zip", "T8RP no zip"},
      {"th08_05.rpy", "T8RP d5"}},
     {"notes.txt", "cut.zip", "fake.zip", "missing.rpy", "missing.zip", "th08_05.rpy"},
     {{"notes.txt", "", ZipProblem::NotAReplay},
      {"cut.zip", "", ZipProblem::NotAZip},
      {"fake.zip", "", ZipProblem::NotAZip},
      {"missing.rpy", "", kOk, SetCopyOutcome::Failed},
      {"missing.zip", "", ZipProblem::Unreadable},
      {"th08_05.rpy", "", kOk, kCopied, "th08_05.rpy"}}},
};

// Adds a downloads folder beside the game folder and a check that no replay was lost or mixed up.
class ReplayImport : public testsupport::GameFolderTest {
protected:
    fs::path Downloads() const { return dir.path() / "downloads"; }
    // Does not check that the files exist, so a case can drop a path with nothing behind it.
    std::vector<fs::path> Dropped(const std::vector<std::string>& names) const {
        std::vector<fs::path> paths;
        for (const auto& name : names) paths.push_back(Downloads() / testsupport::U8(name));
        return paths;
    }
    // The set's own replays stay under their names; what comes in may take
    // any. The downloads are outside the game folder: one that did not come
    // in is still there, so it counts as gone from the game folder on purpose.
    testsupport::KnownReplays Known(const FileMap& set, const std::vector<std::string>& in,
                                    bool mayBeMissing = false) const {
        testsupport::KnownReplays known;
        // The map is keyed by content, so two replays with the same bytes would share one entry.
        // The set's own replays go in first and are tied to their names.
        for (const auto& [name, bytes] : set) known[bytes] = {kTo, {kTo}, name};
        // Bytes the set already held keep their stricter entry. Replacing it would let the set's
        // own replay change its name unnoticed.
        for (const auto& bytes : in)
            if (!known.contains(bytes)) known[bytes] = {"downloads", {kTo}, {}, mayBeMissing};
        return known;
    }
    // Looks through the replays found in the game folder, not just the set, so a copy that landed
    // in a wrong place is reported as well.
    void CheckRule(const testsupport::KnownReplays& known) const {
        for (const auto& b : CheckReplayRule(known, testsupport::FindReplays(Program())))
            ADD_FAILURE() << "rule broken: " << static_cast<int>(b.kind) << " " << b.path;
    }
};

// The bytes an expected copy carries: a dropped file's, or its entry's.
std::string BytesOf(const ImportCase& c, const Expect& e) {
    // An expected row carries no bytes, so they are looked up: a dropped file's content directly,
    // an entry's content by unpacking its pack again.
    if (e.entry.empty()) return c.downloads.count(e.file) ? c.downloads.at(e.file) : "";
    // Finds the pack by comparing archive bytes. A new pack whose entries should be copied has to
    // be added to this list; otherwise the result is empty and the test stops at its check for
    // empty bytes.
    for (const std::string* zip : {&kZipA, &kDownloaded, &kHostile, &kTwoFolders})
        if (c.downloads.count(e.file) && c.downloads.at(e.file) == *zip)
            for (const auto& entry : ReadZipReplays(*zip).entries)
                if (entry.path == e.entry) return entry.bytes;
    return "";
}

class ImportCases : public ReplayImport, public ::testing::WithParamInterface<const ImportCase*> {};

TEST_P(ImportCases, BringInByTheSetsRulesAndNameTheRest) {
    const ImportCase& c = *GetParam();
    // The set, the downloads and the import come in this order so that the checks below can
    // compare both folders with the state the case describes.
    Put(kTo, c.set);
    testsupport::PutFiles(Downloads(), c.downloads);
    const ImportReport report = ImportReplaysToSet(Program(), Dropped(c.drop), kTo, kTag);
    ASSERT_EQ(report.refused, LaunchRefusal::None);
    // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(report.replays.size(), c.expect.size());
    const FileMap to = Contents(kTo);
    std::vector<std::string> in;
    std::size_t copies = 0;
    for (std::size_t i = 0; i < c.expect.size(); ++i) {
        const ImportedReplay& r = report.replays[i];
        const Expect& e = c.expect[i];
        SCOPED_TRACE(e.file + " " + e.entry);
        EXPECT_EQ(r.file, e.file);
        EXPECT_EQ(r.entry, e.entry);
        EXPECT_EQ(r.leftOut, e.leftOut);
        // An entry that was left out has no copy result to compare.
        if (!r.Tried()) continue;
        EXPECT_EQ(r.copy.outcome, e.outcome);
        EXPECT_EQ(r.copy.newName, e.newName);
        EXPECT_EQ(r.copy.notListed, e.notListed);
        // A failed copy must name its cause, and there is no file in the set to compare.
        if (e.outcome == SetCopyOutcome::Failed) {
            EXPECT_NE(r.copy.cause, WinDLL::FileFailure::None);
            continue;
        }
        const std::string bytes = BytesOf(c, e);
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(to.contains(e.newName));
        EXPECT_EQ(to.at(e.newName), bytes) << "nothing mixed";
        // Replays that were already there are added too, since they must still be found in the
        // set; Known skips bytes it has already seen.
        in.push_back(bytes);
        // Counts new files alone. When the same bytes are dropped twice there are three rows but
        // two copies, so an empty set must end up with two files.
        copies += e.outcome == kCopied;
    }
    // The set holds what it held and the copies, nothing else (no temporary).
    EXPECT_EQ(to.size(), c.set.size() + copies);
    for (const auto& [name, bytes] : c.set) EXPECT_EQ(to.at(name), bytes) << name;
    EXPECT_EQ(testsupport::FileContents(Downloads()), c.downloads) << "the downloads stay";
    CheckRule(Known(c.set, in));
}

// Parameters are pointers into the table, which lives as long as the program.
std::vector<const ImportCase*> ImportCaseList() {
    std::vector<const ImportCase*> cases;
    // The reference is needed: with a copy, the stored address would be that of the loop variable
    // and dangle.
    for (const auto& c : kImportCases) cases.push_back(&c);
    return cases;
}

// Turns the description into a name GoogleTest accepts, so descriptions must differ in more than
// punctuation.
std::string ImportCaseName(const ::testing::TestParamInfo<const ImportCase*>& info) {
    std::string name;
    for (const char* c = info.param->what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Drops, ImportCases, ::testing::ValuesIn(ImportCaseList()), ImportCaseName);

TEST_F(ReplayImport, AReadOnlyReplayOfTheSetStays) {
    Put(kTo, {{"th08_01.rpy", "T8RP mine"}});
    // Both names in the pack move up by one: 01 is held by the read-only replay, so the first
    // entry takes 02, and the second then finds its own name taken and becomes 03.
    testsupport::MakeReadOnly(FileIn(kTo, "th08_01.rpy"));
    testsupport::PutFiles(Downloads(), {{"a.zip", kZipA}});
    const ImportReport report = ImportReplaysToSet(Program(), Dropped({"a.zip"}), kTo, kTag);
    // Write access comes back before the first ASSERT, which could leave the test early with the
    // file still read-only when the folder is cleaned up.
    fs::permissions(FileIn(kTo, "th08_01.rpy"), fs::perms::owner_write, fs::perm_options::add);
    ASSERT_EQ(report.replays.size(), 2u);
    EXPECT_EQ(report.replays[0].copy.newName, "th08_02.rpy");
    EXPECT_EQ(report.replays[1].copy.newName, "th08_03.rpy");
    EXPECT_EQ(Contents(kTo), (FileMap{{"th08_01.rpy", "T8RP mine"},
                                      {"th08_02.rpy", "T8RP a1"},
                                      {"th08_03.rpy", "T8RP a2"}}));
}

// A link in the set holds nothing, though it leads to the very bytes a pack
// brings: the replay comes in as a plain file of its own.
TEST_F(ReplayImport, ALinkInTheSetIsNoHolder) {
    Put(kTo, {});
    Put("＠elsewhere", {{"th08_01.rpy", "T8RP a1"}});
    const fs::path link = FileIn(kTo, "th08_01.rpy");
    // Making a link can be refused by the system, for example on Windows without the needed right,
    // and then there is nothing to test.
    if (!testsupport::MakeLink(FileIn("＠elsewhere", "th08_01.rpy"), link, false))
        GTEST_SKIP() << "no file links here";
    testsupport::PutFiles(Downloads(), {{"a.zip", kZipA}});
    const ImportReport report = ImportReplaysToSet(Program(), Dropped({"a.zip"}), kTo, kTag);
    ASSERT_EQ(report.replays.size(), 2u);
    EXPECT_EQ(report.replays[0].copy.outcome, SetCopyOutcome::Copied);
    // The link still occupies its name, so the replay goes to the next number instead of replacing
    // the link or writing through it.
    EXPECT_EQ(report.replays[0].copy.newName, "th08_02.rpy");
    std::error_code ec;
    // symlink_status looks at the name itself without following it, so a link to a regular file
    // would not pass.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(FileIn(kTo, "th08_02.rpy"), ec)));
    EXPECT_EQ(testsupport::ReadFile(FileIn(kTo, "th08_02.rpy")), "T8RP a1");
    testsupport::RemoveLink(link);
}

TEST_F(ReplayImport, NoSetIsNoTarget) {
    Put(kTo, {});
    testsupport::PutFiles(Downloads(), {{"a.zip", kZipA}});
    // An empty name, the parent folder, "replay" and a path with a slash must be refused as a
    // whole, before any replay is reported. A well-formed name without a folder is treated
    // differently below.
    for (const char* set : {"", "..", "replay", "a/b"}) {
        SCOPED_TRACE(set);
        const ImportReport report = ImportReplaysToSet(Program(), Dropped({"a.zip"}), set, kTag);
        EXPECT_EQ(report.refused, LaunchRefusal::BadSetName);
        EXPECT_TRUE(report.replays.empty());
    }
    // A set that is not there takes nothing, and says so for each replay.
    const ImportReport report = ImportReplaysToSet(Program(), Dropped({"a.zip"}), "＠none", kTag);
    ASSERT_EQ(report.replays.size(), 2u);
    for (const auto& r : report.replays) EXPECT_EQ(r.copy.outcome, SetCopyOutcome::Failed);
    // The import must not create the missing set on its own.
    EXPECT_FALSE(fs::exists(Folder("＠none")));
}

// A replay or a pack another program holds open (Windows) or that cannot be
// opened: it is named with its cause, and the rest comes in.
TEST_F(ReplayImport, WhatCannotBeReadIsNamedWithItsCause) {
    Put(kTo, {});
    testsupport::PutFiles(
        Downloads(), {{"th08_01.rpy", "T8RP d1"}, {"a.zip", kZipA}, {"th08_09.rpy", "T8RP d9"}});
    // Declared outside the block so that the report can be examined after the two guards are gone.
    std::optional<ImportReport> report;
    {
        testsupport::Unreadable replay(Downloads() / "th08_01.rpy");
        testsupport::Unreadable zip(Downloads() / "a.zip");
        // If the files could still be read here, the checks below would prove nothing.
        ASSERT_TRUE(replay.made() && zip.made());
        report = ImportReplaysToSet(Program(), Dropped({"th08_01.rpy", "a.zip", "th08_09.rpy"}),
                                    kTo, kTag);
    }
    ASSERT_EQ(report->replays.size(), 3u);
    EXPECT_EQ(report->replays[0].copy.outcome, SetCopyOutcome::Failed);
    EXPECT_NE(report->replays[0].copy.cause, WinDLL::FileFailure::None);
    // An unreadable pack is left out as one item because its entries are unknown, while an
    // unreadable replay counts as a copy that failed. The cause therefore sits in different
    // members of the two results.
    EXPECT_EQ(report->replays[1].leftOut, ZipProblem::Unreadable);
    EXPECT_NE(report->replays[1].cause, WinDLL::FileFailure::None);
    EXPECT_EQ(report->replays[2].copy.outcome, SetCopyOutcome::Copied);
    EXPECT_EQ(Contents(kTo), (FileMap{{"th08_09.rpy", "T8RP d9"}}));
    const auto messages = ImportMessages(*report, kTo, Language::English);
    // One message for what came in, one for failed copies and one for what was left out, in that
    // order.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[1].text.find("th08_01.rpy"), std::string::npos);
    EXPECT_NE(messages[2].text.find("a.zip"), std::string::npos);
}

TEST_F(ReplayImport, NothingComesInWhileALaunchRuns) {
    const FileMap set = {{"th08_01.rpy", "T8RP mine"}};
    Put(kTo, set);
    testsupport::PutFiles(Downloads(), {{"a.zip", kZipA}, {"th8_ud1.rpy", "T8RP d"}});
    testsupport::LaunchLockHeld lock(Program(), dir.path());
    ASSERT_TRUE(lock.Held()) << lock.Log();

    const auto dropped = Dropped({"a.zip", "th8_ud1.rpy"});
    // The refusal covers the whole drop: no row is reported and the set stays as it was, even
    // though both files could be read.
    const ImportReport refused = ImportReplaysToSet(Program(), dropped, kTo, kTag);
    EXPECT_EQ(refused.refused, LaunchRefusal::AnotherLaunchRunning);
    EXPECT_TRUE(refused.replays.empty());
    EXPECT_EQ(Contents(kTo), set);
    const auto messages = ImportMessages(refused, kTo, Language::English);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, MessageTextOf(MessageId::AnotherLaunchRunning, Language::English));

    // The lock has to be released before the second import, or that one would be refused too.
    EXPECT_EQ(lock.Release(), 0) << lock.Log();
    // Once the launch has ended, the same drop goes in.
    const ImportReport done = ImportReplaysToSet(Program(), dropped, kTo, kTag);
    EXPECT_EQ(done.refused, LaunchRefusal::None);
    // The pack was dropped first, so its entries take 02 and 03 after the set's own 01, and the
    // replay with an unlisted name gets the first tagged name.
    EXPECT_EQ(Contents(kTo), (FileMap{{"th08_01.rpy", "T8RP mine"},
                                      {"th08_02.rpy", "T8RP a1"},
                                      {"th08_03.rpy", "T8RP a2"},
                                      {"th08_udkt01.rpy", "T8RP d"}}));
}

// Makes a report row by hand, so the message texts can be tested without files or an import.
ImportedReplay Item(std::string file, std::string entry, ZipProblem leftOut,
                    SetCopyOutcome outcome = SetCopyOutcome::Failed, std::string newName = {},
                    WinDLL::FileFailure cause = WinDLL::FileFailure::None) {
    ImportedReplay r;
    r.file = std::move(file);
    r.entry = std::move(entry);
    r.leftOut = leftOut;
    // The cause goes where the failure happened: to the row for a pack that could not be read, to
    // the copy for one that failed.
    r.cause = leftOut == ZipProblem::Unreadable ? cause : WinDLL::FileFailure::None;
    // Keeps the part after the last slash: "p/th8_ud12.rpy" gives "th8_ud12.rpy". Without a slash
    // find_last_of returns npos, and npos + 1 wraps to 0, which keeps the whole path.
    r.copy.name = r.entry.empty() ? r.file : r.entry.substr(r.entry.find_last_of('/') + 1);
    r.copy.outcome = outcome;
    r.copy.newName = std::move(newName);
    r.copy.cause = outcome == SetCopyOutcome::Failed ? cause : WinDLL::FileFailure::None;
    return r;
}

TEST(ImportMessages, TellWhatCameInUnderWhichNameAndWhatWasLeftOut) {
    using WinDLL::FileFailure;
    ImportReport report;
    report.replays = {
        Item("site.zip", "p/th8_ud12.rpy", kOk, kCopied, "th08_udkt01.rpy"),
        Item("site.zip", "th08_02.rpy", kOk, kThere, "th08_02.rpy"),
        Item("site.zip", "../x.rpy", ZipProblem::ClimbsOut),
        Item("site.zip", "readme.txt", ZipProblem::NotAReplay),
        Item("notes.txt", "", ZipProblem::NotAReplay),
        Item("big.zip", "", ZipProblem::TooLarge),
        Item("locked.zip", "", ZipProblem::Unreadable, SetCopyOutcome::Failed, "",
             FileFailure::InUse),
        Item("th08_03.rpy", "", kOk, SetCopyOutcome::Failed, "", FileFailure::DiskFull),
        Item("site.zip", "p/th08_04.rpy", kOk, SetCopyOutcome::Failed, "", FileFailure::DiskFull),
    };
    // Expected texts are put together from the same message table in each language, so the test
    // checks which messages, values and order are used, not the wording.
    for (const Language language : {Language::Japanese, Language::English, Language::Chinese}) {
        SCOPED_TRACE(static_cast<int>(language));
        auto text = [&](MessageId id, std::vector<std::string> values = {}) {
            return MessageText(id, values, language);
        };
        // A failed or left-out file takes one line of its own, with its name and the cause in the
        // same language.
        auto line = [&](const std::string& name, MessageId cause) {
            return "\n" + text(MessageId::FailedFile, {name, MessageTextOf(cause, language)});
        };
        const auto messages = ImportMessages(report, "＠b", language);
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[0].kind, MessageKind::Information);
        // Just the replay whose name changed appears in the list of new names; the one that was
        // already there is counted but not named.
        EXPECT_EQ(messages[0].text,
                  text(MessageId::SetCopied, {"1", "＠b"}) + "\n" +
                      text(MessageId::SetAlreadyThere, {"1"}) + "\n" +
                      text(MessageId::SetNamesChanged) + "\n" +
                      text(MessageId::SetNameChange, {"th8_ud12.rpy", "th08_udkt01.rpy"}));
        // The pack's entry is expected before th08_03.rpy, although the report holds them the
        // other way round.
        EXPECT_EQ(messages[1].text, text(MessageId::SetNotCopied) +
                                        line("site.zip/p/th08_04.rpy", MessageId::CauseDiskFull) +
                                        line("th08_03.rpy", MessageId::CauseDiskFull));
        EXPECT_EQ(messages[2].kind, MessageKind::Exclamation);
        // The same problem is worded by where it occurred: readme.txt inside a pack is not a
        // replay, while notes.txt dropped by itself is neither a replay nor a zip. For the locked
        // pack the file failure is told instead of the general problem.
        EXPECT_EQ(messages[2].text, text(MessageId::ImportLeftOut) +
                                        line("site.zip/../x.rpy", MessageId::ImportClimbsOut) +
                                        line("site.zip/readme.txt", MessageId::ImportNotAReplay) +
                                        line("notes.txt", MessageId::ImportNotReplayOrZip) +
                                        line("big.zip", MessageId::ImportTooLarge) +
                                        line("locked.zip", MessageId::CauseInUse));
    }
    // Past ten left out, the rest are counted.
    ImportReport many;
    // Twelve left out means ten named lines and a last line that counts the other 2.
    for (int i = 0; i < 12; ++i)
        many.replays.push_back(
            Item("p.zip", "f" + std::to_string(i) + ".txt", ZipProblem::NotAReplay));
    const auto messages = ImportMessages(many, "＠b", Language::English);
    // Nothing was copied and no copy failed, so those two messages are absent rather than empty.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.ends_with(
        "\n" + MessageText(MessageId::NotSavedMore, {"2"}, Language::English)));
    EXPECT_TRUE(ImportMessages(ImportReport{}, "＠b", Language::English).empty());
}

}  // namespace

#ifndef _WIN32
namespace {

using testsupport::InChild;
using testsupport::kFileSizeLimit;
using testsupport::kNobody;
using testsupport::LargeReplay;

// A pack whose second replay is larger than a full disk leaves room for.
const std::string kLarge = LargeReplay(3 * kFileSizeLimit, 'z');
// The oversized replay stands between two small ones, which shows that a failure half-way neither
// undoes the copy before it nor prevents the one after it.
const std::string kPartWay = MakeZip({Entry("th08_01.rpy", "T8RP p1"), Entry("th08_02.rpy", kLarge),
                                      Entry("th8_ud5.rpy", "T8RP p3")});

// One way for the system to refuse writes, with the result it should have for the three entries of
// the pack.
struct Failing {
    const char* what;
    bool cutLargeFiles;
    bool targetNotWritable;
    // In the order of the pack's entries, and the length must match, because the test indexes it
    // from 0 to 2.
    std::vector<WinDLL::FileFailure> causes;  // per entry: None copied
};

// The case by its name where a test is listed, not by its address.
void PrintTo(const Failing* c, std::ostream* out) { *out << c->what; }

constexpr auto kNone = WinDLL::FileFailure::None;
const Failing kFailing[] = {
    {"a full disk part-way", true, false, {kNone, WinDLL::FileFailure::DiskFull, kNone}},
    {"a set that takes no files",
     false,
     true,
     {WinDLL::FileFailure::NoPermission, WinDLL::FileFailure::NoPermission,
      WinDLL::FileFailure::NoPermission}},
};

class ImportFailing : public ReplayImport, public ::testing::WithParamInterface<const Failing*> {};

// Imports one pack in a child process under the case's restriction, then looks at the folders from
// the parent once the restriction is lifted.
TEST_P(ImportFailing, LeavesEveryReplaySomewhereAndSaysWhy) {
    const Failing& f = *GetParam();
    const FileMap set = {{"th08_01.rpy", "T8RP mine"}};
    Put(kTo, set);
    testsupport::PutFiles(Downloads(), {{"p.zip", kPartWay}});
    // Root is not held back by permission bits, so the import runs without privileges. The files
    // are handed to that user first, or it would fail on ownership in the disk case as well.
    // lchown changes a link itself, not its target.
    if (geteuid() == 0) {
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            ASSERT_EQ(lchown(e.path().c_str(), kNobody, kNobody), 0);
    }
    if (f.targetNotWritable) {
        // Creating a file needs write permission on its folder, so without that bit no copy can be
        // started, even by the folder's owner.
        ASSERT_EQ(chmod(Folder(kTo).c_str(), 0555), 0);
    }
    // The size limit and the lowered rights apply to the child, so the later checks here run
    // without them. The body returns a bool instead of using test assertions, and the parent sees
    // success as status 0.
    const int status = InChild({.cutLargeFiles = f.cutLargeFiles, .unprivileged = true}, [&] {
        const ImportReport report = ImportReplaysToSet(Program(), Dropped({"p.zip"}), kTo, kTag);
        if (report.refused != LaunchRefusal::None || report.replays.size() != 3) return false;
        for (std::size_t i = 0; i < 3; ++i) {
            const SetCopyFile& copy = report.replays[i].copy;
            const bool failed = f.causes[i] != kNone;
            // Outcome and cause are checked together, so a copy that failed for another reason
            // than the case sets up does not pass.
            if (!report.replays[i].Tried() || copy.cause != f.causes[i] ||
                copy.outcome != (failed ? SetCopyOutcome::Failed : SetCopyOutcome::Copied))
                return false;
        }
        return true;
    });
    // Restored before the checks on the result, so that a failing assertion does not leave a
    // folder that cannot be cleaned up.
    if (f.targetNotWritable) {
        ASSERT_EQ(chmod(Folder(kTo).c_str(), 0755), 0);
    }
    EXPECT_EQ(status, 0) << "each entry's outcome and cause as it happened";

    // The pack is whole, the set's replay is as it was, and nothing cut or
    // half-made is left in the set (a temporary has no listed name, a cut
    // copy bytes no replay had).
    EXPECT_EQ(testsupport::ReadFile(Downloads() / "p.zip"), kPartWay);
    const FileMap to = Contents(kTo);
    EXPECT_EQ(to.at("th08_01.rpy"), "T8RP mine");
    std::size_t copied = 0;
    for (const auto& [name, bytes] : to) {
        // A leftover temporary file would show here, because its name is not one the game lists.
        EXPECT_TRUE(IsListedReplayName(name)) << name;
        // Adds one for each file other than the set's own replay, which must still be there under
        // its old name.
        copied += name != "th08_01.rpy";
    }
    std::size_t expected = 0;
    // With a full disk two of the three causes are None, so two copies are expected; in the set
    // that takes no files none are.
    for (const auto cause : f.causes) expected += cause == kNone;
    EXPECT_EQ(copied, expected);
    // The last argument lets replays from the pack be absent from the game folder, since the pack
    // still holds them. One that did arrive must have its full bytes.
    CheckRule(Known(set, {"T8RP p1", "T8RP p3", kLarge}, true));
}

std::vector<const Failing*> FailingList() {
    std::vector<const Failing*> cases;
    // Taken by reference so that the address is that of the table's element, not of a loop copy.
    for (const auto& f : kFailing) cases.push_back(&f);
    return cases;
}

std::string FailingName(const ::testing::TestParamInfo<const Failing*>& info) {
    std::string name;
    for (const char* c = info.param->what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Packs, ImportFailing, ::testing::ValuesIn(FailingList()), FailingName);

}  // namespace
#endif
