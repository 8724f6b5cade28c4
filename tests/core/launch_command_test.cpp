// What the launcher text starts: the program, its arguments and its working
// folder, for the names players type.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "LaunchCommand.h"
#include "WinDLL.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
const std::string kGame = "C:\\game";
const std::string kSep = "\\";
const std::string kAbsoluteLoader = "C:\\Program Files\\thcrap\\bin\\thcrap_loader.exe";
#else
const std::string kGame = "/game";
const std::string kSep = "/";
const std::string kAbsoluteLoader = "/opt/Program Files/thcrap/bin/thcrap_loader.exe";
#endif

// The files of the game folder and one outside it; nothing else exists.
std::string InGame(const std::string& relative) { return kGame + kSep + relative; }
const std::set<std::string> kFiles = {
    InGame("th08.exe"),          InGame("th08 (en).exe"),
    InGame("永夜抄 (英語).exe"), InGame("thcrap" + kSep + "bin" + kSep + "thcrap_loader.exe"),
    InGame("vpatch.exe"),        InGame("start game.bat"),
    InGame("th08 (en).lnk"),     kAbsoluteLoader,
};

bool InFixture(const fs::path& path) { return kFiles.count(WinDLL::PathUtf8(path)) > 0; }

struct CommandCase {
    const char* label;
    std::string text;
    bool found;
    std::string program;  // as a path string; empty for none
    std::string arguments;
    LauncherKind kind = LauncherKind::Program;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.label; }

class LauncherText : public ::testing::TestWithParam<CommandCase> {};

TEST_P(LauncherText, NamesItsProgramArgumentsAndFolder) {
    const CommandCase& c = GetParam();
    const LaunchCommand command = LaunchCommandOf(c.text, WinDLL::Utf8Path(kGame), InFixture);
    EXPECT_EQ(command.found, c.found);
    EXPECT_EQ(WinDLL::PathUtf8(command.program), c.program);
    EXPECT_EQ(command.arguments, c.arguments);
    EXPECT_EQ(WinDLL::PathUtf8(command.workingFolder), kGame);
    EXPECT_EQ(command.kind, c.kind);
}

const std::string kLoader = InGame("thcrap" + kSep + "bin" + kSep + "thcrap_loader.exe");

INSTANTIATE_TEST_SUITE_P(
    Texts, LauncherText,
    ::testing::Values(
        CommandCase{"BareName", "th08.exe", true, InGame("th08.exe"), ""},
        CommandCase{"BlanksAroundDropped", "  th08.exe\t ", true, InGame("th08.exe"), ""},
        CommandCase{"NameWithBlanksThatExists", "th08 (en).exe", true, InGame("th08 (en).exe"), ""},
        CommandCase{"JapaneseNameWithBlanks", "永夜抄 (英語).exe", true,
                    InGame("永夜抄 (英語).exe"), ""},
        CommandCase{"SubFolderName", "thcrap/bin/thcrap_loader.exe", true, kLoader, ""},
        CommandCase{"AbsolutePath", kAbsoluteLoader, true, kAbsoluteLoader, ""},
        CommandCase{"QuotedName", "\"th08 (en).exe\"", true, InGame("th08 (en).exe"), ""},
        CommandCase{"QuotedNameWithArguments", "\"th08 (en).exe\" -w  x", true,
                    InGame("th08 (en).exe"), "-w  x"},
        CommandCase{"QuotedAbsolutePathWithArguments", "\"" + kAbsoluteLoader + "\" \"en.js\" th08",
                    true, kAbsoluteLoader, "\"en.js\" th08"},
        CommandCase{"UnquotedPathWithBlanksAndArguments", kAbsoluteLoader + " \"en.js\" th08", true,
                    kAbsoluteLoader, "\"en.js\" th08"},
        CommandCase{"SubFolderLoaderWithArguments", "thcrap/bin/thcrap_loader.exe \"en.js\" th08",
                    true, kLoader, "\"en.js\" th08"},
        CommandCase{"NameWithArguments", "th08.exe -w", true, InGame("th08.exe"), "-w"},
        CommandCase{"NameWithoutExe", "th08", true, InGame("th08.exe"), ""},
        CommandCase{"NameWithBlanksWithoutExe", "th08 (en)", true, InGame("th08 (en).exe"), ""},
        CommandCase{"NameWithoutExeWithArguments", "vpatch -w", true, InGame("vpatch.exe"), "-w"},
        // As Windows reads an unquoted command line: the shortest name wins.
        CommandCase{"ShortestNameWinsUnquoted", "th08 (en).exe -w", true, InGame("th08.exe"),
                    "(en).exe -w"},
        CommandCase{"BatchFile", "start game.bat", true, InGame("start game.bat"), "",
                    LauncherKind::BatchFile},
        CommandCase{"BatchFileWithArguments", "\"start game.bat\" a \"b c\"", true,
                    InGame("start game.bat"), "a \"b c\"", LauncherKind::BatchFile},
        CommandCase{"Shortcut", "th08 (en).lnk", true, InGame("th08 (en).lnk"), "",
                    LauncherKind::Shortcut},
        CommandCase{"NamesNothing", "th09.exe", false, InGame("th09.exe"), ""},
        CommandCase{"NamesNothingWithArguments", "th09.exe -w", false, InGame("th09.exe"), "-w"},
        CommandCase{"QuotedNameNamingNothing", "\"th 09.exe\" -w", false, InGame("th 09.exe"),
                    "-w"},
        CommandCase{"FolderIsNoProgram", "thcrap", false, InGame("thcrap"), ""},
        CommandCase{"Empty", "", false, "", ""}, CommandCase{"OnlyBlanks", "  \t ", false, "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BatchFileArguments, QuoteTheFileAndTheWholeForTheInterpreter) {
    const fs::path file = WinDLL::Utf8Path(InGame("start game.bat"));
    EXPECT_EQ(BatchFileArguments(file, ""), "/d /s /c \"\"" + InGame("start game.bat") + "\"\"");
    EXPECT_EQ(BatchFileArguments(file, "a \"b c\""),
              "/d /s /c \"\"" + InGame("start game.bat") + "\" a \"b c\"\"");
}

TEST(DroppedLauncherText, IsRelativeInsideTheGameFolderAndFullOutside) {
    const fs::path game = WinDLL::Utf8Path(kGame);
    EXPECT_EQ(DroppedLauncherText(WinDLL::Utf8Path(InGame("th08 (en).lnk")), game),
              "th08 (en).lnk");
    EXPECT_EQ(DroppedLauncherText(WinDLL::Utf8Path(kLoader), game),
              "thcrap" + kSep + "bin" + kSep + "thcrap_loader.exe");
    EXPECT_EQ(DroppedLauncherText(WinDLL::Utf8Path(kAbsoluteLoader), game), kAbsoluteLoader);
    // A folder whose name only begins with the game folder's is outside it.
    EXPECT_EQ(DroppedLauncherText(WinDLL::Utf8Path(kGame + "2" + kSep + "th08.exe"), game),
              kGame + "2" + kSep + "th08.exe");
#ifdef _WIN32
    // Windows folds letter case, and the long form names the same folder.
    EXPECT_EQ(DroppedLauncherText(WinDLL::Utf8Path("c:\\GAME\\th08.exe"), game), "th08.exe");
    EXPECT_EQ(DroppedLauncherText(WinDLL::Utf8Path("C:\\game\\th08.exe"),
                                  WinDLL::Utf8Path("\\\\?\\C:\\game")),
              "th08.exe");
#endif
}

#ifndef _WIN32
struct SplitCase {
    const char* label;
    const char* text;
    std::vector<std::string> words;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.label; }

class NativeArguments : public ::testing::TestWithParam<SplitCase> {};

TEST_P(NativeArguments, SplitAtBlanksOutsideQuotes) {
    EXPECT_EQ(WinDLL::SplitArguments(GetParam().text), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NativeArguments,
    ::testing::Values(SplitCase{"None", "", {}}, SplitCase{"OnlyBlanks", " \t ", {}},
                      SplitCase{"Words", "-w  th08\tx", {"-w", "th08", "x"}},
                      SplitCase{"QuotedWithBlanks", "\"en.js\" \"a b\" c", {"en.js", "a b", "c"}},
                      SplitCase{"EmptyQuotes", "\"\" x", {"", "x"}},
                      SplitCase{"QuotesInsideAWord", "a\"b c\"d", {"ab cd"}}),
    [](const auto& info) { return std::string(info.param.label); });
#endif

}  // namespace
