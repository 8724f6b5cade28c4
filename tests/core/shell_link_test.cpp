// Shortcuts of the kinds Windows writes, made byte by byte after the
// shell-link format: what the file holds, and what it starts.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "ShellLink.h"
#include "WinDLL.h"
#include "shortcut_fixture.h"

namespace fs = std::filesystem;

namespace {

// The environment the cases expand in.
const std::map<std::string, std::string> kEnvironment = {{"KEL_TEST_DIR", "C:\\kel test"},
                                                         {"HOMEDRIVE", "C:"},
                                                         {"HOMEPATH", "\\Users\\kel"},
                                                         {"OS", "Windows_NT"}};

std::string Expand(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t close = text[i] == '%' ? text.find('%', i + 1) : text.npos;
        auto found = close == text.npos
                         ? kEnvironment.end()
                         : kEnvironment.find(std::string(text.substr(i + 1, close - i - 1)));
        if (found == kEnvironment.end()) {
            out += text[i++];
            continue;
        }
        out += found->second;
        i = close + 1;
    }
    return out;
}

// A path as the cases write it, with "/" for every separator.
std::string Slashed(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}
std::string SlashedPath(const fs::path& path) { return Slashed(WinDLL::PathUtf8(path)); }

// Where the shortcut lies; a relative target or folder is taken from here.
fs::path ShortcutFile() {
    return WinDLL::Utf8Path(Slashed(std::string("C:\\games\\th08\\links\\th08.lnk")));
}

std::optional<ShellLink> Parse(const ShortcutFixture& fixture) {
    return ParseShellLink(ShortcutBytes(fixture), WinDLL::Cp932ToUtf8);
}

struct KindCase {
    const char* label;
    ShortcutFixture fixture;
    // What it starts; "" for none.
    std::string program, arguments, workingFolder;
    std::string shellTarget = {};  // what the system reads from the ID list
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.label; }

class ShortcutKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ShortcutKinds, StartTheirTargetWithItsArgumentsInItsFolder) {
    const KindCase& c = GetParam();
    const auto link = Parse(c.fixture);
    ASSERT_TRUE(link);
    bool shellAsked = false;
    const ShortcutStart start = StartOf(*link, ShortcutFile(), Expand, [&] {
        shellAsked = true;
        return c.shellTarget;
    });
    EXPECT_EQ(SlashedPath(start.program), Slashed(c.program));
    EXPECT_EQ(start.arguments, c.arguments);
    EXPECT_EQ(SlashedPath(start.workingFolder), Slashed(c.workingFolder));
    // The shell is asked only for a target the file holds no path of.
    EXPECT_EQ(shellAsked, !c.shellTarget.empty());
}

ShortcutFixture Plain(std::string target) {
    ShortcutFixture f;
    f.target = std::move(target);
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    AsWindowsWrites, ShortcutKinds,
    ::testing::Values(
        KindCase{"PlainLocalTarget",
                 [] {
                     ShortcutFixture f = Plain("C:\\thcrap\\bin\\thcrap_loader.exe");
                     f.name = "th08 (en)";
                     f.relativePath = "..\\..\\..\\thcrap\\bin\\thcrap_loader.exe";
                     f.workingDir = "C:\\thcrap";
                     f.arguments = "\"en.js\" th08";
                     f.iconLocation = "C:\\games\\th08\\th08.exe";
                     return f;
                 }(),
                 "C:\\thcrap\\bin\\thcrap_loader.exe", "\"en.js\" th08", "C:\\thcrap"},
        KindCase{"EnvironmentStringOnlyTarget",
                 [] {
                     ShortcutFixture f;
                     f.environmentTarget = "%KEL_TEST_DIR%\\th08.exe";
                     return f;
                 }(),
                 "C:\\kel test\\th08.exe", "", ""},
        // As Windows writes its own Start-menu shortcuts.
        KindCase{"VariablesInStartIn",
                 [] {
                     ShortcutFixture f = Plain("C:\\Windows\\system32\\cmd.exe");
                     f.environmentTarget = "%KEL_TEST_DIR%\\th08.exe";
                     f.workingDir = "%HOMEDRIVE%%HOMEPATH%";
                     return f;
                 }(),
                 "C:\\kel test\\th08.exe", "", "C:\\Users\\kel"},
        // Without HasExpString a "%" is a character of the name.
        KindCase{"PercentInTargetOfAShortcutWithoutEnvironmentStrings",
                 [] {
                     ShortcutFixture f = Plain("C:\\Touhou %OS% 5\\th08.exe");
                     f.workingDir = "C:\\Touhou %OS% 5";
                     f.arguments = "%OS%";
                     return f;
                 }(),
                 "C:\\Touhou %OS% 5\\th08.exe", "%OS%", "C:\\Touhou %OS% 5"},
        KindCase{"VariablesInStartInOfAShortcutWithoutEnvironmentStrings",
                 [] {
                     ShortcutFixture f = Plain("C:\\games\\th08\\th08.exe");
                     f.workingDir = "%KEL_TEST_DIR%";
                     return f;
                 }(),
                 "C:\\games\\th08\\th08.exe", "", "C:\\games\\th08\\links\\%KEL_TEST_DIR%"},
        // The flag without the block: the link info's target, the folder
        // still expanded.
        KindCase{"EnvironmentStringsWithoutTheirBlock",
                 [] {
                     ShortcutFixture f = Plain("C:\\games\\th08\\th08.exe");
                     f.hasExpString = true;
                     f.workingDir = "%KEL_TEST_DIR%";
                     return f;
                 }(),
                 "C:\\games\\th08\\th08.exe", "", "C:\\kel test"},
        // The block without the flag is not taken.
        KindCase{"EnvironmentBlockWithoutTheFlag",
                 [] {
                     ShortcutFixture f = Plain("C:\\games\\th08\\th08.exe");
                     f.environmentTarget = "%KEL_TEST_DIR%\\th08.exe";
                     f.hasExpString = false;
                     return f;
                 }(),
                 "C:\\games\\th08\\th08.exe", "", ""},
        KindCase{"RelativePathOnlyTarget",
                 [] {
                     ShortcutFixture f;
                     f.relativePath = "..\\th08.exe";
                     return f;
                 }(),
                 "C:\\games\\th08\\th08.exe", "", ""},
        KindCase{"RelativeWorkingFolder",
                 [] {
                     ShortcutFixture f = Plain("C:\\games\\th08\\th08.exe");
                     f.workingDir = ".";
                     return f;
                 }(),
                 "C:\\games\\th08\\th08.exe", "", "C:\\games\\th08\\links"},
        KindCase{"UnicodeNamesInTheUnicodeLinkInfo",
                 [] {
                     ShortcutFixture f = Plain("C:\\ゲーム\\東方永夜抄\\th08.exe");
                     f.unicodeLinkInfo = true;
                     f.workingDir = "C:\\ゲーム\\東方永夜抄";
                     f.arguments = "＠慧音タソ";
                     return f;
                 }(),
                 "C:\\ゲーム\\東方永夜抄\\th08.exe", "＠慧音タソ", "C:\\ゲーム\\東方永夜抄"},
        // Korean has no CP932 form: only the Unicode link info holds it.
        KindCase{"NamesTheAnsiCodePageLacks",
                 [] {
                     ShortcutFixture f = Plain("C:\\동방\\th08.exe");
                     f.unicodeLinkInfo = true;
                     return f;
                 }(),
                 "C:\\동방\\th08.exe", "", ""},
        KindCase{"JapaneseNamesInTheAnsiCodePage",
                 [] {
                     ShortcutFixture f = Plain("C:\\ゲーム\\東方永夜抄\\th08.exe");
                     f.unicodeStrings = false;
                     f.workingDir = "C:\\ゲーム\\東方永夜抄";
                     return f;
                 }(),
                 "C:\\ゲーム\\東方永夜抄\\th08.exe", "", "C:\\ゲーム\\東方永夜抄"},
        KindCase{"TargetSplitIntoBaseAndCommonSuffix",
                 [] {
                     ShortcutFixture f = Plain("C:\\games\\th08\\th08.exe");
                     f.commonPathSuffix = "th08\\th08.exe";
                     f.unicodeLinkInfo = true;
                     return f;
                 }(),
                 "C:\\games\\th08\\th08.exe", "", ""},
        // ForceNoLinkInfo: the format says the link info is ignored.
        KindCase{"LinkInfoToBeIgnored",
                 [] {
                     ShortcutFixture f = Plain("C:\\elsewhere\\th08.exe");
                     f.idList = false;
                     f.relativePath = "..\\th08.exe";
                     f.extraFlags = 0x100;
                     return f;
                 }(),
                 "C:\\games\\th08\\th08.exe", "", ""},
        KindCase{"IdListOnlyTarget",
                 [] {
                     ShortcutFixture f = Plain("C:\\games\\th08\\th08.exe");
                     f.linkInfo = false;
                     return f;
                 }(),
                 "C:\\games\\th08\\th08.exe", "", "", "C:\\games\\th08\\th08.exe"},
        KindCase{"NoTargetAtAll", {}, "", "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ShellLinkTest, ReadsEveryFieldOfTheStringData) {
    for (bool unicode : {true, false}) {
        SCOPED_TRACE(unicode ? "Unicode" : "ANSI");
        ShortcutFixture f = Plain("C:\\games\\th08\\th08.exe");
        f.unicodeStrings = unicode;
        f.name = "永夜抄";
        f.relativePath = ".\\th08.exe";
        f.workingDir = "C:\\games\\th08";
        f.arguments = "-w \"a b\"";
        f.iconLocation = "C:\\games\\th08\\th08.exe";
        f.environmentTarget = "%KEL_TEST_DIR%\\th08.exe";
        const auto link = Parse(f);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->name, f.name);
        EXPECT_EQ(link->relativePath, f.relativePath);
        EXPECT_EQ(link->workingDir, f.workingDir);
        EXPECT_EQ(link->arguments, f.arguments);
        EXPECT_EQ(link->iconLocation, f.iconLocation);
        EXPECT_EQ(link->linkInfoPath, f.target);
        EXPECT_EQ(link->environmentTarget, f.environmentTarget);
        EXPECT_TRUE(link->HoldsEnvironmentStrings());
        EXPECT_FALSE(link->idList.empty());
    }
}

// Wine's shortcut writer counts a field's terminating NUL: the field ends
// there, or a working folder would name no folder.
TEST(ShellLinkTest, AFieldCountedWithItsNulEndsThere) {
    for (bool unicode : {true, false}) {
        SCOPED_TRACE(unicode ? "Unicode" : "ANSI");
        ShortcutFixture f = Plain("C:\\games\\th08\\th08.exe");
        f.unicodeStrings = unicode;
        f.workingDir = std::string("C:\\games\\th08") + '\0';
        f.arguments = std::string("-w") + '\0';
        const auto link = Parse(f);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->workingDir, "C:\\games\\th08");
        EXPECT_EQ(link->arguments, "-w");
    }
}

// A file cut anywhere before its string data ends is no shortcut; one cut
// in its extra data still is, without the blocks it lost.
TEST(ShellLinkTest, CutFilesAreRefusedUpToTheirStringData) {
    ShortcutFixture f = Plain("C:\\games\\th08\\th08.exe");
    f.workingDir = "C:\\games\\th08";
    f.arguments = "-w";
    const std::string whole = ShortcutBytes(f);
    f.environmentTarget = "%KEL_TEST_DIR%\\th08.exe";
    f.hasExpString = false;
    const std::string withBlock = ShortcutBytes(f);
    const std::size_t stringsEnd = whole.size() - 4;  // before the terminal block
    for (std::size_t n = 0; n < withBlock.size(); ++n) {
        const auto link = ParseShellLink(withBlock.substr(0, n), WinDLL::Cp932ToUtf8);
        if (n < stringsEnd) {
            EXPECT_FALSE(link) << "cut at " << n;
        } else {
            ASSERT_TRUE(link) << "cut at " << n;
            EXPECT_EQ(link->arguments, "-w");
            EXPECT_EQ(link->environmentTarget.has_value(), n >= stringsEnd + 0x314)
                << "cut at " << n;
        }
    }
}

TEST(ShellLinkTest, OtherFilesAreNoShortcuts) {
    const std::string good = ShortcutBytes(Plain("C:\\games\\th08\\th08.exe"));
    std::string wrongClass = good;
    wrongClass[4] = '\x02';
    std::string wrongHeader = good;
    wrongHeader[0] = '\x4D';
    for (const std::string& bytes : {std::string("no shortcut"), std::string(), wrongClass,
                                     wrongHeader, std::string(0x4C, '\0')})
        EXPECT_FALSE(ParseShellLink(bytes, WinDLL::Cp932ToUtf8));
    // A link info or string whose size runs past the end.
    std::string longInfo = good;
    const std::size_t infoAt =
        0x4C + 2 +
        (static_cast<unsigned char>(good[0x4C]) | static_cast<unsigned char>(good[0x4D]) << 8);
    longInfo[infoAt + 3] = '\x7F';
    EXPECT_FALSE(ParseShellLink(longInfo, WinDLL::Cp932ToUtf8));
}

}  // namespace
