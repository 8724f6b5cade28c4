#include "settings.h"

#include <gtest/gtest.h>

#include <ostream>

#include "test_support.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

namespace {

// "慧音タソ" and "東方永夜抄.exe" in code page 932; the last byte of "ソ" is
// the backslash byte 0x5C.
const std::string kTagCp932 = "\x8C\x64\x89\xB9\x83\x5E\x83\x5C";
const std::string kLauncherCp932 =
    "\x93\x8C\x95\xFB\x89\x69\x96\xE9\x8F\xB4"
    ".exe";

class SettingsFile : public ::testing::Test {
protected:
    fs::path File() const { return dir.path() / kSettingsFileName; }
    testsupport::TempDir dir;
};

// A function rather than a bare EXPECT_EQ, because the macro would split a braced list such as
// {"abc", "th08.exe", 1} at its commas; here it converts to Settings.
void ExpectSettings(const Settings& actual, const Settings& expected) {
    EXPECT_EQ(actual, expected);
}

struct ReadCase {
    const char* what;
    // Raw file content in code page 932, while the strings in `expected` are decoded text.
    std::string bytes;
    Settings expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's label instead of a dump
// of its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class SettingsReading : public SettingsFile, public ::testing::WithParamInterface<ReadCase> {};

TEST_F(SettingsFile, WritesThreeCrLfLinesAndReadsThemBack) {
    ASSERT_TRUE(WriteSettings(dir.path(), {"abc", "th08.exe", 1}));
    EXPECT_EQ(ReadFile(File()), "abc\r\nth08.exe\r\n1\r\n");
    ExpectSettings(ReadSettings(dir.path()), {"abc", "th08.exe", 1});
    // A temporary file left behind by the write would show up as a second name.
    EXPECT_EQ(testsupport::FileNames(dir.path()), std::vector<std::string>{kSettingsFileName});
}

TEST_F(SettingsFile, WritesJapaneseValuesInCodePage932) {
    ASSERT_TRUE(WriteSettings(dir.path(), {"慧音タソ", "東方永夜抄.exe", 2}));
    EXPECT_EQ(ReadFile(File()), kTagCp932 + "\r\n" + kLauncherCp932 + "\r\n2\r\n");
    ExpectSettings(ReadSettings(dir.path()), {"慧音タソ", "東方永夜抄.exe", 2});
}

// Empty values still take up their lines, so the number stays on the third.
TEST_F(SettingsFile, WritesEmptyValuesAsEmptyLines) {
    ASSERT_TRUE(WriteSettings(dir.path(), {"", "", 0}));
    EXPECT_EQ(ReadFile(File()), "\r\n\r\n0\r\n");
    ExpectSettings(ReadSettings(dir.path()), {"", "", 0});
}

// 한 has no form in code page 932, so this passes only if that encoding is kept to the file's
// content and not applied to its path.
TEST_F(SettingsFile, WorksInAProgramFolderNamedOutsideCodePage932) {
    const fs::path folder = dir.path() / U8("ゲーム Ωé한");
    fs::create_directories(folder);
    ASSERT_TRUE(WriteSettings(folder, {"kt", "th08.exe", 1}));
    EXPECT_EQ(ReadFile(folder / kSettingsFileName), "kt\r\nth08.exe\r\n1\r\n");
    ExpectSettings(ReadSettings(folder), {"kt", "th08.exe", 1});
}

TEST_F(SettingsFile, MissingFileGivesTheDefaults) {
    ExpectSettings(ReadSettings(dir.path()), {"", "", 0});
    // A folder that does not exist reads the same as an existing folder without the file.
    ExpectSettings(ReadSettings(dir.path() / "no-such-folder"), {"", "", 0});
}

TEST_F(SettingsFile, RefusesValuesItCannotStoreAndKeepsTheOldFile) {
    // Storing a different name than the one typed, or a line end that shifts
    // the lines after it, would give the user back other settings.
    const Settings refused[] = {
        {"Ω한", "th08.exe", 1},   {"abc", "thé08.exe", 1}, {"a\r\nb", "th08.exe", 1},
        {"a\nb", "th08.exe", 1},  {"a\rb", "th08.exe", 1}, {"abc", "th08.exe\r\n", 1},
        {"abc", "th08\n.exe", 1},
    };
    const std::string old = "old\r\nth08tr.exe\r\n2\r\n";
    for (const auto& settings : refused) {
        SCOPED_TRACE(settings.userTag + " / " + settings.launcherName);
        WriteFile(File(), old);
        EXPECT_FALSE(WriteSettings(dir.path(), settings));
        EXPECT_EQ(ReadFile(File()), old);
        EXPECT_EQ(testsupport::FileNames(dir.path()), std::vector<std::string>{kSettingsFileName});
        // What the window asks before the player leaves the launcher box.
        EXPECT_FALSE(SettingsCanHold(settings.userTag) && SettingsCanHold(settings.launcherName));
    }
    EXPECT_TRUE(SettingsCanHold("永夜抄 (英語).exe"));
    EXPECT_TRUE(SettingsCanHold(""));
}

TEST_F(SettingsFile, ReadOnlyFileIsNotReplaced) {
    const std::string old = "old\r\nth08tr.exe\r\n2\r\n";
    WriteFile(File(), old);
    // Must follow WriteFile, which needs the file writable.
    testsupport::MakeReadOnly(File());
    EXPECT_FALSE(WriteSettings(dir.path(), {"abc", "th08.exe", 1}));
    EXPECT_EQ(ReadFile(File()), old);
    EXPECT_EQ(testsupport::FileNames(dir.path()), std::vector<std::string>{kSettingsFileName});
}

TEST_P(SettingsReading, ReadsTheFile) {
    WriteFile(File(), GetParam().bytes);
    ExpectSettings(ReadSettings(dir.path()), GetParam().expected);
}

// A bad number resets only itself: "1x" gives 0, not 1, and the tag and launcher name are kept.
// The accepted numbers are 0 to 2, so 3 and -1 also give 0, as does the twenty-digit value, which
// overflows even 64 bits. Labels become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsReading,
    ::testing::Values(
        ReadCase{"CrLfLines", "abc\r\nth08.exe\r\n1\r\n", {"abc", "th08.exe", 1}},
        ReadCase{"CommaIsOrdinary", "a,b\r\nth,08.exe\r\n1\r\n", {"a,b", "th,08.exe", 1}},
        ReadCase{"OnlyFirstLine", "abc", {"abc", "", 0}},
        ReadCase{"OnlyFirstLineEnded", "abc\r\n", {"abc", "", 0}},
        ReadCase{"TwoLines", "abc\r\nth08.exe\r\n", {"abc", "th08.exe", 0}},
        ReadCase{"EmptyFile", "", {"", "", 0}},
        ReadCase{"EmptyValues", "\r\n\r\n2\r\n", {"", "", 2}},
        ReadCase{"BlanksAroundValues",
                 "  abc \t\r\n\t th08.exe  \r\n  2 \t\r\n",
                 {"abc", "th08.exe", 2}},
        ReadCase{"InnerBlanksKept", "a b\r\nth08 tr.exe\r\n0\r\n", {"a b", "th08 tr.exe", 0}},
        ReadCase{"LfOnly", "abc\nth08.exe\n1\n", {"abc", "th08.exe", 1}},
        ReadCase{"CrOnly", "abc\rth08.exe\r1\r", {"abc", "th08.exe", 1}},
        ReadCase{"NoLastLineEnd", "abc\r\nth08.exe\r\n2", {"abc", "th08.exe", 2}},
        ReadCase{"LinesAfterTheThirdIgnored",
                 "abc\r\nth08.exe\r\n1\r\nx\r\n2\r\n",
                 {"abc", "th08.exe", 1}},
        ReadCase{"Cp932Values",
                 kTagCp932 + "\r\n" + kLauncherCp932 + "\r\n1\r\n",
                 {"慧音タソ", "東方永夜抄.exe", 1}},
        ReadCase{"NumberNotANumber", "abc\r\nth08.exe\r\nx\r\n", {"abc", "th08.exe", 0}},
        ReadCase{"NumberAboveTwo", "abc\r\nth08.exe\r\n5\r\n", {"abc", "th08.exe", 0}},
        ReadCase{"NumberThree", "abc\r\nth08.exe\r\n3\r\n", {"abc", "th08.exe", 0}},
        ReadCase{"NumberNegative", "abc\r\nth08.exe\r\n-1\r\n", {"abc", "th08.exe", 0}},
        ReadCase{"NumberWithTrailingText", "abc\r\nth08.exe\r\n1x\r\n", {"abc", "th08.exe", 0}},
        ReadCase{"NumberEmpty", "abc\r\nth08.exe\r\n\r\n", {"abc", "th08.exe", 0}},
        ReadCase{
            "NumberHuge", "abc\r\nth08.exe\r\n99999999999999999999\r\n", {"abc", "th08.exe", 0}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.what); });

}  // namespace
