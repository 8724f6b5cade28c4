// Reading a downloaded .zip pack: its replays come out byte for byte, and
// whatever is not a replay or not safe to unpack is left out with its cause,
// however the archive lies about itself.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "ZipReader.h"
#include "test_support.h"
#include "zip_writer.h"

using testsupport::MakeZip;
using testsupport::ZipItem;
using testsupport::ZipShape;

namespace {

// Each test packs an archive in memory with MakeZip from a list of ZipItem, lets ReadZipReplays or
// ReadZipFile take it apart, and compares the outcome with what was packed. Problems are checked
// on two levels: one for the archive as a whole, and one for each entry, where a refused entry
// leaves its neighbours readable. Entry behaviour is driven by the table kReaderCases, which
// reaches the parameterised test as pointers. Whole-archive failures, damage at every byte
// position and reading from disk have tests of their own.
const std::string kReplay =
    "T8RP replay bytes, repeated so that deflate has work to do, "
    "T8RP replay bytes, repeated so that deflate has work to do.";

// Leaves every other field at its ZipItem default. Stored builds on this and only switches deflate
// off, so a change here reaches both kinds of entry.
ZipItem Deflated(std::string path, std::string bytes = kReplay) {
    ZipItem item;
    item.path = std::move(path);
    item.bytes = std::move(bytes);
    return item;
}
ZipItem Stored(std::string path, std::string bytes = kReplay) {
    ZipItem item = Deflated(std::move(path), std::move(bytes));
    item.deflate = false;
    return item;
}
// Takes a plain function pointer, so only lambdas without captures can be passed. Whatever the
// lambda does not touch keeps its default.
ZipShape Shape(void (*change)(ZipShape&)) {
    ZipShape shape;
    change(shape);
    return shape;
}
// All three arguments have the same type, so a swapped order still compiles: first the limit for
// one entry, then for all entries together, then for the archive file. Limits(50, 70, ...) lets a
// single entry of 40 bytes through, but not two of them.
ZipLimits Limits(std::uint64_t entry, std::uint64_t entries, std::uint64_t file) {
    ZipLimits limits;
    limits.entry = entry;
    limits.entries = entries;
    limits.file = file;
    return limits;
}
// The item is taken by value, so the change is made to a copy and the call can wrap Deflated(...)
// or Stored(...) right inside the table.
template <typename Change>
ZipItem With(ZipItem item, Change change) {
    change(item);
    return item;
}

// What one entry should come out as: its name, or empty when left out.
struct EntryExpect {
    // The path as the reader reports it, which is not always the packed one: a name packed in code
    // page 932 is expected here in UTF-8.
    std::string path;
    ZipProblem problem;
    std::string name = {};
};

// expect runs parallel to items in the same order, but without the items whose path ends in '/',
// as folder entries are not reported.
struct ReaderCase {
    const char* what;
    std::vector<ZipItem> items;
    std::vector<EntryExpect> expect;
    ZipLimits limits = {};
};

// The case by its name where a test is listed, not by its address.
void PrintTo(const ReaderCase* c, std::ostream* out) { *out << c->what; }

constexpr auto kOk = ZipProblem::None;
// 20 MiB of zero bytes. It has to stand above kReaderCases, whose initialiser copies it: objects
// in one source file are initialised from top to bottom.
const std::string kBomb(20u << 20, '\0');  // deflates to some 20 KiB

// In the case with Limits(50, 70, ...), the first entry brings the total to 40. The second would
// make it 80, over 70, and is refused. The third still fits with 40 + 20 = 60, so a refused entry
// must not use up the allowance. The path with a zero byte is built with its length, 7, because a
// plain literal would end at "a".
const ReaderCase kReaderCases[] = {
    {"stored and deflated replays",
     {Stored("th08_01.rpy"), Deflated("th8_ud1234.rpy")},
     {{"th08_01.rpy", kOk, "th08_01.rpy"}, {"th8_ud1234.rpy", kOk, "th8_ud1234.rpy"}}},
    {"a replay in folders keeps its leaf, folder entries are none",
     {Stored("pack/"), Deflated("pack/run 1/th08_02.RPY"), Deflated("a\\b\\th08_03.rpy")},
     {{"pack/run 1/th08_02.RPY", kOk, "th08_02.RPY"}, {"a\\b\\th08_03.rpy", kOk, "th08_03.rpy"}}},
    {"paths that climb out",
     {Deflated("../x.rpy"), Deflated("/abs.rpy"), Deflated("C:\\x.rpy"), Deflated("C:x.rpy"),
      Deflated("a\\..\\..\\x.rpy"), Deflated("a/.../x.rpy"), Deflated("a/. ./x.rpy"),
      Deflated("\\\\server\\x.rpy"), Deflated("x.rpy:stream"), Deflated("a/..")},
     {{"../x.rpy", ZipProblem::ClimbsOut},
      {"/abs.rpy", ZipProblem::ClimbsOut},
      {"C:\\x.rpy", ZipProblem::ClimbsOut},
      {"C:x.rpy", ZipProblem::ClimbsOut},
      {"a\\..\\..\\x.rpy", ZipProblem::ClimbsOut},
      {"a/.../x.rpy", ZipProblem::ClimbsOut},
      {"a/. ./x.rpy", ZipProblem::ClimbsOut},
      {"\\\\server\\x.rpy", ZipProblem::ClimbsOut},
      {"x.rpy:stream", ZipProblem::ClimbsOut},
      {"a/..", ZipProblem::ClimbsOut}}},
    {"names that only look like climbing are inside",
     {Deflated("..a/th08_04.rpy"), Deflated("a./th08_05.rpy"), Deflated("./th08_06.rpy")},
     {{"..a/th08_04.rpy", kOk, "th08_04.rpy"},
      {"a./th08_05.rpy", kOk, "th08_05.rpy"},
      {"./th08_06.rpy", kOk, "th08_06.rpy"}}},
    {"a control character in the path",
     {Deflated(std::string("a\0b.rpy", 7)), Deflated("a\tb.rpy")},
     {{std::string("a\0b.rpy", 7), ZipProblem::ClimbsOut}, {"a\tb.rpy", ZipProblem::ClimbsOut}}},
    {"entries that are not replays",
     {Deflated("readme.txt"), Deflated("th08_01.rpy.txt"), Deflated(".rpy"), Deflated("rpy"),
      Deflated("inner.zip")},
     {{"readme.txt", ZipProblem::NotAReplay},
      {"th08_01.rpy.txt", ZipProblem::NotAReplay},
      {".rpy", ZipProblem::NotAReplay},
      {"rpy", ZipProblem::NotAReplay},
      {"inner.zip", ZipProblem::NotAReplay}}},
    {"a zip bomb that declares a small size",
     {With(Deflated("th08_01.rpy", kBomb), [](ZipItem& i) { i.declaredSize = 100; }),
      Deflated("th08_02.rpy")},
     {{"th08_01.rpy", ZipProblem::TooLarge}, {"th08_02.rpy", kOk, "th08_02.rpy"}}},
    {"a zip bomb that declares its size",
     {Deflated("th08_01.rpy", kBomb)},
     {{"th08_01.rpy", ZipProblem::TooLarge}}},
    {"a declared size too large for a replay, stored",
     {With(Stored("th08_01.rpy"), [](ZipItem& i) { i.declaredSize = 1u << 30; })},
     {{"th08_01.rpy", ZipProblem::TooLarge}}},
    {"entries past the whole archive's limit",
     {Stored("th08_01.rpy", std::string(40, 'a')), Deflated("th08_02.rpy", std::string(40, 'b')),
      Stored("th08_03.rpy", std::string(20, 'c'))},
     {{"th08_01.rpy", kOk, "th08_01.rpy"},
      {"th08_02.rpy", ZipProblem::TooLarge},
      {"th08_03.rpy", kOk, "th08_03.rpy"}},
     Limits(50, 70, ZipLimits{}.file)},
    {"a bad CRC",
     {With(Stored("th08_01.rpy"), [](ZipItem& i) { i.crc = 0x12345678; }),
      With(Deflated("th08_02.rpy"), [](ZipItem& i) { i.crc = 0x12345678; })},
     {{"th08_01.rpy", ZipProblem::BadCrc}, {"th08_02.rpy", ZipProblem::BadCrc}}},
    {"a declared size that is not the data's",
     {With(Deflated("th08_01.rpy"), [](ZipItem& i) { i.declaredSize = 10; }),
      With(Stored("th08_02.rpy"), [](ZipItem& i) { i.declaredSize = 10; })},
     {{"th08_01.rpy", ZipProblem::Damaged}, {"th08_02.rpy", ZipProblem::Damaged}}},
    {"encrypted entries and other methods",
     {With(Deflated("th08_01.rpy"), [](ZipItem& i) { i.moreFlags = 1; }),
      With(Deflated("th08_02.rpy"), [](ZipItem& i) { i.moreFlags = 0x41; }),
      With(Stored("th08_03.rpy"), [](ZipItem& i) { i.method = 12; }),
      With(Stored("th08_04.rpy"), [](ZipItem& i) { i.method = 99; })},
     {{"th08_01.rpy", ZipProblem::Encrypted},
      {"th08_02.rpy", ZipProblem::Encrypted},
      {"th08_03.rpy", ZipProblem::UnknownMethod},
      {"th08_04.rpy", ZipProblem::UnknownMethod}}},
    {"deflated data that is no deflate stream",
     {With(Stored("th08_01.rpy", "\xff\xff\xff\xff garbage"), [](ZipItem& i) { i.method = 8; })},
     {{"th08_01.rpy", ZipProblem::Damaged}}},
    {"an entry of the zip64 form",
     {With(Stored("th08_01.rpy"), [](ZipItem& i) { i.declaredSize = 0xffffffff; })},
     {{"th08_01.rpy", ZipProblem::Zip64}}},
    {"sizes only after the data, as a streaming packer gives them",
     {With(Deflated("th08_01.rpy"), [](ZipItem& i) { i.dataDescriptor = true; }),
      With(Stored("th08_02.rpy"), [](ZipItem& i) { i.dataDescriptor = true; })},
     {{"th08_01.rpy", kOk, "th08_01.rpy"}, {"th08_02.rpy", kOk, "th08_02.rpy"}}},
    {"names in UTF-8 and in code page 932",
     {Deflated("リプレイ/th08_01.rpy"),
      With(Deflated("\x83\x8a\x83\x76\x83\x8c\x83\x43.rpy"), [](ZipItem& i) { i.utf8 = false; }),
      With(Deflated("\x83\x8a.rpy"), [](ZipItem& i) { i.utf8 = true; })},
     {{"リプレイ/th08_01.rpy", kOk, "th08_01.rpy"},
      {"リプレイ.rpy", kOk, "リプレイ.rpy"},
      {"リ.rpy", kOk, "リ.rpy"}}},
};

class ZipReaderCases : public ::testing::TestWithParam<const ReaderCase*> {};

// Expects the archive itself to be accepted in every case, even where all its entries are refused.
TEST_P(ZipReaderCases, GiveReplaysAndNameWhatIsLeftOut) {
    const ReaderCase& c = *GetParam();
    const ZipReplays zip = ReadZipReplays(MakeZip(c.items), c.limits);
    ASSERT_EQ(zip.problem, ZipProblem::None);
    // Folder entries are no entries of their own.
    std::vector<const ZipItem*> files;
    // Drops the folder entries so that files[i], expect[i] and zip.entries[i] mean the same entry.
    // In the case with "pack/" three items become two files; without this step the first replay
    // would be compared with the folder.
    for (const auto& item : c.items)
        if (!item.path.ends_with('/')) files.push_back(&item);
    // Both sizes must hold before the loop, which indexes all three lists by i. The second check
    // guards the table itself against a row with a missing expectation.
    ASSERT_EQ(zip.entries.size(), c.expect.size());
    ASSERT_EQ(files.size(), c.expect.size());
    for (std::size_t i = 0; i < c.expect.size(); ++i) {
        const ZipEntry& entry = zip.entries[i];
        const EntryExpect& expect = c.expect[i];
        SCOPED_TRACE(expect.path);
        EXPECT_EQ(entry.path, expect.path);
        EXPECT_EQ(entry.problem, expect.problem);
        if (expect.problem == kOk) {
            EXPECT_EQ(entry.name, expect.name);
            EXPECT_EQ(entry.bytes, files[i]->bytes) << "the packed bytes, nothing else";
        } else {
            // A refused entry must not hand out partly unpacked data, for instance what was
            // inflated before its CRC turned out wrong.
            EXPECT_TRUE(entry.bytes.empty());
        }
    }
}

// The pointers lead into kReaderCases, which lives until the program ends. The loop has to go by
// reference, since the address of a copy would dangle.
std::vector<const ReaderCase*> ReaderCases() {
    std::vector<const ReaderCase*> cases;
    for (const auto& c : kReaderCases) cases.push_back(&c);
    return cases;
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// two labels that differ in punctuation alone would collide. "a bad CRC" becomes "a_bad_CRC".
std::string ReaderCaseName(const ::testing::TestParamInfo<const ReaderCase*>& info) {
    std::string name;
    // The cast matters for bytes above 0x7f: as a negative char they would be undefined input for
    // isalnum.
    for (const char* c = info.param->what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Entries, ZipReaderCases, ::testing::ValuesIn(ReaderCases()),
                         ReaderCaseName);

TEST(ZipReader, TellsWhatIsWrongWithTheArchiveAsAWhole) {
    const std::vector<ZipItem> one = {Deflated("th08_01.rpy")};
    const std::string good = MakeZip(one);
    // The two cuts fail differently. Without its last byte the archive has no complete end record
    // and does not count as a zip. Without its first 10 bytes the end record is whole, but the
    // offsets stored in the archive no longer fit, so it is damaged.
    const struct {
        const char* what;
        std::string bytes;
        ZipProblem problem;
    } cases[] = {
        {"nothing", "", ZipProblem::NotAZip},
        {"not a zip", "T8RP not a zip at all, though long enough to hold an end",
         ZipProblem::NotAZip},
        {"the end cut off", good.substr(0, good.size() - 1), ZipProblem::NotAZip},
        {"the beginning cut off", good.substr(10), ZipProblem::Damaged},
        {"a split archive", MakeZip(one, Shape([](ZipShape& s) { s.disk = 1; })),
         ZipProblem::Split},
        {"the zip64 form", MakeZip(one, Shape([](ZipShape& s) { s.zip64Locator = true; })),
         ZipProblem::Zip64},
        {"no entries", MakeZip({}), ZipProblem::Empty},
        {"only folders", MakeZip({Stored("a/", ""), Stored("a/b/", "")}), ZipProblem::Empty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ZipReplays zip = ReadZipReplays(c.bytes);
        EXPECT_EQ(zip.problem, c.problem);
        // A problem with the whole archive comes with no entries at all, not with those read so
        // far.
        EXPECT_TRUE(zip.entries.empty());
    }
    // A comment after the end record is no damage.
    const ZipReplays commented =
        ReadZipReplays(MakeZip(one, Shape([](ZipShape& s) { s.comment = "from a site"; })));
    // The comment adds 11 bytes behind the fixed part of the end record, so the reader has to look
    // for the record further forward than the last 22 bytes.
    ASSERT_EQ(commented.problem, ZipProblem::None);
    ASSERT_EQ(commented.entries.size(), 1u);
    EXPECT_EQ(commented.entries[0].bytes, kReplay);
}

// However an archive is cut, what comes out as a replay is one that was
// packed, byte for byte.
TEST(ZipReader, ACutArchiveGivesNoBytesThatWereNotPacked) {
    // The contents differ only in the final "2", so a replay that loses or gains that one byte can
    // pass for the other.
    const std::vector<ZipItem> items = {Stored("th08_01.rpy"),
                                        Deflated("th08_02.rpy", kReplay + "2")};
    const std::string good = MakeZip(items);
    // Each position gives two damaged archives: one that ends there and one that lacks just that
    // byte. At the last position substr(cut + 1) starts exactly at the end, which is allowed and
    // gives an empty string.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        for (const std::string& bytes :
             {good.substr(0, cut), good.substr(0, cut) + good.substr(cut + 1)}) {
            const ZipReplays zip = ReadZipReplays(bytes);
            for (const auto& entry : zip.entries) {
                // Refusing an entry, or the whole archive, is a fine outcome here; only entries
                // reported as good are held to their bytes.
                if (entry.problem != ZipProblem::None) continue;
                SCOPED_TRACE(cut);
                // Compared with both items instead of by index, because damage can drop an entry
                // and shift the ones after it.
                EXPECT_TRUE(entry.bytes == items[0].bytes || entry.bytes == items[1].bytes);
            }
        }
    }
}

TEST(ZipReader, ReadsAFileAndRefusesOneTooLarge) {
    testsupport::TempDir dir;
    const auto file = dir.path() / "pack.zip";
    ASSERT_TRUE(testsupport::WriteFile(file, MakeZip({Deflated("th08_01.rpy")})));
    const ZipReplays zip = ReadZipFile(file);
    ASSERT_EQ(zip.problem, ZipProblem::None);
    ASSERT_EQ(zip.entries.size(), 1u);
    EXPECT_EQ(zip.entries[0].bytes, kReplay);

    // Only the file limit is lowered, to 10 bytes, which any zip exceeds, as its end record alone
    // takes 22. The other two keep their defaults so that they cannot be the reason for the
    // refusal.
    EXPECT_EQ(ReadZipFile(file, Limits(ZipLimits{}.entry, ZipLimits{}.entries, 10)).problem,
              ZipProblem::TooLarge);
    const ZipReplays missing = ReadZipFile(dir.path() / "none.zip");
    EXPECT_EQ(missing.problem, ZipProblem::Unreadable);
    EXPECT_EQ(missing.cause, WinDLL::FileFailure::NotFound);
    const ZipReplays folder = ReadZipFile(dir.path());
    EXPECT_EQ(folder.problem, ZipProblem::Unreadable);
    // Which cause a folder gives is left open; it only has to be one.
    EXPECT_NE(folder.cause, WinDLL::FileFailure::None);
}

}  // namespace
