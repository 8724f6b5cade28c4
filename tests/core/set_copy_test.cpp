// Copying and moving replays between sets: never over another replay, never
// the same bytes twice, names the game lists, and with the one rule kept
// whatever fails on the way.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "SetCopy.h"
#include "WinDLL.h"
#include "child_process.h"
#include "replay_rule.h"
#include "test_support.h"

#ifndef _WIN32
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

const std::string kFrom = "＠from";
const std::string kTo = "＠to";
const std::string kTag = "kt";

std::string Slot(int slot) {
    char name[16];
    std::snprintf(name, sizeof name, "th08_%02d.rpy", slot);
    return name;
}

// Every slot taken in the target, each with bytes of its own.
FileMap AllSlots() {
    FileMap files;
    for (int slot = 1; slot <= 25; ++slot) files[Slot(slot)] = "slot " + std::to_string(slot);
    return files;
}

FileMap With(FileMap files, const FileMap& more) {
    files.insert(more.begin(), more.end());
    return files;
}

struct Expect {
    SetCopyOutcome outcome;
    std::string newName;  // empty: failed
    bool notListed = false;
};

struct Case {
    const char* what;
    FileMap from;
    FileMap to;
    std::vector<std::string> names;
    std::vector<Expect> expect;              // per name
    std::vector<std::string> readOnly = {};  // "folder/name"
    std::vector<std::string> folders = {};   // folders put in the target
};

const SetCopyOutcome kCopied = SetCopyOutcome::Copied;
const SetCopyOutcome kThere = SetCopyOutcome::AlreadyThere;
const SetCopyOutcome kFailed = SetCopyOutcome::Failed;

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

class SetCopy : public testsupport::GameFolderTest {
public:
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
        for (const auto& file : c.readOnly) testsupport::MakeReadOnly(Program() / U8(file));
    }
    // The report says what the sets hold: each copy has its original's
    // bytes, and the originals are where they should be.
    void CheckReport(const Case& c, const SetCopyReport& report, bool move) const {
        ASSERT_EQ(report.refused, LaunchRefusal::None);
        ASSERT_EQ(report.files.size(), c.names.size());
        const FileMap to = Contents(kTo);
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            const auto& file = report.files[i];
            SCOPED_TRACE(c.names[i]);
            EXPECT_EQ(file.name, c.names[i]);
            EXPECT_EQ(file.outcome, c.expect[i].outcome);
            EXPECT_EQ(file.newName, c.expect[i].newName);
            EXPECT_EQ(file.notListed, c.expect[i].notListed);
            EXPECT_EQ(file.NameChanged(), !file.newName.empty() && file.newName != file.name);
            if (file.outcome == kFailed) {
                EXPECT_NE(file.cause, WinDLL::FileFailure::None);
                continue;
            }
            EXPECT_TRUE(IsListedReplayName(file.newName));
            const auto source = c.from.find(c.names[i]);
            ASSERT_NE(source, c.from.end());
            ASSERT_TRUE(to.contains(file.newName));
            EXPECT_EQ(to.at(file.newName), source->second) << "nothing mixed";
            const bool readOnlySource =
                std::count(c.readOnly.begin(), c.readOnly.end(), kFrom + "/" + c.names[i]) > 0;
            EXPECT_EQ(file.originalRemoved, move && !readOnlySource);
            EXPECT_EQ(fs::exists(FileIn(kFrom, c.names[i])), !file.originalRemoved);
        }
        // Nothing of the target was overwritten or removed.
        for (const auto& [name, bytes] : c.to) EXPECT_EQ(to.at(name), bytes) << name;
        if (!move) {
            EXPECT_EQ(Contents(kFrom), c.from);
        }
        for (const auto& b : CheckReplayRule(Known(c), testsupport::FindReplays(Program())))
            ADD_FAILURE() << "rule broken: " << static_cast<int>(b.kind) << " " << b.path;
    }
    void RestoreWritable(const Case& c) const {
        for (const auto& file : c.readOnly)
            fs::permissions(Program() / U8(file), fs::perms::owner_write, fs::perm_options::add);
    }
};

class SetCopyCases : public SetCopy,
                     public ::testing::WithParamInterface<std::tuple<const Case*, bool>> {};

TEST_P(SetCopyCases, FollowTheRuleOfNames) {
    const auto& [c, move] = GetParam();
    SCOPED_TRACE(c->what);
    Prepare(*c);
    CheckReport(*c, Run(move, Program(), Folder(kFrom), c->names), move);
    RestoreWritable(*c);
}

std::vector<const Case*> AllCases() {
    std::vector<const Case*> cases;
    for (const auto& c : kCases) cases.push_back(&c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CopyAndMove, SetCopyCases,
                         ::testing::Combine(::testing::ValuesIn(AllCases()), ::testing::Bool()));

}  // namespace
