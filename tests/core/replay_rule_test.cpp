// The checker every launch test shares (tests/support/replay_rule.h): it must
// find each way a game folder can break the rule, and nothing else.
#include "replay_rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "OwnFiles.h"
#include "test_files.h"

using testsupport::CheckReplayRule;
using testsupport::FoundReplay;
using testsupport::KnownReplays;
using Kind = testsupport::RuleBreak::Kind;

namespace {

// ＠A's th08_01 and th08_02, ＠B's th08_01, and the player's own th08_09,
// which may lie only where any replay may.
KnownReplays Known() {
    KnownReplays known;
    // The key is the replay's whole content. Found files carry the same short texts, and that is
    // how one is traced back to its replay whatever it is called.
    known["A1"] = {.from = "＠A", .mayBeIn = {"＠A"}, .name = "th08_01.rpy"};
    known["A2"] = {.from = "＠A", .mayBeIn = {"＠A"}, .name = "th08_02.rpy"};
    // Two folders are allowed here, so the row where the player renamed the set expects no break.
    known["B1"] = {.from = "＠B", .mayBeIn = {"＠B", "＠B renamed"}, .name = "th08_01.rpy"};
    // An empty mayBeIn means that no set may hold it: found in ＠B it is OtherSet, while the replay
    // folder is open to it.
    known["own"] = {.from = "the player", .mayBeIn = {}, .name = ""};
    return known;
}

// Where each replay of Known() is after a launch that kept the rule.
std::vector<FoundReplay> Kept() {
    // The order matters, as rows drop an entry by its index: 1 is A2 and 2 is B1.
    return {{"＠A", "th08_01.rpy", "A1"},
            {"＠A", "th08_02.rpy", "A2"},
            {"＠B", "th08_01.rpy", "B1"},
            {"replay", "th08_09.rpy", "own"}};
}

// Holds the fields of a found break that the table compares, in a type with the equality and
// printing that EXPECT_EQ uses.
struct Break {
    Kind kind;
    std::string bytes;
    // Folder and name joined by a slash, or empty for Lost, where there is no file to point at.
    std::string path;
    bool operator==(const Break&) const = default;
};

void PrintTo(const Break& b, std::ostream* out) {
    *out << static_cast<int>(b.kind) << " " << b.bytes << " at \"" << b.path << "\"";
}

}  // namespace

TEST(ReplayRule, FindsEachBreakAndNothingElse) {
    const std::string rescue = std::string(kRescueSetPrefix) + "2026-01-02 03.04.05";
    const std::string cutOff = std::string(kTransferTempPrefix) + "rescue-0a1b";
    struct Case {
        const char* what;
        std::vector<FoundReplay> found;
        bool removedByPlayer;  // A2 was removed by the player
        std::vector<Break> breaks;
    };
    // Builds a row's files from Kept(). The removal comes before the additions, so the index
    // counts in Kept() alone; the default 99 lies beyond its four entries and removes nothing.
    // Dropping 1 and adding A2 elsewhere thus moves A2, while adding without dropping makes a
    // second copy.
    auto kept = [](std::vector<FoundReplay> more, std::size_t without = 99) {
        std::vector<FoundReplay> found = Kept();
        if (without < found.size()) found.erase(found.begin() + static_cast<long>(without));
        found.insert(found.end(), more.begin(), more.end());
        return found;
    };
    const Case cases[] = {
        {"every replay where it belongs", Kept(), false, {}},
        {"a replay gone", kept({}, 1), false, {{Kind::Lost, "A2", ""}}},
        {"a replay the player removed", kept({}, 1), true, {}},
        {"only in a rescue set", kept({{rescue, "th08_02.rpy", "A2"}}, 1), false, {}},
        {"only in the replay folder", kept({{"replay", "th08_02.rpy", "A2"}}, 1), false, {}},
        {"in a rescue set cut off before its rename",
         kept({{cutOff, "th08_02.rpy", "A2"}}, 1),
         false,
         {}},
        {"in the set renamed by the player",
         kept({{"＠B renamed", "th08_01.rpy", "B1"}}, 2),
         false,
         {}},
        {"another set's replay in a set",
         kept({{"＠A", "th08_05.rpy", "B1"}}),
         false,
         {{Kind::OtherSet, "B1", "＠A/th08_05.rpy"}}},
        {"the player's own in a set",
         kept({{"＠B", "th08_09.rpy", "own"}}),
         false,
         {{Kind::OtherSet, "own", "＠B/th08_09.rpy"}}},
        {"its own set's replay under another name",
         kept({{"＠A", "th08_03.rpy", "A1"}}),
         false,
         {{Kind::Renamed, "A1", "＠A/th08_03.rpy"}}},
        {"bytes no replay had",
         kept({{"＠A", "th08_03.rpy", "cut"}}),
         false,
         {{Kind::UnknownBytes, "cut", "＠A/th08_03.rpy"}}},
        {"moved to another set",
         kept({{"＠B", "th08_02.rpy", "A2"}}, 1),
         false,
         {{Kind::OtherSet, "A2", "＠B/th08_02.rpy"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KnownReplays known = Known();
        // With A2 gone, this flag alone separates the row that expects Lost from the one that
        // expects no break.
        known["A2"].removedByPlayer = c.removedByPlayer;
        std::vector<Break> breaks;
        for (const auto& b : CheckReplayRule(known, c.found))
            breaks.push_back({b.kind, b.bytes, b.path});
        // Whole lists are compared, so a surplus break fails a row just as a missing one does.
        EXPECT_EQ(breaks, c.breaks);
    }
    // Bytes no replay had may be left to the caller.
    EXPECT_TRUE(CheckReplayRule(Known(), kept({{"＠A", "th08_03.rpy", "cut"}}), false).empty());
}

TEST(ReplayRule, FindsTheReplaysOfEveryFolderButTheProgramsOwn) {
    testsupport::TempDir dir;
    // A name with this prefix is left out both as a file inside a set and as a folder beside the
    // sets.
    const std::string own = std::string(kOwnPrefix) + "x";
    testsupport::PutFiles(dir.path() / testsupport::U8("＠A"),
                          {{"th08_01.rpy", "A1"}, {own, "note"}});
    testsupport::PutFiles(dir.path() / "replay", {{"th08_01.rpy", "A1"}});
    testsupport::PutFiles(dir.path() / own, {{"th08_02.rpy", "A2"}});
    testsupport::WriteFile(dir.path() / "th08_03.rpy", "beside the sets");
    std::vector<std::string> found;
    for (const auto& r : testsupport::FindReplays(dir.path()))
        found.push_back(r.folder + "/" + r.name + "=" + r.bytes);
    // Folders are listed in no fixed order. The sort goes by bytes, which puts replay before ＠A,
    // whose first UTF-8 byte lies above the ASCII range.
    std::sort(found.begin(), found.end());
    // Five files were written and two are found. Equal bytes in two folders stay two finds.
    EXPECT_EQ(found, (std::vector<std::string>{"replay/th08_01.rpy=A1", "＠A/th08_01.rpy=A1"}));
}
