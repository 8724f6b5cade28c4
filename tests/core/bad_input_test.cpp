// Bad input: names, user tags, kel.cfg contents and replay files that no
// normal use produces. Each must give its exact outcome and touch no file it
// should not.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "GetState.h"
#include "ReplayName.h"
#include "WinDLL.h"
#include "mains.h"
#include "recovery.h"
#include "settings.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

namespace {

// The text that a byte sequence code page 932 does not define decodes to: the
// Unicode replacement character for each bad byte with iconv, the code page's
// own default character (or a private-use mapping) with Windows.
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif
std::string OnEach(const std::string& posix, const std::string& windows) {
    return kWindows ? windows : posix;
}
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD
const std::string kMiddleDot = "\xE3\x83\xBB";    // U+30FB, the CP932 default

}  // namespace

TEST(BadSetName, OddNameOfNoFolderTouchesNothing) {
    // The guard accepts these (launch_test.cpp holds its decisions, and that
    // a refused name touches nothing); each names a folder directly in the
    // program folder that does not exist here, so nothing is transferred.
    const std::string names[] = {"＠none", "replays", "replay.x", ".replay", "\"＠A\"",
                                 "＠<A>|", "＠\tA\n", "CON",      "nul",     std::string(300, 'x')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        testsupport::TempDir dir;
        WriteFile(dir.path() / U8("＠A") / "th08_01.rpy", "T8RP set");
        WriteFile(dir.path() / "replay" / "th08_05.rpy", "T8RP other set");
        WriteFile(dir.path() / "th08_01.rpy", "T8RP in the program folder");
        const auto before = testsupport::TreeContents(dir.path());
        SwitchAndLaunch(dir.path(), name, "");
        EXPECT_EQ(testsupport::TreeContents(dir.path()), before);
    }
}

TEST(BadSetName, TrailingBlanksAndPeriodsAreDroppedAsWindowsDropsThem) {
    const std::map<std::string, std::string> set = {{"th08_01.rpy", "T8RP set"}};
    for (const std::string name : {"＠A ", "＠A.", "＠A . ", "＠A..  ", "＠A/", "＠A\\", "＠A./"}) {
        SCOPED_TRACE('"' + name + '"');
        testsupport::TempDir dir;
        testsupport::PutFiles(dir.path() / U8("＠A"), set);
        testsupport::PutSwitchedIn(dir.path() / U8("＠B"), dir.path() / "replay",
                                   {{"th08_05.rpy", "T8RP other set"}});
        const bool ownFolder = !kWindows && name.back() != '/';  // only POSIX can give it
        if (ownFolder) WriteFile(dir.path() / U8(name) / "th08_09.rpy", "T8RP the name as given");
        std::string noted;
        const LaunchReport report = SwitchAndLaunch(dir.path(), name, "", [&] {
            if (auto note = ReadLaunchNote(dir.path())) noted = note->setName;
            return true;
        });

        EXPECT_EQ(report.refused, LaunchRefusal::None);
        EXPECT_TRUE(report.setFound);
        EXPECT_EQ(noted, "＠A");
        EXPECT_EQ(testsupport::FileContents(dir.path() / "replay"), set);
        EXPECT_EQ(testsupport::FileContents(dir.path() / U8("＠A")), set);
        if (ownFolder) {
            EXPECT_EQ(
                testsupport::FileContents(dir.path() / U8(name)),
                (std::map<std::string, std::string>{{"th08_09.rpy", "T8RP the name as given"}}));
        }
    }
}

TEST(BadUserTag, ConversionOutcome) {
    struct Case {
        std::string tag;
        NameConversionOutcome outcome;
        // Whether Windows refuses a file of the new name.
        bool refusedOnWindows;
    };
    using O = NameConversionOutcome;
    const Case cases[] = {
        {"\\", O::NotAFileName, true},
        {"/", O::NotAFileName, true},
        {"a\\b", O::NotAFileName, true},
        {"..\\..\\x", O::NotAFileName, true},
        {"../x", O::NotAFileName, true},
        // NTFS reads ":" as the start of a stream name.
        {":", O::NotAFileName, true},
        {"a:b", O::NotAFileName, true},
        {"*", O::Converted, true},
        {"?", O::Converted, true},
        {"\"", O::Converted, true},
        {"<", O::Converted, true},
        {">", O::Converted, true},
        {"|", O::Converted, true},
        {"\t", O::Converted, true},
        {"\x01", O::Converted, true},
        {"\x1F", O::Converted, true},
        {"\r\n", O::Converted, true},
        {"\x7F", O::Converted, false},
        {"..", O::Converted, false},
        {"慧音", O::Converted, false},
        // Unreachable from the window (a text box holds no NUL); the rule
        // itself keeps it.
        {"x\0y"s, O::Converted, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.tag));
        const NameConversion result =
            ConvertReplayName("th08_01.rpy", ReplayNameForm::UserData, c.tag);
        ASSERT_EQ(result.outcome, c.outcome);
        if (c.outcome != O::Converted) {
            EXPECT_EQ(result.newName, "");
            continue;
        }
        EXPECT_EQ(result.newName, "th08_ud" + c.tag + "01.rpy");
        if (!kWindows || !c.refusedOnWindows || c.tag.find('\0') != std::string::npos) continue;

        // The file system refuses the name: the rename fails and the file
        // keeps its name and bytes.
        testsupport::TempDir dir;
        WriteFile(dir.path() / "th08_01.rpy", "T8RP replay");
        std::error_code ec;
        fs::rename(dir.path() / "th08_01.rpy", dir.path() / U8(result.newName), ec);
        EXPECT_TRUE(ec);
        EXPECT_EQ(testsupport::FileNames(dir.path()), std::vector<std::string>{"th08_01.rpy"});
        EXPECT_EQ(ReadFile(dir.path() / "th08_01.rpy"), "T8RP replay");
    }
}

TEST(BadSettingsFile, ReadsWhatItCanAndTheOtherLinesStay) {
    struct Case {
        const char* what;
        std::string bytes;
        Settings expected;
    };
    const std::string huge(1000000, 'a');
    const Case cases[] = {
        {"empty", "", {"", "", 0}},
        {"no line end", "kt", {"kt", "", 0}},
        {"no line end after line 2", "kt\r\nth08.exe", {"kt", "th08.exe", 0}},
        {"no line end after line 3", "kt\r\nth08.exe\r\n1", {"kt", "th08.exe", 1}},
        {"CR only", "kt\rth08.exe\r2\r", {"kt", "th08.exe", 2}},
        {"LF only", "kt\nth08.exe\n1\n", {"kt", "th08.exe", 1}},
        {"huge first line, cut",
         huge + "\r\nth08.exe\r\n1\r\n",
         {std::string(64 * 1024, 'a'), "th08.exe", 1}},
        {"huge line of blanks hides its value",
         std::string(100000, ' ') + "kt\r\nth08.exe\r\n1\r\n",
         {"", "th08.exe", 1}},
        {"huge third line",
         "kt\r\nth08.exe\r\n" + std::string(100000, '1') + "\r\n",
         {"kt", "th08.exe", 0}},
        {"binary bytes",
         "\x00\x01\xFF\xFE\r\nth08.exe\r\n1\r\n"s,
         {std::string("\x00\x01", 2) +
              OnEach(kReplacement + kReplacement, "\xEF\xA3\xB3\xEF\xA3\xB2"),
          "th08.exe", 1}},
        {"lone lead byte ends line 1",
         "kt\x81\r\nth08.exe\r\n1\r\n",
         {"kt" + OnEach(kReplacement, kMiddleDot), "th08.exe", 1}},
        {"bad trail byte",
         "kt\r\nth08\x82.exe\r\n1\r\n",
         {"kt", OnEach("th08" + kReplacement + ".exe", "th08" + kMiddleDot + "exe"), 1}},
        {"undefined single bytes",
         "\x80\xA0\xFD\r\n\r\n0\r\n",
         {OnEach(kReplacement + kReplacement + kReplacement, "\xC2\x80\xEF\xA3\xB0\xEF\xA3\xB1"),
          "", 0}},
        {"full-width digit", "\r\n\r\n\x82\x50\r\n", {"", "", 0}},
        {"sign", "\r\n\r\n+1\r\n", {"", "", 0}},
        {"fraction", "\r\n\r\n1.0\r\n", {"", "", 0}},
        {"leading zero", "\r\n\r\n02\r\n", {"", "", 2}},
        {"out of int range", "\r\n\r\n4294967297\r\n", {"", "", 0}},
        {"NUL in the number", "\r\n\r\n1\0\r\n"s, {"", "", 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        WriteFile(dir.path() / kSettingsFileName, c.bytes);
        const Settings read = ReadSettings(dir.path());
        EXPECT_EQ(read, c.expected);
        // Reading never changes the file.
        EXPECT_EQ(ReadFile(dir.path() / kSettingsFileName), c.bytes);
    }
}

TEST(BadSettingsFile, ValuesThatCannotBeWrittenLeaveTheFile) {
    struct Case {
        const char* what;
        Settings settings;
    };
    const Case cases[] = {
        {"line end in the tag", {"k\r\nt", "th08.exe", 0}},
        {"line end in the launcher", {"kt", "th08\n.exe", 0}},
        {"no CP932 form", {"\xF0\x9F\x98\x80", "th08.exe", 0}},
        {"broken UTF-8", {"\xE3\x81", "th08.exe", 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        WriteFile(dir.path() / kSettingsFileName, "old\r\nth08.exe\r\n1\r\n");
        EXPECT_FALSE(WriteSettings(dir.path(), c.settings));
        EXPECT_EQ(testsupport::FileNames(dir.path()), std::vector<std::string>{kSettingsFileName});
        EXPECT_EQ(ReadFile(dir.path() / kSettingsFileName), "old\r\nth08.exe\r\n1\r\n");
    }
}

TEST(BadReplayFile, DetailsOrNone) {
    // Short files, a wrong tag and a block that starts at the file's first
    // byte are replay_info_test.cpp's; these are the odd bytes around the
    // markers and the line end.
    const std::string markerA = std::string("USER") + '\x19' + '\x01' + '\x12';
    const std::string markerB = std::string("USER") + '\x27' + '\x01' + '\x12';
    const std::string pad208(208, 'x');  // with CR LF: a block of exactly 210 bytes
    struct Case {
        const char* what;
        std::string bytes;
        std::string details;
    };
    const Case cases[] = {
        {"marker at the very start of the file", markerA + pad208 + "\r\n", ""},
        {"marker at the block's start",
         "T8RP" + std::string(100, 'z') + markerA + pad208.substr(7) + "\r\n",
         "<SP>" + pad208.substr(7) + "\r\n"},
        {"marker at the file's end", "T8RP" + pad208 + "\r\n" + markerA, pad208 + "\r\n<SP>"},
        {"marker B at the file's end", "T8RP" + pad208 + "\r\n" + markerB, pad208 + "\r\n<SP>"},
        {"marker with a NUL inside", "T8RP" + pad208 + "USER\0\x19\x01\x12"s + "\r\n",
         pad208.substr(8) + "<SP>\r\n"},
        {"lead byte swallows the marker's U", "T8RP" + pad208 + "\x81" + markerA + "\r\n",
         pad208.substr(8) + "\xE3\x82\x9E"
                            "SER\x19\x01\x12\r\n"},
        {"lone lead byte at the end", "T8RP" + pad208 + "\r\n\x81",
         pad208 + "\r\n" + OnEach(kReplacement, kMiddleDot)},
        {"bad trail byte", "T8RP" + pad208.substr(2) + "\x85\x40\r\n",
         pad208.substr(2) + OnEach(kReplacement + "@", kMiddleDot) + "\r\n"},
        {"only NULs after the line end", "T8RP" + pad208 + "\r\n" + std::string(4, '\0'),
         "P" + pad208 + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        WriteFile(dir.path() / "th08_01.rpy", c.bytes);
        EXPECT_EQ(ReadReplayInfo(dir.path() / "th08_01.rpy"), c.details);
        EXPECT_EQ(ReadFile(dir.path() / "th08_01.rpy"), c.bytes);
    }
}

TEST(BadReplayFile, OneGibibyteFiles) {
    // Sparse files, so the test costs no disk: the tag, 1 GiB of zero bytes
    // in all, and a tail that does or does not end the text.
    const std::string pad208(208, 'x');
    struct Case {
        const char* what;
        std::string tail;
        std::string details;
    };
    const Case cases[] = {
        {"no line-end pair anywhere", "", ""},
        {"line end at the end", pad208 + "\r\n", pad208 + "\r\n"},
    };
    constexpr std::uintmax_t kSize = std::uintmax_t{1} << 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path file = dir.path() / "th08_01.rpy";
        WriteFile(file, "T8RP");
        fs::resize_file(file, kSize - c.tail.size());
        {
            std::ofstream out(file, std::ios::binary | std::ios::app);
            out << c.tail;
        }
        ASSERT_EQ(fs::file_size(file), kSize);
        EXPECT_EQ(ReadReplayInfo(file), c.details);
        EXPECT_EQ(fs::file_size(file), kSize);
    }
}
