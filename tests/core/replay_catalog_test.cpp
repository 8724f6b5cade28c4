// The replay browser's catalog: the whole info block read where the header
// says it begins, every set's replays with their fields, read once while a
// file's stamp holds, sorted and filtered as the browser shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "GetState.h"
#include "ReplayCatalog.h"
#include "ReplayFields.h"
#include "ReplayInfoBlock.h"
#include "WinDLL.h"
#include "replay_fixture.h"
#include "replay_values.h"
#include "test_support.h"

using testsupport::FirstOf;
using testsupport::GameFolderTest;
using testsupport::kRun;
using testsupport::Take;
using testsupport::TempDir;
using testsupport::U8;
using testsupport::Values;
using testsupport::With;
using testsupport::WriteFile;

namespace {

// Turns label set and values into the bytes of a whole replay: InfoLines makes the lines,
// ReplayBytes wraps them. `card` only reaches InfoLines, and the English spell practice case is
// the one that sets it.
std::string File(InfoLabels labels, const Values& values, bool card = false,
                 std::uint32_t seed = 1) {
    ReplayFixture fixture;
    fixture.lines = InfoLines(labels, values, card);
    fixture.seed = seed;
    return ReplayBytes(fixture);
}

// The block's header: "USER", its size, its type and padding.
std::string BlockHeader(std::uint32_t size) {
    std::string header = "USER";
    // Writes the size low byte first, whatever the byte order of the machine running the test: 200
    // becomes C8 00 00 00 and 0xFFFFFFF0 becomes F0 FF FF FF.
    for (int i = 0; i < 4; ++i) header += static_cast<char>((size >> (8 * i)) & 0xFF);
    // The zeros need a counted string, as a literal would end at its first zero. The header comes
    // to 12 bytes, and the cases put the lines right behind it.
    return header + std::string(4, '\0');
}

// A file of the replay's layout whose header gives the block's offset as
// `offset` and whose bytes from 0x10 on are `rest`.
std::string Laid(std::uint32_t offset, const std::string& rest) {
    // Tag and zeros fill 12 bytes, so the offset lands at 0x0C and `rest` starts at 0x10. An
    // `offset` of 0x10 therefore points at the first byte of `rest`.
    std::string file = "T8RP" + std::string(8, '\0');
    for (int i = 0; i < 4; ++i) file += static_cast<char>((offset >> (8 * i)) & 0xFF);
    return file + rest;
}

// One replay file and what must be read from it. `expected` needs an entry for each field, unread
// ones included, because the test compares it with the complete array of values.
struct BlockCase {
    const char* what;
    std::string file;
    Values expected;
};
// Lets GoogleTest name a failing case by `what` instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const BlockCase& c) { return out << c.what; }

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so "a short
// block" becomes "a_short_block". The names must also be unique in their suite: two cases whose
// `what` differs only in punctuation would clash.
std::string CaseName(const char* what) {
    std::string name;
    for (const char* c = what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// The cases run from well-formed files to broken ones. Where the header's offset does lead to a
// block, a wrong size decides the result: 0xFFFFFFF0 still yields the two lines and nothing from
// the run of z, which has no line end, while 4, less than the 12-byte header, yields no fields
// although two good lines follow.
std::vector<BlockCase> BlockCases() {
    const Values english = With(kRun, ReplayField::Character, "Yukari");
    // Built on `english`, so it keeps Yukari and differs only in the stage, which holds the
    // spell's name. The quotes inside the value must come back unchanged.
    const Values card = With(english, ReplayField::Stage, "No.216 \"Blazing Star\"");
    // Fourteen full-width characters, which take 28 bytes in Shift-JIS.
    const Values longCharacter = With(kRun, ReplayField::Character, "幻想の結界チーム（霊夢＆紫）");
    // In Shift-JIS both ソ and 表 have 0x5C, the backslash, as their second byte, and ﾀﾞ is
    // half-width kana of one byte each. Code that handled the text byte by byte, or took each
    // character for two bytes, would garble this name.
    const Values sjis = With(kRun, ReplayField::Player, "ソ表ﾀﾞ");
    ReplayFixture noLines;
    noLines.lines = {};
    // The labels are bare letters, yet the cases expect the first two values of kRun, so a value's
    // field can't depend on the wording of its label. These 33 bytes must stay in step with kRun's
    // first two values.
    const std::string twoLines = "a\tkelvin\r\nb\t2018/05/25 21:47:26\r\n";
    // Pushes what follows it to 0x10 + 400 = 0x1A0 in the file. The offset of 0x7FFFFFF0 used with
    // it lies far past the end of so small a file.
    const std::string filler(400, 'x');
    return {
        {"Japanese labels", File(InfoLabels::Japanese, kRun), kRun},
        {"English patch labels", File(InfoLabels::EnglishPatch, english), english},
        {"spell practice, English patch", File(InfoLabels::EnglishPatch, card, true), card},
        {"spell practice, Japanese labels", File(InfoLabels::Japanese, card), card},
        // The designed details lose the player's line here; the block keeps it.
        {"a block longer than the details", File(InfoLabels::Japanese, longCharacter),
         longCharacter},
        {"Shift-JIS player name", File(InfoLabels::Japanese, sjis), sjis},
        {"a short block", File(InfoLabels::Japanese, Take(kRun, 4)), FirstOf(kRun, 4)},
        {"a block of one line", File(InfoLabels::EnglishPatch, Take(kRun, 1)), FirstOf(kRun, 1)},
        {"a player named USER",
         File(InfoLabels::EnglishPatch, With(Take(kRun, 3), ReplayField::Player, "USER")),
         With(FirstOf(kRun, 3), ReplayField::Player, "USER")},
        {"a block with no lines", ReplayBytes(noLines), Values(kReplayFieldCount)},
        // The file ends inside the block's third line: two whole lines stay.
        {"a file cut inside the block", Laid(0x10, BlockHeader(200) + twoLines + "c\tYuka"),
         FirstOf(kRun, 2)},
        {"a block size past the bound",
         Laid(0x10, BlockHeader(0xFFFFFFF0u) + twoLines + std::string(kMaxInfoBlock, 'z')),
         FirstOf(kRun, 2)},
        {"a block size below its own header", Laid(0x10, BlockHeader(4) + twoLines),
         Values(kReplayFieldCount)},
        // No block where the header points: the designed details are read.
        {"an offset past the end, the details read",
         Laid(0x7FFFFFF0u, filler + std::string("USER\x19\x01\x12", 7) + twoLines),
         FirstOf(kRun, 2)},
        {"no block tag at the offset", Laid(0x10, "USEX" + std::string(8, '\0') + twoLines),
         Values(kReplayFieldCount)},
        {"no replay tag", "T8RQ" + File(InfoLabels::Japanese, kRun).substr(4),
         Values(kReplayFieldCount)},
        {"shorter than a header", "T8RP", Values(kReplayFieldCount)},
    };
}

class InfoBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(InfoBlockTest, ReadsEveryLineOfTheBlock) {
    TempDir dir;
    const auto file = dir.path() / U8("th08_01.rpy");
    WriteFile(file, GetParam().file);
    const ReplayFields fields = ReadReplayFields(file);
    // Compares all fields at once, so a value that turns up in the wrong field fails as well as a
    // missing one. The decoded text is printed to show whether the decoding or the splitting went
    // wrong.
    EXPECT_EQ(Values(fields.values.begin(), fields.values.end()), GetParam().expected)
        << "text: " << fields.text;
}

INSTANTIATE_TEST_SUITE_P(Replays, InfoBlockTest, ::testing::ValuesIn(BlockCases()),
                         [](const auto& info) { return CaseName(info.param.what); });

TEST(InfoBlock, TextIsTheWholeBlockDecoded) {
    TempDir dir;
    const auto file = dir.path() / U8("th08_01.rpy");
    ReplayFixture fixture;
    fixture.lines = InfoLines(InfoLabels::Japanese, With(kRun, ReplayField::Player, "ソ表ﾀﾞ"));
    WriteFile(file, ReplayBytes(fixture));
    std::string expected;
    // The expected text is rebuilt from the fixture's own lines: label, tab, value, CR LF, the
    // last line included. Both readers must return exactly this, with no header bytes and no
    // trailing padding.
    for (const auto& [label, value] : fixture.lines) expected += label + "\t" + value + "\r\n";
    EXPECT_EQ(ReadInfoBlock(file), expected);
    EXPECT_EQ(ReadReplayFields(file).text, expected);
}

TEST(InfoBlock, NoFileNoBlock) {
    TempDir dir;
    EXPECT_EQ(ReadInfoBlock(dir.path() / "th08_01.rpy"), std::nullopt);
    // A path that exists but is a folder gives the same empty result as a missing file, not an
    // exception.
    EXPECT_EQ(ReadInfoBlock(dir.path()), std::nullopt);
}

// ---- The catalog of the sets ----

std::vector<std::string> Listed(const std::vector<CatalogEntry>& entries) {
    // Makes one line per entry, such as "＠練習/th08_02.RPY reimu", so that a single comparison
    // covers set, file name and a field read from the file.
    std::vector<std::string> listed;
    for (const CatalogEntry& e : entries)
        listed.push_back(e.set + "/" + e.file + " " + CellText(e, CatalogColumn::Player));
    // Sorted here so the tests don't depend on the order in which Open returns entries. Use Files
    // where the order itself is under test.
    std::sort(listed.begin(), listed.end());
    return listed;
}

// A replay that differs from kRun only in its player. Names of equal length give files of equal
// size, which the tests for changed files rely on.
std::string Replay(const std::string& player, std::uint32_t seed = 1) {
    return File(InfoLabels::Japanese, With(kRun, ReplayField::Player, player), false, seed);
}

class CatalogTest : public GameFolderTest {
protected:
    // Two sets whose folder names begin with ＠ and two folders without it, each holding at least
    // one replay. The counts of 3 in the tests below come from the ＠ folders alone, so a replay
    // added there changes them.
    void SetUp() override {
        Put("＠慧音タソ", {{"th08_01.rpy", Replay("keine")}, {"th08_udA.rpy", Replay("mokou")}});
        Put("＠練習", {{"th08_02.RPY", Replay("reimu")}, {"notes.txt", "x"}});
        Put("replay", {{"th08_03.rpy", Replay("marisa")}});
        Put("others", {{"th08_04.rpy", Replay("sakuya")}});
    }
    // GoogleTest builds a new fixture for each test, so the catalog starts with nothing
    // remembered.
    ReplayCatalog catalog;
};

// Folders without the leading ＠ are left out even though they hold replays, and so is notes.txt.
// The extension matches in any case: th08_02.RPY is listed under its name as written.
TEST_F(CatalogTest, ListsEveryReplayOfEverySet) {
    EXPECT_EQ(
        Listed(catalog.Open(Program())),
        (std::vector<std::string>{"＠慧音タソ/th08_01.rpy keine", "＠慧音タソ/th08_udA.rpy mokou",
                                  "＠練習/th08_02.RPY reimu"}));
}

TEST_F(CatalogTest, ListsOneSetWhenAsked) {
    EXPECT_EQ(Listed(catalog.Open(Program(), std::string("＠練習"))),
              (std::vector<std::string>{"＠練習/th08_02.RPY reimu"}));
    // A set that doesn't exist gives an empty list, not an error.
    EXPECT_TRUE(catalog.Open(Program(), std::string("＠無い")).empty());
}

TEST_F(CatalogTest, ReadsAnUnchangedFileOnce) {
    ASSERT_EQ(catalog.Open(Program()).size(), 3u);
    EXPECT_EQ(catalog.FilesRead(), 3u);
    EXPECT_EQ(Listed(catalog.Open(Program())).size(), 3u);
    // FilesRead counts the reads of the latest Open, not a running total: 3 after the first call,
    // 0 after this one.
    EXPECT_EQ(catalog.FilesRead(), 0u);
    // A set opened alone takes its files from memory too.
    ASSERT_EQ(catalog.Open(Program(), std::string("＠練習")).size(), 1u);
    EXPECT_EQ(catalog.FilesRead(), 0u);
}

// Gives `file` a last-write time in whole seconds, which Windows can also
// set again exactly.
void WholeSeconds(const std::filesystem::path& file) {
    // Rounds down, so 12:00:05.7 becomes 12:00:05. Call this before the first Open, or the catalog
    // remembers a time that the file no longer has.
    std::filesystem::last_write_time(
        file, std::chrono::floor<std::chrono::seconds>(std::filesystem::last_write_time(file)));
}

// Rewrites `file` with `bytes` of the same size, with its old last-write
// time, until the listing shows another change time (the clock ticks coarsely).
void RewriteKeepingTime(const std::filesystem::path& file, const std::string& bytes) {
    const auto before = WinDLL::StatFile(file);
    // The ASSERT macros and FAIL leave by a plain return, so this helper must return void.
    ASSERT_TRUE(before);
    // Taken before the first write, since each write stamps the file with the current time.
    const auto time = std::filesystem::last_write_time(file);
    // At most 200 tries with 5 ms between them, about a second of waiting before the test gives
    // up.
    for (int attempt = 0; attempt < 200; ++attempt) {
        ASSERT_TRUE(WriteFile(file, bytes));
        std::filesystem::last_write_time(file, time);
        const auto after = WinDLL::StatFile(file);
        ASSERT_TRUE(after);
        // Size and write time must match the old ones exactly. If either moved, the catalog could
        // notice the file by that alone and the test would no longer show that the change time
        // counts.
        ASSERT_EQ(after->size, before->size);
        ASSERT_EQ(after->lastWrite, before->lastWrite);
        if (after->changeTime != before->changeTime) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "the change time never moved";
}

TEST_F(CatalogTest, ReadsAgainAFileOfOtherBytesWithTheSameSizeAndTime) {
    const auto file = FileIn("＠慧音タソ", "th08_01.rpy");
    WholeSeconds(file);
    ASSERT_EQ(catalog.Open(Program()).size(), 3u);
    // "keine" and "kanak": the same size, other bytes.
    RewriteKeepingTime(file, Replay("kanak"));
    const auto entries = catalog.Open(Program());
    // Just the rewritten file is read; the other two still come from memory.
    EXPECT_EQ(catalog.FilesRead(), 1u);
    EXPECT_EQ(Listed(entries), (std::vector<std::string>{"＠慧音タソ/th08_01.rpy kanak",
                                                         "＠慧音タソ/th08_udA.rpy mokou",
                                                         "＠練習/th08_02.RPY reimu"}));
}

TEST_F(CatalogTest, ReadsAgainAFileReplacedByAnother) {
    const auto target = FileIn("＠練習", "th08_02.RPY");
    WholeSeconds(target);
    ASSERT_EQ(catalog.Open(Program()).size(), 3u);
    // Another file renamed over it, with the same size and time: its number differs.
    const auto other = FileIn("＠練習", "new.tmp");
    WriteFile(other, Replay("youmu"));
    std::filesystem::last_write_time(other, std::filesystem::last_write_time(target));
    ASSERT_EQ(WinDLL::StatFile(other)->lastWrite, WinDLL::StatFile(target)->lastWrite);
    // The rename replaces the existing target. The name stays the same while the file behind it is
    // another one.
    std::filesystem::rename(other, target);
    EXPECT_EQ(Listed(catalog.Open(Program(), std::string("＠練習"))),
              (std::vector<std::string>{"＠練習/th08_02.RPY youmu"}));
    EXPECT_EQ(catalog.FilesRead(), 1u);
}

TEST_F(CatalogTest, ForgetsARemovedFile) {
    ASSERT_EQ(catalog.Open(Program()).size(), 3u);
    std::filesystem::remove(FileIn("＠練習", "th08_02.RPY"));
    // This listing, made while the file is gone, must stay between the removal and the new write:
    // it is the call in which the catalog can find the file missing.
    EXPECT_EQ(catalog.Open(Program()).size(), 2u);
    // Back under its old name, it is read again, not taken from memory.
    WriteFile(FileIn("＠練習", "th08_02.RPY"), Replay("reimu"));
    EXPECT_EQ(catalog.Open(Program()).size(), 3u);
    EXPECT_EQ(catalog.FilesRead(), 1u);
}

// Enough files for the reads to be shared out: each still gets its own fields.
TEST(Catalog, ReadsEveryFileOfManyOnceWithItsOwnFields) {
    TempDir dir;
    const auto game = dir.path() / "game";
    constexpr int kFiles = 1001;
    for (int n = 0; n < kFiles; ++n) {
        ReplayFixture fixture;
        fixture.bodySize = 64;
        // The number ties each player to its file: n = 17 gives player p17 in th08_ud17.rpy. If
        // reads running side by side mixed up their results, the pair would no longer match.
        fixture.lines = InfoLines(InfoLabels::Japanese,
                                  With(kRun, ReplayField::Player, "p" + std::to_string(n)));
        // Numbers divisible by 3 go to ＠二, the rest to ＠一: 334 and 667 files, so the work spans
        // two sets of unequal size.
        const std::string set = n % 3 ? "＠一" : "＠二";
        WriteFile(game / U8(set) / ("th08_ud" + std::to_string(n) + ".rpy"), ReplayBytes(fixture));
    }
    ReplayCatalog catalog;
    const auto entries = catalog.Open(game);
    EXPECT_EQ(catalog.FilesRead(), static_cast<std::size_t>(kFiles));
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kFiles));
    for (const CatalogEntry& e : entries) {
        // An entry can carry a null `fields`, so this is checked before the cell's text is used.
        ASSERT_TRUE(e.fields) << e.file;
        // Drops the leading "p" and rebuilds the file name from what the replay itself says.
        EXPECT_EQ("th08_ud" + CellText(e, CatalogColumn::Player).substr(1) + ".rpy", e.file);
    }
    EXPECT_EQ(catalog.Open(game).size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(catalog.FilesRead(), 0u);
}

// ---- Sorting and filtering ----

CatalogEntry Entry(std::string file, Values values) {
    ReplayFields fields;
    std::copy(values.begin(), values.end(), fields.values.begin());
    return {"＠s", std::move(file), std::make_shared<const ReplayFields>(std::move(fields))};
}

// Keeps the order of the entries, unlike Listed, so it can check sorting.
std::vector<std::string> Files(const std::vector<CatalogEntry>& entries) {
    std::vector<std::string> files;
    for (const CatalogEntry& e : entries) files.push_back(e.file);
    return files;
}

// Both orders are spelled out because descending is not ascending reversed: values that can't be
// read stay last either way, and equal ones keep their given order.
struct SortCase {
    const char* what;
    CatalogColumn column;
    std::vector<CatalogEntry> entries;  // given in the order a..
    std::vector<std::string> ascending;
    std::vector<std::string> descending;
};
std::ostream& operator<<(std::ostream& out, const SortCase& c) { return out << c.what; }

// Some values are chosen to be unreadable: 18446744073709551616 is 2^64, one more than 64 bits
// hold, and 2019/02/30 is no real day. Scores of 5, 5 and 1 show the stable order: descending must
// give a, b, c, where reversing the ascending c, a, b would give b, a, c. For misses, "10" would
// come before "9" as text.
std::vector<SortCase> SortCases() {
    // These helpers change one field and leave the others as in kRun, so the entries differ only
    // in the file name and the column being sorted.
    auto score = [](const char* file, const char* value) {
        return Entry(file, With(kRun, ReplayField::Score, value));
    };
    auto time = [](const char* file, const char* value) {
        return Entry(file, With(kRun, ReplayField::PlayTime, value));
    };
    auto misses = [](const char* file, const char* value) {
        return Entry(file, With(kRun, ReplayField::Misses, value));
    };
    return {
        // As text "999" would come after "1000000000".
        {"score by value",
         CatalogColumn::Score,
         {score("a", "999"), score("b", "1000000000"), score("c", ""), score("d", "45000")},
         {"a", "d", "b", "c"},
         {"b", "d", "a", "c"}},
        {"score without digits comes last",
         CatalogColumn::Score,
         {score("a", "12x"), score("b", "7"), score("c", "18446744073709551616")},
         {"b", "a", "c"},
         {"b", "a", "c"}},
        // As text the 2019 run of December would sort before the one of May.
        {"play time by time",
         CatalogColumn::PlayTime,
         {time("a", "2019/12/01 00:00:00"), time("b", "2018/05/25 21:47:26"),
          time("c", "2019/02/30 00:00:00"), time("d", "2019/12/01 00:00:01")},
         {"b", "a", "d", "c"},
         {"d", "a", "b", "c"}},
        {"misses by their digits",
         CatalogColumn::Misses,
         {misses("a", "10"), misses("b", "9"), misses("c", ""), misses("d", "0")},
         {"d", "b", "a", "c"},
         {"a", "b", "d", "c"}},
        {"equal values keep their order",
         CatalogColumn::Score,
         {score("a", "5"), score("b", "5"), score("c", "1")},
         {"c", "a", "b"},
         {"a", "b", "c"}},
        {"file names as text",
         CatalogColumn::File,
         {Entry("th08_10.rpy", kRun), Entry("th08_02.rpy", kRun), Entry("th08_udB.rpy", kRun)},
         {"th08_02.rpy", "th08_10.rpy", "th08_udB.rpy"},
         {"th08_udB.rpy", "th08_10.rpy", "th08_02.rpy"}},
    };
}

class SortTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortTest, SortsBothWays) {
    std::vector<CatalogEntry> entries = GetParam().entries;
    SortCatalog(entries, GetParam().column, true);
    EXPECT_EQ(Files(entries), GetParam().ascending);
    // Starts again from the given order. Sorting the already sorted list would let the first pass
    // decide how equal values end up.
    entries = GetParam().entries;
    SortCatalog(entries, GetParam().column, false);
    EXPECT_EQ(Files(entries), GetParam().descending);
}

INSTANTIATE_TEST_SUITE_P(Columns, SortTest, ::testing::ValuesIn(SortCases()),
                         [](const auto& info) { return CaseName(info.param.what); });

TEST(CatalogFilter, MatchesAnyShownColumnInAnyCase) {
    std::vector<CatalogEntry> entries = {
        Entry("th08_01.rpy", With(kRun, ReplayField::Character, "Yukari")),
        Entry("th08_02.rpy", With(kRun, ReplayField::Player, "ソ表ﾀﾞ")),
        Entry("th08_udX.rpy", With(kRun, ReplayField::Score, "999")),
    };
    // The other two keep the set "＠s" from Entry, so 慧音 can match this one only by its set name.
    entries[2].set = "＠慧音タソ";
    // Spaces around a filter don't count, and a blank filter shows everything. "UDx" finds
    // th08_udX.rpy through its file name. The other fields come from kRun, so a change there can
    // alter these results: "999" must stay absent from its shown columns, and "Lunatic" present in
    // one.
    const struct {
        const char* filter;
        std::vector<std::string> shown;
    } cases[] = {
        {"", {"th08_01.rpy", "th08_02.rpy", "th08_udX.rpy"}},
        {"  ", {"th08_01.rpy", "th08_02.rpy", "th08_udX.rpy"}},
        {"YUKARI", {"th08_01.rpy"}},
        {" yukari ", {"th08_01.rpy"}},
        {"表ﾀ", {"th08_02.rpy"}},
        {"慧音", {"th08_udX.rpy"}},
        {"UDx", {"th08_udX.rpy"}},
        {"999", {"th08_udX.rpy"}},
        {"Lunatic", {"th08_01.rpy", "th08_02.rpy", "th08_udX.rpy"}},
        // The fields not shown as columns are not searched.
        {"52.34%", {}},
        {"1.00d", {}},
        {"nobody", {}},
    };
    // EXPECT rather than ASSERT, so one wrong filter doesn't hide the results of those after it.
    for (const auto& c : cases)
        EXPECT_EQ(Files(FilterCatalog(entries, c.filter)), c.shown) << "filter: " << c.filter;
}

}  // namespace
