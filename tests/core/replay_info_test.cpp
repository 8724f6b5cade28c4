// ReadReplayInfo: which bytes at a replay's end become the details text, and
// how that text is decoded and cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "GetState.h"
#include "WinDLL.h"
#include "replay_fixture.h"
#include "test_support.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::U8;
using testsupport::WriteFile;

namespace {

const std::string kMarkerA = "USER\x19\x01\x12";
const std::string kMarkerB = "USER\x27\x01\x12";

// Capital letters in no order: no two of them form a line-end pair, and a
// block taken a few bytes too long or too short reads differently.
std::string Letters(std::size_t count, std::uint32_t seed = 7) {
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        out.push_back(static_cast<char>('A' + (seed >> 16) % 26));
    }
    return out;
}

std::string Replay(const std::string& tail, std::size_t lettersBefore = 600) {
    return "T8RP" + Letters(lettersBefore) + tail;
}

// The details text as the reader's steps define it, one byte at a time and
// with the line-end codes formed as decimal texts, to hold the chunked reader
// against.
std::string ReferenceDetails(const std::string& file) {
    const long long length = static_cast<long long>(file.size());
    auto byteAt = [&](long long offset) { return static_cast<unsigned char>(file[offset]); };
    if (length < 4 || file.compare(0, 4, "T8RP") != 0) return {};
    long long blockLength = -1;
    for (long long i = 0; length - 2 - i >= 0; ++i) {
        std::string code =
            std::to_string(byteAt(length - 2 - i)) + std::to_string(byteAt(length - 1 - i));
        if (code == "100") {
            blockLength = i + 212;
            break;
        }
        if (code == "1310") {
            blockLength = i + 210;
            break;
        }
    }
    if (blockLength < 0 || blockLength > length) return {};
    std::string block;
    for (long long offset = length - blockLength; offset < length; ++offset)
        block.push_back(static_cast<char>(byteAt(offset)));

    std::string text = WinDLL::Cp932ToUtf8(block);
    std::erase(text, '\0');
    auto split = [&](const std::string& marker) {
        std::vector<std::string> pieces;
        std::size_t from = 0;
        for (std::size_t at; (at = text.find(marker, from)) != std::string::npos;
             from = at + marker.size())
            pieces.push_back(text.substr(from, at - from));
        pieces.push_back(text.substr(from));
        return pieces;
    };
    std::vector<std::string> pieces = split(kMarkerA);
    if (pieces.size() == 1) pieces = split(kMarkerB);
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) joined += (i ? "<SP>" : "") + pieces[i];
    return joined;
}

std::string DecodedWithoutNul(const std::string& bytes) {
    std::string text = WinDLL::Cp932ToUtf8(bytes);
    std::erase(text, '\0');
    return text;
}

class ReplayInfoTest : public ::testing::Test {
protected:
    // The details of a replay of `bytes`; reading never changes the file.
    std::string Read(const std::string& bytes) {
        WriteFile(file_, bytes);
        std::string details = ReadReplayInfo(file_);
        EXPECT_EQ(testsupport::ReadFile(file_), bytes);
        return details;
    }

    TempDir dir_;
    fs::path file_ = dir_.path() / U8("th08_01.rpy");
};

// How far back the block starts, by what the file ends in.
struct BlockCase {
    const char* what;
    std::string tail;
    std::size_t blockLength;
};
std::ostream& operator<<(std::ostream& out, const BlockCase& c) { return out << c.what; }

class BlockLengthTest : public ReplayInfoTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockLengthTest, TakesTheLastBytesFromTheLineEndPair) {
    const std::string file = Replay(GetParam().tail);
    ASSERT_GE(file.size(), GetParam().blockLength);
    EXPECT_EQ(Read(file), DecodedWithoutNul(file.substr(file.size() - GetParam().blockLength)));
}

INSTANTIATE_TEST_SUITE_P(
    PairsNearTheEnd, BlockLengthTest,
    ::testing::Values(BlockCase{"CrLf", "\r\n", 210},
                      BlockCase{"LfNul", std::string("\n\0", 2), 212},
                      BlockCase{"Byte131Nul", std::string("\x83\0", 2), 210},
                      BlockCase{"CrLfThenTwoLetters", "\r\nAB", 212},
                      // The game's padded ending: the (10, 0) pair at the very end wins.
                      BlockCase{"CrLfNul", std::string("\r\n\0", 3), 212},
                      // Pairs that look close but are no line end: (13, 0), (10, 13),
                      // (10, 10), (131, 1), (0, 131), (1, 0).
                      BlockCase{"NearMissesBeforeCrLf",
                                std::string("\r\n\n\r\r\0\x83\x01\0\x01\0", 11), 219}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ReplayInfoTest, FindsPairsAtAnyDistanceFromTheEnd) {
    // Every distance up to several thousand bytes, so that a pair split
    // between two reads of the file is met wherever the reads divide it.
    for (std::size_t after = 0; after < 6000; ++after) {
        const std::string file = Replay("\r\n" + Letters(after, 11), 300);
        ASSERT_EQ(Read(file), DecodedWithoutNul(file.substr(file.size() - 210 - after)))
            << after << " bytes after the pair";
    }
}

TEST_F(ReplayInfoTest, FindsAPairFarBeforeTheEnd) {
    for (std::size_t after : {5000u, 70000u, 300000u, 1500000u}) {
        const std::string file = Replay(std::string("\n\0", 2) + Letters(after, 3), 300);
        const std::string details = Read(file);
        EXPECT_EQ(details.size(), 211 + after);  // the block less its one NUL
        EXPECT_EQ(details, ReferenceDetails(file)) << after << " bytes after the pair";
    }
}

// Anything that gives no details at all.
struct EmptyCase {
    const char* what;
    std::string bytes;
};
std::ostream& operator<<(std::ostream& out, const EmptyCase& c) { return out << c.what; }

class NoDetailsTest : public ReplayInfoTest, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(NoDetailsTest, GivesTheEmptyText) { EXPECT_EQ(Read(GetParam().bytes), ""); }

INSTANTIATE_TEST_SUITE_P(
    Files, NoDetailsTest,
    ::testing::Values(EmptyCase{"Empty", ""}, EmptyCase{"OneByte", "T"},
                      EmptyCase{"TwoBytes", "T8"}, EmptyCase{"ThreeBytes", "T8R"},
                      EmptyCase{"TagOnly", "T8RP"},
                      EmptyCase{"OtherTag", "T8RQ" + Letters(600) + "\r\n"},
                      EmptyCase{"LowerCaseTag", "t8rp" + Letters(600) + "\r\n"},
                      EmptyCase{"TagNotAtStart", " T8RP" + Letters(600) + "\r\n"},
                      EmptyCase{"NoPairAnywhere", "T8RP" + Letters(5000)},
                      // Shorter than the block the pair asks for.
                      EmptyCase{"TagAndCrLf", "T8RP\r\n"},
                      EmptyCase{"OneShortOfTheCrLfBlock", "T8RP" + Letters(203) + "\r\n"},
                      EmptyCase{"OneShortOfTheLfNulBlock",
                                "T8RP" + Letters(205) + std::string("\n\0", 2)},
                      EmptyCase{"PairRightAfterTheTag", "T8RP\r\n" + Letters(300)}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ReplayInfoTest, BlockMayStartAtTheFilesFirstByte) {
    const std::string crLf = "T8RP" + Letters(204) + "\r\n";
    ASSERT_EQ(crLf.size(), 210u);
    EXPECT_EQ(Read(crLf), crLf);

    const std::string lfNul = "T8RP" + Letters(206) + std::string("\n\0", 2);
    ASSERT_EQ(lfNul.size(), 212u);
    EXPECT_EQ(Read(lfNul), lfNul.substr(0, 211));
}

TEST_F(ReplayInfoTest, LongFileWithoutAPairGivesTheEmptyText) {
    EXPECT_EQ(Read("T8RP" + Letters(3 << 20)), "");
}

TEST(ReplayInfo, MissingFileOrFolderGivesTheEmptyText) {
    TempDir dir;
    EXPECT_EQ(ReadReplayInfo(dir.path() / "missing.rpy"), "");
    fs::create_directory(dir.path() / "folder.rpy");
    EXPECT_EQ(ReadReplayInfo(dir.path() / "folder.rpy"), "");
}

// The block's text and the details text made of it. Each block is padded at
// its start with NULs to the 210 bytes a final CR LF asks for; the NULs do
// not reach the text.
struct MarkerCase {
    const char* what;
    std::string text;
    std::string details;
};
std::ostream& operator<<(std::ostream& out, const MarkerCase& c) { return out << c.what; }

class MarkerTest : public ReplayInfoTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerTest, CutsTheTextAtTheMarker) {
    std::string block = GetParam().text + "\r\n";
    ASSERT_LE(block.size(), 210u);
    block.insert(0, 210 - block.size(), '\0');
    EXPECT_EQ(Read(Replay(block)), GetParam().details + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, MarkerTest,
    ::testing::Values(
        MarkerCase{"NoMarker", "abc", "abc"},
        MarkerCase{"MarkerAOnce", "abc" + kMarkerA + "def", "abc<SP>def"},
        MarkerCase{"MarkerATwice", "a" + kMarkerA + "b" + kMarkerA + "c", "a<SP>b<SP>c"},
        MarkerCase{"MarkerAFirst", kMarkerA + "x", "<SP>x"},
        MarkerCase{"MarkerBOnly", "abc" + kMarkerB + "def", "abc<SP>def"},
        MarkerCase{"BothSplitAtAOnly", "ab" + kMarkerA + "cd" + kMarkerB + "ef",
                   "ab<SP>cd" + kMarkerB + "ef"},
        MarkerCase{"BBeforeA", "ab" + kMarkerB + "cd" + kMarkerA + "ef",
                   "ab" + kMarkerB + "cd<SP>ef"},
        // NULs go before the cut, so a marker with NULs inside still counts.
        MarkerCase{"MarkerWithNulsInside", "x" + std::string("USER\x19\x01\0\0\x12", 9) + "y",
                   "x<SP>y"},
        MarkerCase{"NulsAreRemoved", std::string("a\0b\0\0c", 6), "abc"},
        MarkerCase{"OtherByteAfterUser", "abc" + std::string("USER\x19\x01\x13") + "def",
                   std::string("abcUSER\x19\x01\x13") + "def"},
        MarkerCase{"LowerCaseUser", "abc" + std::string("user\x19\x01\x12") + "def",
                   std::string("abcuser\x19\x01\x12") + "def"},
        // プレイヤー名<TAB>kel, marker A, スコア
        MarkerCase{"JapaneseAroundTheMarker",
                   "\x83\x76\x83\x8c\x83\x43\x83\x84\x81\x5b\x96\xbc\tkel" + kMarkerA +
                       "\x83\x58\x83\x52\x83\x41",
                   "プレイヤー名\tkel<SP>スコア"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ReplayInfoTest, RealisticReplayShowsTheEndOfItsText) {
    const std::string details = Read(ReplayBytes(ReplayFixture{}));
    // The text is longer than the block: its first lines are cut off.
    EXPECT_EQ(details.find("ゲームのバージョン"), std::string::npos);
    EXPECT_NE(details.find("難易度\tNormal\r\n最終ステージ\tFinal A\r\n"), std::string::npos);
    EXPECT_TRUE(details.ends_with("処理落ち率\t0.52%\r\n人間率\t48.00%\r\n")) << details;
    EXPECT_EQ(details.find("<SP>"), std::string::npos);
}

TEST_F(ReplayInfoTest, GeneratedReplaysMatchTheByteByByteReading) {
    // Texts of many lengths, both parities (ending in 0D 0A or 0D 0A 00) and
    // short ones whose block reaches back into the header and the body.
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        for (std::size_t nameLength : {0u, 1u, 2u, 5u, 8u}) {
            for (std::size_t bodySize : {0u, 3u, 40u, 5000u}) {
                ReplayFixture fixture;
                fixture.seed = seed;
                fixture.bodySize = bodySize + seed;
                fixture.lines[1].second = std::string(nameLength, 'k');
                if (seed % 3 == 0) fixture.lines.resize(seed % 6 == 0 ? 1 : 4);
                const std::string file = ReplayBytes(fixture);
                ASSERT_EQ(Read(file), ReferenceDetails(file))
                    << "seed " << seed << ", name " << nameLength << ", body " << bodySize;
            }
        }
    }
}

TEST_F(ReplayInfoTest, CraftedTailsMatchTheByteByByteReading) {
    // Bytes that are mostly line-end material, so pairs overlap and sit at
    // every distance from the end.
    const char kBytes[] = {'\n', '\r', '\0', '\x83', 'A', '\x19', '\x01', '\x12'};
    std::uint32_t state = 5;
    for (int round = 0; round < 400; ++round) {
        std::string tail;
        const std::size_t length = 1 + round % 260;
        for (std::size_t i = 0; i < length; ++i) {
            state = state * 1103515245u + 12345u;
            tail.push_back(kBytes[(state >> 16) % sizeof kBytes]);
        }
        const std::string file = Replay(tail, round % 2 ? 300 : 0);
        ASSERT_EQ(Read(file), ReferenceDetails(file)) << "round " << round;
    }
}

TEST(SplitDetails, SplitsAtEverySeparator) {
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(SplitDetails(""), Pieces{});
    EXPECT_EQ(SplitDetails("abc"), Pieces{"abc"});
    EXPECT_EQ(SplitDetails("ab<SP>cd"), (Pieces{"ab", "cd"}));
    EXPECT_EQ(SplitDetails("<SP>"), (Pieces{"", ""}));
    EXPECT_EQ(SplitDetails("a<SP><SP>b<SP>"), (Pieces{"a", "", "b", ""}));
    EXPECT_EQ(SplitDetails("a<SP"), Pieces{"a<SP"});
}

// Code page 932 bytes and their text.
struct DecodeCase {
    const char* what;
    std::string bytes;
    std::string text;
};
std::ostream& operator<<(std::ostream& out, const DecodeCase& c) { return out << c.what; }

class Cp932DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Cp932DecodeTest, Decodes) {
    EXPECT_EQ(WinDLL::Cp932ToUtf8(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Cp932DecodeTest,
    ::testing::Values(DecodeCase{"Empty", "", ""},
                      DecodeCase{"Ascii", "Normal\t6A\r\n", "Normal\t6A\r\n"},
                      DecodeCase{"PlayerLabel", "\x83\x76\x83\x8c\x83\x43\x83\x84\x81\x5b\x96\xbc",
                                 "プレイヤー名"},
                      DecodeCase{"Characters", "\x97\xec\x96\xb2\x81\x95\x8e\x87", "霊夢＆紫"},
                      DecodeCase{"FullWidthAt", "\x81\x97", "＠"},
                      DecodeCase{"HalfWidthKatakana", "\xb1\xdd", "ｱﾝ"},
                      // NULs stay: the reader removes them only after decoding.
                      DecodeCase{"Nuls", std::string("a\0\x83\x41\0b", 6),
                                 std::string("a\0ア\0b", 7)}),
    [](const auto& info) { return std::string(info.param.what); });

// A broken sequence becomes some replacement; what comes before and after it
// still decodes.
struct BrokenCase {
    const char* what;
    std::string bytes;
    std::string before;
    std::string after;
};
std::ostream& operator<<(std::ostream& out, const BrokenCase& c) { return out << c.what; }

class Cp932BrokenTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(Cp932BrokenTest, DecodesTheRest) {
    const std::string text = WinDLL::Cp932ToUtf8(GetParam().bytes);
    ASSERT_GT(text.size(), GetParam().before.size() + GetParam().after.size()) << text;
    EXPECT_TRUE(text.starts_with(GetParam().before)) << text;
    EXPECT_TRUE(text.ends_with(GetParam().after)) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Cp932BrokenTest,
    ::testing::Values(BrokenCase{"LeadByteAtTheEnd", "\x83\x76\x83", "プ", ""},
                      BrokenCase{"UnassignedPair", std::string("abc\x85\x40\x83\x76") + "def",
                                 "abc", "プdef"},
                      BrokenCase{"LeadByteBeforeControl",
                                 std::string("abc\x83\x01\x83\x76") + "def", "abc", "プdef"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
