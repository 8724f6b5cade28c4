// What the launcher text starts: the program, its arguments and its working
// folder, for the names players type.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "LaunchCommand.h"
#include "WinDLL.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// The set and the cases below build their expected paths from these strings, so they come first:
// objects at namespace scope in one file are constructed in the order they are written.
const std::string kGame = "C:\\game";
const std::string kSep = "\\";
// Lies outside kGame and has a blank in a folder name, so a command line that leaves it unquoted
// must be read past its first blank: "C:\\Program" names no entry of kFiles.
const std::string kAbsoluteLoader = "C:\\Program Files\\thcrap\\bin\\thcrap_loader.exe";
#else
const std::string kGame = "/game";
const std::string kSep = "/";
// Has the same shape as the Windows path, with a blank in a folder name, so the cases that use it
// can be shared. Cut at the first blank it would be "/opt/Program", which kFiles lacks.
const std::string kAbsoluteLoader = "/opt/Program Files/thcrap/bin/thcrap_loader.exe";
#endif

// The files of the game folder and one outside it; nothing else exists.
std::string InGame(const std::string& relative) { return kGame + kSep + relative; }
// Holds whole paths as UTF-8 strings. Adding a name here can change which file another case finds:
// "th08 (en)" exists both as .exe and as .lnk, and "th08.exe" is also what "th08 (en).exe -w" is
// cut down to.
const std::set<std::string> kFiles = {
    InGame("th08.exe"),
    InGame("th08 (en).exe"),
    InGame("永夜抄 (英語).exe"),
    InGame("thcrap" + kSep + "bin" + kSep + "thcrap_loader.exe"),
    InGame("vpatch.exe"),
    InGame("start game.bat"),
    InGame("th08 (en).lnk"),
    kAbsoluteLoader,
    // The names Explorer gives new shortcuts; it shows them without ".lnk".
    InGame("th08 - ショートカット.lnk"),
    InGame("th08.exe - ショートカット.lnk"),
};

// Stands in for the question whether a file exists. The match is on the whole string and on exact
// letter case, so the folder "thcrap" is not found although longer entries begin with it.
bool InFixture(const fs::path& path) { return kFiles.count(WinDLL::PathUtf8(path)) > 0; }

// One launcher text and what must come of it. When found is false the program is still checked: it
// is the path of the name that was looked for, and the arguments are still split off.
struct CommandCase {
    const char* label;
    std::string text;
    bool found;
    std::string program;  // as a path string; empty for none
    std::string arguments;
    // Cases that name neither a shortcut nor a batch file leave this out, those that find nothing
    // included, so Program is also the kind expected of a failed lookup.
    LauncherKind kind = LauncherKind::Program;
};

// GoogleTest finds this by the argument's type and prints the label in its messages, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.label; }

class LauncherText : public ::testing::TestWithParam<CommandCase> {};

TEST_P(LauncherText, NamesItsProgramArgumentsAndFolder) {
    const CommandCase& c = GetParam();
    // The lookup is passed in, so whether a name exists is answered from kFiles and not by what
    // the machine running the test has installed.
    const LaunchCommand command = LaunchCommandOf(c.text, WinDLL::Utf8Path(kGame), InFixture);
    EXPECT_EQ(command.found, c.found);
    EXPECT_EQ(WinDLL::PathUtf8(command.program), c.program);
    EXPECT_EQ(command.arguments, c.arguments);
    // Expected of every case, whatever the text: a program in a subfolder or outside the game
    // folder still gets the game folder to work in, and so does a text that names nothing.
    EXPECT_EQ(WinDLL::PathUtf8(command.workingFolder), kGame);
    EXPECT_EQ(command.kind, c.kind);
}

const std::string kLoader = InGame("thcrap" + kSep + "bin" + kSep + "thcrap_loader.exe");

// The cases fix the order of the search. The whole text is tried as a name before it is cut: "th08
// (en).exe" finds that file, not th08.exe. A shortcut comes before a program of the same name.
// Only then do blanks divide: "th08 (en).exe -w" is no file, its first piece "th08" is found as
// th08.exe, and "(en).exe -w" is left as arguments. The blanks inside arguments stay as typed.
// Each label becomes part of a test name, so it must be unique and made of ASCII letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, LauncherText,
    ::testing::Values(
        CommandCase{.label = "BareName",
                    .text = "th08.exe",
                    .found = true,
                    .program = InGame("th08.exe"),
                    .arguments = ""},
        CommandCase{.label = "BlanksAroundDropped",
                    .text = "  th08.exe\t ",
                    .found = true,
                    .program = InGame("th08.exe"),
                    .arguments = ""},
        CommandCase{.label = "NameWithBlanksThatExists",
                    .text = "th08 (en).exe",
                    .found = true,
                    .program = InGame("th08 (en).exe"),
                    .arguments = ""},
        CommandCase{.label = "JapaneseNameWithBlanks",
                    .text = "永夜抄 (英語).exe",
                    .found = true,
                    .program = InGame("永夜抄 (英語).exe"),
                    .arguments = ""},
        CommandCase{.label = "SubFolderName",
                    .text = "thcrap/bin/thcrap_loader.exe",
                    .found = true,
                    .program = kLoader,
                    .arguments = ""},
        CommandCase{.label = "AbsolutePath",
                    .text = kAbsoluteLoader,
                    .found = true,
                    .program = kAbsoluteLoader,
                    .arguments = ""},
        CommandCase{.label = "QuotedName",
                    .text = "\"th08 (en).exe\"",
                    .found = true,
                    .program = InGame("th08 (en).exe"),
                    .arguments = ""},
        CommandCase{.label = "QuotedNameWithArguments",
                    .text = "\"th08 (en).exe\" -w  x",
                    .found = true,
                    .program = InGame("th08 (en).exe"),
                    .arguments = "-w  x"},
        CommandCase{.label = "QuotedAbsolutePathWithArguments",
                    .text = "\"" + kAbsoluteLoader + "\" \"en.js\" th08",
                    .found = true,
                    .program = kAbsoluteLoader,
                    .arguments = "\"en.js\" th08"},
        CommandCase{.label = "UnquotedPathWithBlanksAndArguments",
                    .text = kAbsoluteLoader + " \"en.js\" th08",
                    .found = true,
                    .program = kAbsoluteLoader,
                    .arguments = "\"en.js\" th08"},
        CommandCase{.label = "SubFolderLoaderWithArguments",
                    .text = "thcrap/bin/thcrap_loader.exe \"en.js\" th08",
                    .found = true,
                    .program = kLoader,
                    .arguments = "\"en.js\" th08"},
        CommandCase{.label = "NameWithArguments",
                    .text = "th08.exe -w",
                    .found = true,
                    .program = InGame("th08.exe"),
                    .arguments = "-w"},
        CommandCase{.label = "NameWithoutExe",
                    .text = "th08",
                    .found = true,
                    .program = InGame("th08.exe"),
                    .arguments = ""},
        CommandCase{.label = "NameWithBlanksWithoutExe",
                    .text = "永夜抄 (英語)",
                    .found = true,
                    .program = InGame("永夜抄 (英語).exe"),
                    .arguments = ""},
        // Typed as Explorer shows a shortcut: not th08.exe with arguments.
        CommandCase{.label = "ShortcutWithoutLnkBeforeProgramOfThatName",
                    .text = "th08 (en)",
                    .found = true,
                    .program = InGame("th08 (en).lnk"),
                    .arguments = "",
                    .kind = LauncherKind::Shortcut},
        CommandCase{.label = "NewShortcutsNameWithoutLnk",
                    .text = "th08 - ショートカット",
                    .found = true,
                    .program = InGame("th08 - ショートカット.lnk"),
                    .arguments = "",
                    .kind = LauncherKind::Shortcut},
        CommandCase{.label = "NewShortcutToAnExeWithoutLnk",
                    .text = "th08.exe - ショートカット",
                    .found = true,
                    .program = InGame("th08.exe - ショートカット.lnk"),
                    .arguments = "",
                    .kind = LauncherKind::Shortcut},
        CommandCase{.label = "QuotedShortcutWithoutLnk",
                    .text = "\"th08 - ショートカット\"",
                    .found = true,
                    .program = InGame("th08 - ショートカット.lnk"),
                    .arguments = "",
                    .kind = LauncherKind::Shortcut},
        CommandCase{.label = "NameWithoutExeWithArguments",
                    .text = "vpatch -w",
                    .found = true,
                    .program = InGame("vpatch.exe"),
                    .arguments = "-w"},
        // As Windows reads an unquoted command line: the shortest name wins.
        CommandCase{.label = "ShortestNameWinsUnquoted",
                    .text = "th08 (en).exe -w",
                    .found = true,
                    .program = InGame("th08.exe"),
                    .arguments = "(en).exe -w"},
        CommandCase{.label = "BatchFile",
                    .text = "start game.bat",
                    .found = true,
                    .program = InGame("start game.bat"),
                    .arguments = "",
                    .kind = LauncherKind::BatchFile},
        CommandCase{.label = "BatchFileWithArguments",
                    .text = "\"start game.bat\" a \"b c\"",
                    .found = true,
                    .program = InGame("start game.bat"),
                    .arguments = "a \"b c\"",
                    .kind = LauncherKind::BatchFile},
        CommandCase{.label = "Shortcut",
                    .text = "th08 (en).lnk",
                    .found = true,
                    .program = InGame("th08 (en).lnk"),
                    .arguments = "",
                    .kind = LauncherKind::Shortcut},
        CommandCase{.label = "NamesNothing",
                    .text = "th09.exe",
                    .found = false,
                    .program = InGame("th09.exe"),
                    .arguments = ""},
        CommandCase{.label = "NamesNothingWithArguments",
                    .text = "th09.exe -w",
                    .found = false,
                    .program = InGame("th09.exe"),
                    .arguments = "-w"},
        CommandCase{.label = "QuotedNameNamingNothing",
                    .text = "\"th 09.exe\" -w",
                    .found = false,
                    .program = InGame("th 09.exe"),
                    .arguments = "-w"},
        CommandCase{.label = "FolderIsNoProgram",
                    .text = "thcrap",
                    .found = false,
                    .program = InGame("thcrap"),
                    .arguments = ""},
        // Windows would drop the period and start th08.exe; kel names the file exactly.
        CommandCase{.label = "TrailingPeriodNamesNothing",
                    .text = "th08.exe.",
                    .found = false,
#ifdef _WIN32
                    // Joined exactly, so that the period stays.
                    .program = "\\\\?\\" + InGame("th08.exe."),
#else
                    .program = InGame("th08.exe."),
#endif
                    .arguments = ""},
#ifdef _WIN32
        CommandCase{.label = "LongForm",
                    .text = "\\\\?\\" + InGame("th08.exe"),
                    .found = true,
                    .program = InGame("th08.exe"),
                    .arguments = ""},
#endif
        CommandCase{.label = "Empty", .text = "", .found = false, .program = "", .arguments = ""},
        CommandCase{.label = "OnlyBlanks",
                    .text = "  \t ",
                    .found = false,
                    .program = "",
                    .arguments = ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BatchFileArguments, QuoteTheFileAndTheWholeForTheInterpreter) {
    const fs::path file = WinDLL::Utf8Path(InGame("start game.bat"));
    // With "/s" the interpreter drops the first and the last quote of what follows "/c" and keeps
    // the rest, so the inner pair still holds the blank in "start game.bat" together. Without
    // arguments no blank follows the file's closing quote.
    EXPECT_EQ(BatchFileArguments(file, ""), "/d /s /c \"\"" + InGame("start game.bat") + "\"\"");
    // Once the outer pair is gone, the file in its own quotes, one blank and a \"b c\" remain.
    // Without the outer pair, "/s" would take the file's opening quote and the last quote of "b
    // c".
    EXPECT_EQ(BatchFileArguments(file, "a \"b c\""),
              "/d /s /c \"\"" + InGame("start game.bat") + "\" a \"b c\"\"");
}

// The command interpreter expands "%NAME%" in its command line: a batch
// file whose path holds "%" is named from its own folder.
TEST(BatchFileStart, NamesABatchFileByAPathTheInterpreterDoesNotExpand) {
    struct Case {
        std::string file, folder;  // the batch file, the working folder it was to have
        // Both are set or both are empty; empty means that the file cannot be started at all.
        std::optional<std::string> name, runsIn;
    };
    // "%OS%" is a pair the interpreter would replace by a variable's value, and the "%" at the end
    // stands alone; both are in the folder's name and not in the file's.
    const std::string percent = kGame + kSep + "Touhou %OS% 100%";
    // A path without "%" is passed on in full with the folder asked for. With "%" in the folder,
    // the file becomes "." and its name, which holds only if it runs in its own folder, so kGame
    // gives way to that folder in the third case. "100%.bat" has the sign in its own name, which
    // no change of folder removes, so there is no start.
    const Case cases[] = {
        {InGame("start game.bat"), kGame, InGame("start game.bat"), kGame},
        {percent + kSep + "start.bat", percent, "." + kSep + "start.bat", percent},
        // Run from its own folder, as a double click runs it.
        {percent + kSep + "start.bat", kGame, "." + kSep + "start.bat", percent},
        {InGame("100%.bat"), kGame, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " in " + c.folder);
        const auto start = BatchFileStart(WinDLL::Utf8Path(c.file), WinDLL::Utf8Path(c.folder));
        // An assertion that ends the test, because the lines below read both optionals and must
        // not do so when only one of them has a value.
        ASSERT_EQ(start.has_value(), c.name.has_value());
        if (!start) continue;
        EXPECT_EQ(WinDLL::PathUtf8(start->name), *c.name);
        EXPECT_EQ(WinDLL::PathUtf8(start->workingFolder), *c.runsIn);
    }
}

// Under a Wine without its 32-bit part a 32-bit game ends at once: the PE
// header's machine tells it.
TEST(IsProgramFor32BitBytes, ReadsTheMachineOfThePeHeader) {
    // Builds the smallest file that can be judged: zeros up to peAt, then the four bytes of the
    // signature and two of the machine, hence peAt + 6. The default 0x40 puts the header right
    // behind the 64 bytes of the DOS header.
    auto program = [](unsigned machine, std::size_t peAt = 0x40) {
        std::string bytes(peAt + 6, '\0');
        bytes[0] = 'M', bytes[1] = 'Z';
        // The header's offset is stored at 0x3C with the low byte first: 0x100 becomes 00 01. Only
        // two of its four bytes are written, the others stay zero, so peAt must be below 0x10000.
        bytes[0x3C] = static_cast<char>(peAt & 0xFF), bytes[0x3D] = static_cast<char>(peAt >> 8);
        // The length is given because the signature ends in two zero bytes, which a string made
        // from the bare literal would lose.
        bytes.replace(peAt, 4, std::string("PE\0\0", 4));
        bytes[peAt + 4] = static_cast<char>(machine & 0xFF);
        bytes[peAt + 5] = static_cast<char>(machine >> 8);
        return bytes;
    };
    EXPECT_TRUE(IsProgramFor32BitBytes(program(0x14C)));
    // The header moved to 0x100 shows that its place is read from 0x3C and not taken to be 0x40.
    EXPECT_TRUE(IsProgramFor32BitBytes(program(0x14C, 0x100)));
    EXPECT_FALSE(IsProgramFor32BitBytes(program(0x8664)));  // x64
    EXPECT_FALSE(IsProgramFor32BitBytes(program(0xAA64)));  // ARM64
    std::string noPe = program(0x14C);
    // Spoils the first byte of the signature and leaves the machine at 0x14C, so a machine number
    // alone is not enough.
    noPe[0x40] = 'N';
    EXPECT_FALSE(IsProgramFor32BitBytes(noPe));
    // The whole is 0x46 bytes long; at 0x45 the signature and the low byte 0x4C are there and only
    // the machine's high byte is missing.
    EXPECT_FALSE(IsProgramFor32BitBytes(program(0x14C).substr(0, 0x45)));  // cut short
    std::string far = program(0x14C);
    // Changes the high byte of the offset, which turns 0x40 into 0x7F40, far past the 0x46 bytes
    // there are. The answer must be false without a read out there.
    far[0x3D] = 0x7F;  // the header lies beyond the bytes read
    EXPECT_FALSE(IsProgramFor32BitBytes(far));
    EXPECT_FALSE(IsProgramFor32BitBytes("#!/bin/sh\n"));
}

// Under Wine anything that is no Windows program would start as a program
// of the host; only "MZ" is one.
TEST(ProgramFileKindOf, TellsWindowsProgramsFromHostProgramsAndTheRest) {
    struct Case {
        std::string_view bytes;
        ProgramFileKind kind;
    };
    // The "ELF" literals are split after the escape, since "E" is a hexadecimal digit and would be
    // taken into "\x7f". A mark must be complete and in its exact letters: "M", three bytes of the
    // ELF mark and "mz" all count as Other, as does an empty file.
    const Case cases[] = {
        {"MZ\x90\0", ProgramFileKind::Windows},
        {"\x7f"
         "ELF",
         ProgramFileKind::Host},
        {"#!/b", ProgramFileKind::Host},
        {"\x7f"
         "EL",
         ProgramFileKind::Other},
        {"M", ProgramFileKind::Other},
        {"", ProgramFileKind::Other},
        {"@ech", ProgramFileKind::Other},
        {"mz\x90\0", ProgramFileKind::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramFileKindOf(c.bytes), c.kind)
            << testing::PrintToString(std::string(c.bytes));
}

TEST(DroppedLauncherText, IsRelativeInsideTheGameFolderAndFullOutside) {
    const fs::path game = WinDLL::Utf8Path(kGame);
    // The text comes back without quotes even when the name has blanks. That can be read again,
    // since LaunchCommandOf tries the whole text as a name first.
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
// A text and the words it is split into; an empty list means no words, which differs from a list
// with one empty word.
struct SplitCase {
    const char* label;
    const char* text;
    std::vector<std::string> words;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.label; }

// A suite of its own, because its parameter type is not that of LauncherText. It exists only where
// the host is not Windows, as do its cases.
class NativeArguments : public ::testing::TestWithParam<SplitCase> {};

TEST_P(NativeArguments, SplitAtBlanksOutsideQuotes) {
    EXPECT_EQ(WinDLL::SplitArguments(GetParam().text), GetParam().words);
}

// Quotes group and are dropped, they do not end a word: a\"b c\"d gives the single word "ab cd". A
// pair with nothing in it still makes a word, so \"\" x gives two, the first empty, while a run of
// blanks makes none.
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
