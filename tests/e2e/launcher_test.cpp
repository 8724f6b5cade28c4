// The launcher text as players fill it in: a shortcut to a patch loader, an
// absolute path, a command line with arguments, a batch file, loaders that
// start the game in the ways loaders do; and a start that fails, which kel
// tells and ends non-zero for, leaving the set and the replay folder as they
// were (under Wine also a program of the host, which kel.exe cannot wait
// for).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "OwnFiles.h"
#include "Texts.h"
#include "WinDLL.h"
#include "child_process.h"
#include "game_folder.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
// needs the types of windows.h above
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::FileMap;
using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

namespace {

// A kel still running after this leaves the exit code empty, which equals neither 0 nor 1, so the
// test fails instead of hanging.
constexpr auto kKelTimeout = 60s;

// Both ＠A and the replay folder start with these files. The failing starts must leave exactly this
// in both, and a good start adds one replay to it.
const FileMap kSetA = {{"th08_01.rpy", "T8RP ＠A one"}, {"th08_02.rpy", "T8RP ＠A two"}};

// What the game does in every case: it tells its arguments and folder, takes
// its time (a kel that did not wait would switch out meanwhile), and saves.
const char kGameScript[] =
    "args game-args.txt\ncwd game-cwd.txt\nsleep 500\nlist seen.txt\nsave th08_03.rpy new\n";

#ifdef _WIN32
// A shortcut at `link`, as the shell makes one: `target` with `arguments`,
// started in `workingFolder`; or, without a target, one to "This PC".
bool MakeShortcut(const fs::path& link, const fs::path& target, const std::wstring& arguments,
                  const fs::path& workingFolder) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool saved = false;
    IShellLinkW* shell = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&shell)))) {
        bool set = true;
        if (target.empty()) {
            PIDLIST_ABSOLUTE computer = nullptr;
            set = SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer)) &&
                  SUCCEEDED(shell->SetIDList(computer));
            CoTaskMemFree(computer);
        } else {
            set = SUCCEEDED(shell->SetPath(target.c_str())) &&
                  SUCCEEDED(shell->SetArguments(arguments.c_str())) &&
                  SUCCEEDED(shell->SetWorkingDirectory(workingFolder.c_str()));
        }
        IPersistFile* file = nullptr;
        if (set &&
            SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            saved = SUCCEEDED(file->Save(link.c_str(), TRUE));
            file->Release();
        }
        shell->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return saved;
}

// Gives a file of the host the permission to run, as a player's chmod +x.
bool MakeExecutableOnHost(const fs::path& file) {
    const auto unix = testsupport::UnixPath(file);
    const fs::path done = file.parent_path().parent_path() / "chmod.done";
    return unix && testsupport::RunOnHost({"/bin/sh", "-c", "chmod +x \"$0\" && : > \"$1\"", *unix,
                                           *testsupport::UnixPath(done)},
                                          [&] { return fs::exists(done); });
}
#endif

// The stand-in game at `exe` following `script`, outside any fixture.
void InstallStandin(const fs::path& exe, const std::string& script) {
    fs::create_directories(WinDLL::LongPath(exe.parent_path()));
    fs::copy_file(STANDIN_EXE, WinDLL::LongPath(exe), fs::copy_options::overwrite_existing);
    fs::path scriptFile = exe;
    scriptFile.replace_extension(".script");
    WriteFile(WinDLL::LongPath(scriptFile), script);
}

#ifdef _WIN32
// The smallest 32-bit x86 program: headers and one section that returns 0.
std::string Minimal32BitProgram() {
    std::string bytes(0x400, '\0');
    auto put16 = [&](std::size_t at, unsigned v) {
        bytes[at] = static_cast<char>(v & 0xFF);
        bytes[at + 1] = static_cast<char>(v >> 8 & 0xFF);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    bytes[0] = 'M', bytes[1] = 'Z';
    put32(0x3C, 0x40);
    bytes.replace(0x40, 4, std::string("PE\0\0", 4));
    const std::size_t coff = 0x44, opt = coff + 20;
    put16(coff, 0x14C);                                  // i386
    put16(coff + 2, 1);                                  // one section
    put16(coff + 16, 0xE0);                              // the optional header's size
    put16(coff + 18, 0x0102);                            // an executable for a 32-bit machine
    put16(opt, 0x10B);                                   // PE32
    put32(opt + 4, 0x200);                               // size of code
    put32(opt + 16, 0x1000);                             // entry point
    put32(opt + 20, 0x1000);                             // base of code
    put32(opt + 28, 0x400000);                           // image base
    put32(opt + 32, 0x1000);                             // section alignment
    put32(opt + 36, 0x200);                              // file alignment
    put16(opt + 40, 4);                                  // system version 4.0
    put16(opt + 48, 4);                                  // subsystem version 4.0
    put32(opt + 56, 0x2000);                             // size of the image
    put32(opt + 60, 0x200);                              // size of the headers
    put16(opt + 68, 2);                                  // a window program
    put32(opt + 72, 0x100000), put32(opt + 76, 0x1000);  // stack
    put32(opt + 80, 0x100000), put32(opt + 84, 0x1000);  // heap
    put32(opt + 92, 16);                                 // data directories
    const std::size_t section = opt + 0xE0;
    bytes.replace(section, 5, ".text");
    put32(section + 8, 0x1000);               // its size in memory
    put32(section + 12, 0x1000);              // its address
    put32(section + 16, 0x200);               // its size in the file
    put32(section + 20, 0x200);               // where in the file
    put32(section + 36, 0x60000020);          // code, run and read
    bytes.replace(0x200, 3, "\x33\xC0\xC3");  // xor eax, eax; ret
    return bytes;
}

// Whether this Wine has its 32-bit part: its 32-bit system DLLs.
bool WineRuns32BitPrograms() {
    wchar_t folder[MAX_PATH] = {};
    const UINT n = GetSystemWow64DirectoryW(folder, MAX_PATH);
    return n == 0 || fs::exists(fs::path(std::wstring(folder, n)) / "kernel32.dll");
}
#endif

// Owns the game folder of one test and runs kel on the set ＠A. The constructor and Install are
// public because the prepare functions in the case table are plain lambdas that get the fixture as
// an argument and are not members of it.
class LauncherTest : public ::testing::Test {
public:
    LauncherTest() {
        // The replay folder as the last launch of ＠A left it.
        testsupport::PutSwitchedIn(game_ / U8("＠A"), game_ / "replay", kSetA);
    }

    // The stand-in game at `relative` (below the test's folder), following
    // `script`, whose paths are relative to the program's own folder.
    fs::path Install(const std::string& relative, const std::string& script) {
        // The path starts one level above the game folder: "game/th08.exe" lands inside it, while
        // "patch folder/vpatch.exe" lands beside it.
        const fs::path exe = folder_.Outside() / U8(relative);
        folder_.InstallGame(STANDIN_EXE, exe, script);
        return exe;
    }

protected:
    // ASSERT_TRUE needs a void function and leaves only this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    void WriteLauncher(const std::string& text) {
        ASSERT_TRUE(folder_.WriteSettings("kt", text, 0)) << text;
    }

    struct Run {
        // Empty when kel did not start or did not end in time.
        std::optional<int> exitCode;
        std::vector<std::string> messages;  // Windows: the boxes, answered with OK
        std::string output;                 // POSIX: what it wrote
    };
    // Starts kel with ＠A, waits for it to end and then collects what it told. Since it returns a
    // value it cannot use ASSERT macros; a failed start is recorded with ADD_FAILURE and gives an
    // empty Run. The inner block makes sure the process object is gone before the output file is
    // read.
    Run RunKel() {
        const fs::path output = folder_.Outside() / "output.txt";
        Run run;
        {
            testsupport::ChildProcess kel(kel_, "＠A", output);
            if (!kel.started()) {
                ADD_FAILURE() << "kel did not start";
                return run;
            }
            run.exitCode = kel.Wait(kKelTimeout);
            run.messages = kel.MessageTexts();
        }
        run.output = ReadFile(output);
        return run;
    }

    // True when `file` (in the game folder) names the folder `folder`.
    bool NamesFolder(const std::string& file, const fs::path& folder) const {
        std::error_code ec;
        const std::string text = ReadFile(game_ / file);
        // Compares the folders themselves and not their spelling, so another form of the same path
        // still matches. With ec, a path that does not exist gives false instead of an exception.
        return !text.empty() && fs::equivalent(WinDLL::Utf8Path(text), folder, ec);
    }

    // Must stay before the two references, which are bound to parts of it in declaration order.
    testsupport::GameFolder folder_{KEL_EXE};
    const fs::path& game_ = folder_.Path();
    const fs::path& kel_ = folder_.Kel();
};

// One way to write the launcher text. The prepare function adds its loader, shortcut or batch file
// to a folder that already holds th08.exe, and returns the text to put into the settings.
struct StartCase {
    const char* label;
    // Puts the game and whatever starts it in place; the launcher text.
    std::function<std::string(LauncherTest&, const fs::path& top)> prepare;
    // One argument per line shows how the text was split: "-w\na b\n" means two arguments, the
    // second with its blank kept and its quotes removed.
    const char* gameArgs;  // what the game was given, a line each
    bool windowsOnly = false;
};

// GoogleTest finds this by its name and prints the label for a failing case instead of the raw
// bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.label; }

class GameStarts : public LauncherTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(GameStarts, KelWaitsForTheGameAndItsReplayReachesTheSet) {
    const StartCase& c = GetParam();
#ifndef _WIN32
    if (c.windowsOnly) GTEST_SKIP() << "Windows starts these; the native build does not";
#endif
    Install("game/th08.exe", kGameScript);
    std::string text = c.prepare(*this, folder_.Outside());
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(WriteLauncher(text));

    const Run run = RunKel();

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.messages, std::vector<std::string>{});
    EXPECT_EQ(ReadFile(game_ / "seen.txt"), "th08_01.rpy\nth08_02.rpy\n");
    EXPECT_EQ(ReadFile(game_ / "game-args.txt"), c.gameArgs);
    EXPECT_TRUE(NamesFolder("game-cwd.txt", game_)) << ReadFile(game_ / "game-cwd.txt");
    FileMap after = kSetA;
    after["th08_03.rpy"] = "new";
    EXPECT_EQ(testsupport::FileContents(game_ / U8("＠A")), after);
    // Nothing of kel's own stays: no lock file, no keeper of the lock.
    EXPECT_FALSE(fs::exists(game_ / ".kel-lock"));
    EXPECT_FALSE(testsupport::ProgramRuns(kel_));
    if (HasFailure()) std::this_thread::sleep_for(1s);  // a game kel did not wait for
}

// A loader that starts the game the way patch loaders do, and ends at once.
// It tells its arguments and its folder in the game folder.
constexpr char kLoaderScript[] =
    "args ../../loader-args.txt\ncwd ../../loader-cwd.txt\nlaunch ../../th08.exe\n";

INSTANTIATE_TEST_SUITE_P(
    Texts, GameStarts,
    ::testing::Values(
        StartCase{"ShortcutToALoaderWithArgumentsAndItsOwnFolder",
                  [](LauncherTest& t, const fs::path& top) -> std::string {
#ifdef _WIN32
                      const fs::path loader =
                          t.Install("game/patcher/bin/loader.exe", kLoaderScript);
                      EXPECT_TRUE(MakeShortcut(top / "game" / U8("th08 (en).lnk"), loader,
                                               L"\"en.js\" th08", top / "game" / "patcher"));
                      // The loader ran with the shortcut's arguments in the
                      // shortcut's folder: checked after the launch.
                      return "th08 (en).lnk";
#else
                      (void)t;
                      (void)top;
                      return {};
#endif
                  },
                  "", true},
        StartCase{"AbsolutePathWithBlanksOutsideTheGameFolder",
                  [](LauncherTest& t, const fs::path&) {
                      const fs::path loader =
                          t.Install("patch folder/vpatch.exe",
                                    "cwd ../game/loader-cwd.txt\nlaunch ../game/th08.exe\n");
                      return WinDLL::PathUtf8(loader);
                  },
                  ""},
        StartCase{"LoaderCommandLineWithQuotedArguments",
                  [](LauncherTest& t, const fs::path&) {
                      t.Install("game/patcher/bin/loader.exe", kLoaderScript);
                      return std::string("patcher/bin/loader.exe \"en.js\" th08");
                  },
                  ""},
        StartCase{"QuotedNameWithBlanksAndArguments",
                  [](LauncherTest& t, const fs::path&) {
                      t.Install("game/th08 (en).exe", kGameScript);
                      return std::string("\"th08 (en).exe\" -w \"a b\"");
                  },
                  "-w\na b\n"},
        StartCase{"NameWithoutExe",
                  [](LauncherTest&, const fs::path&) { return std::string("th08"); }, ""},
        StartCase{"BatchFileWithArguments",
                  [](LauncherTest&, const fs::path& top) {
                      WriteFile(top / "game" / "start game.bat", "@th08.exe %*\r\n");
                      return std::string("\"start game.bat\" one \"two three\"");
                  },
                  "one\ntwo three\n", true},
        // "start" hands the game to a program of its own and ends.
        StartCase{"BatchFileThatStartsTheGame",
                  [](LauncherTest&, const fs::path& top) {
                      WriteFile(top / "game" / "play.bat", "@start th08.exe\r\n");
                      return std::string("play.bat");
                  },
                  "", true},
        StartCase{"CommandInterpreterStartsTheGame",
                  [](LauncherTest&, const fs::path&) {
                      return std::string(
                          "C:\\windows\\system32\\cmd.exe /c start "
                          "th08.exe");
                  },
                  "", true},
        // Typed as Explorer shows the shortcut, which hides ".lnk":
        // not th08.exe with the argument "(en)".
        StartCase{"ShortcutTypedWithoutLnk",
                  [](LauncherTest& t, const fs::path& top) -> std::string {
#ifdef _WIN32
                      const fs::path loader =
                          t.Install("game/patcher/bin/loader.exe", kLoaderScript);
                      EXPECT_TRUE(MakeShortcut(top / "game" / U8("th08 (en).lnk"), loader,
                                               L"\"en.js\" th08", top / "game" / "patcher"));
                      return "th08 (en)";
#else
                      (void)t;
                      (void)top;
                      return {};
#endif
                  },
                  "", true},
        StartCase{"NewShortcutsNameWithoutLnk",
                  [](LauncherTest&, const fs::path& top) -> std::string {
#ifdef _WIN32
                      const fs::path game = top / "game";
                      EXPECT_TRUE(MakeShortcut(game / U8("th08 - ショートカット.lnk"),
                                               game / "th08.exe", L"-w", game));
                      return "th08 - ショートカット";
#else
                      (void)top;
                      return {};
#endif
                  },
                  "-w\n", true},
        StartCase{"LongFormPath",
                  [](LauncherTest&, const fs::path& top) {
                      return "\\\\?\\" + WinDLL::PathUtf8(top / "game" / "th08.exe");
                  },
                  "", true},
        // The job refuses a start outside it; the loader then
        // starts the game as any other.
        StartCase{"LoaderThatAsksToStartTheGameOutsideTheJob",
                  [](LauncherTest& t, const fs::path&) {
                      t.Install("game/loader.exe", "breakaway th08.exe\n");
                      return std::string("loader.exe");
                  },
                  ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(LauncherTest, ALoaderGetsItsArgumentsAndTheGameFolderOrItsShortcutsFolder) {
    // What the table's loaders told, each checked on its own.
    Install("game/th08.exe", kGameScript);
    Install("game/patcher/bin/loader.exe", kLoaderScript);
    struct Case {
        const char* text;
        fs::path folder;
    };
    std::vector<Case> cases = {{"patcher/bin/loader.exe \"en.js\" th08", game_}};
#ifdef _WIN32
    ASSERT_TRUE(MakeShortcut(game_ / U8("th08 (en).lnk"), game_ / "patcher/bin/loader.exe",
                             L"\"en.js\" th08", game_ / "patcher"));
    cases.push_back({"th08 (en).lnk", game_ / "patcher"});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        fs::remove(game_ / "loader-args.txt");
        ASSERT_NO_FATAL_FAILURE(WriteLauncher(c.text));
        EXPECT_EQ(RunKel().exitCode, 0);
        EXPECT_EQ(ReadFile(game_ / "loader-args.txt"), "en.js\nth08\n");
        EXPECT_TRUE(NamesFolder("loader-cwd.txt", c.folder)) << ReadFile(game_ / "loader-cwd.txt");
    }
}

#ifdef _WIN32
// The command interpreter expands "%OS%" in the path of a batch file: it would
// run the one of the sibling folder that the expanded name gives, or none.
TEST(BatchFileInAFolderWhoseNameHoldsPercent, RunsItselfAndNotTheExpandedNamesFile) {
    testsupport::TempDir temp;
    testsupport::GameFolder folder(KEL_EXE, {}, temp.path() / "Touhou %OS% 100%");
    const fs::path& game = folder.Path();
    testsupport::PutSwitchedIn(game / U8("＠A"), game / "replay", kSetA);
    folder.InstallGame(STANDIN_EXE, game / "th08.exe", kGameScript);
    WriteFile(game / "start.bat", "@th08.exe %*\r\n");
    const fs::path sibling = temp.path() / "Touhou Windows_NT 100%";
    fs::create_directories(sibling);
    WriteFile(sibling / "start.bat", "@echo wrong> wrong.txt\r\n");
    ASSERT_TRUE(folder.WriteSettings("kt", "start.bat one", 0));

    std::optional<int> exitCode;
    std::vector<std::string> messages;
    {
        testsupport::ChildProcess kel(folder.Kel(), "＠A", temp.path() / "output.txt");
        ASSERT_TRUE(kel.started());
        exitCode = kel.Wait(kKelTimeout);
        messages = kel.MessageTexts();
    }

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(messages, std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(game / "wrong.txt")) << "the sibling's batch file ran";
    EXPECT_EQ(ReadFile(game / "game-args.txt"), "one\n");
    FileMap after = kSetA;
    after["th08_03.rpy"] = "new";
    EXPECT_EQ(testsupport::FileContents(game / U8("＠A")), after);
}
#endif

// ---- Starts that fail ----

struct FailCase {
    const char* label;
    std::function<void(const fs::path& game)> prepare;
    const char* text;  // the launcher text
    MessageId said;    // Windows: the box, in Japanese; POSIX: what kel writes, in the locale's
                       // language
    bool windowsOnly = false;
    bool wineOnly = false;          // a program of Wine's host
    bool wineWithout32Bit = false;  // only under a Wine that cannot run 32-bit programs
    // A launcher text that holds the game folder's path, for `text`'s place;
    // the message's "%1" is filled with it.
    std::function<std::string(const fs::path& game)> textIn = {};
    // The message's values after the launcher text (%2, %3).
    std::function<std::vector<std::string>(const fs::path& game)> valuesIn = {};
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.label; }

class FailedStarts : public LauncherTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FailedStarts, AreToldEndNonZeroAndLeaveTheSetAndReplayFolder) {
    const FailCase& c = GetParam();
#ifndef _WIN32
    if (c.windowsOnly || c.wineOnly) GTEST_SKIP() << "only Windows reads shortcuts";
#else
    if (c.wineOnly && !testsupport::UnderWine()) GTEST_SKIP() << "no host programs here";
    if (c.wineWithout32Bit && (!testsupport::UnderWine() || WineRuns32BitPrograms()))
        GTEST_SKIP() << "this system runs 32-bit programs";
#endif
    Install("game/th08.exe", kGameScript);
    if (c.prepare) c.prepare(game_);
    if (HasFatalFailure()) return;
    const std::string text = c.textIn ? c.textIn(game_) : c.text;
    ASSERT_NO_FATAL_FAILURE(WriteLauncher(text));
    std::vector<std::string> values = {text};
    if (c.valuesIn)
        for (auto& value : c.valuesIn(game_)) values.push_back(value);

    const Run run = RunKel();

    EXPECT_EQ(run.exitCode, 1);
#ifdef _WIN32
    EXPECT_EQ(run.messages,
              std::vector<std::string>{MessageText(c.said, values, Language::Japanese)});
#else
    EXPECT_NE(run.output.find(MessageText(c.said, values, ProgramLanguage())), std::string::npos)
        << run.output;
#endif
    // A host program kel.exe did start would have done so by now.
    if (c.wineOnly) std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(fs::exists(game_ / "seen.txt")) << "a game ran";
    EXPECT_EQ(testsupport::FileContents(game_ / U8("＠A")), kSetA);
    FileMap replay = testsupport::FileContents(game_ / "replay");
    EXPECT_EQ(replay, kSetA);
    for (const auto& e : fs::directory_iterator(game_))
        EXPECT_FALSE(WinDLL::PathUtf8(e.path().filename()).starts_with(kRescueSetPrefix))
            << "a rescue set was made";
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FailedStarts,
    ::testing::Values(
        FailCase{.label = "NamesNothing",
                 .prepare = {},
                 .text = "th09.exe -w",
                 .said = MessageId::StartNamesNothing},
        FailCase{
            .label = "OnlyBlanks", .prepare = {}, .text = "   ", .said = MessageId::NoLauncher},
        FailCase{.label = "NotAProgram",
                 .prepare =
                     [](const fs::path& game) {
                         WriteFile(game / "readme.exe", "not a program\r\n");
#ifndef _WIN32
                         chmod((game / "readme.exe").c_str(), 0755);
#endif
                     },
                 .text = "readme.exe",
                 .said = MessageId::StartNotAProgram},
        FailCase{
            .label = "UnreadableShortcut",
            .prepare =
                [](const fs::path& game) { WriteFile(game / U8("th08 (en).lnk"), "no shortcut"); },
            .text = "th08 (en).lnk",
            .said = MessageId::StartShortcutUnreadable}
#ifdef _WIN32
        ,
        FailCase{.label = "ShortcutToNoFile",
                 .prepare =
                     [](const fs::path& game) {
                         ASSERT_TRUE(MakeShortcut(game / "computer.lnk", {}, L"", {}));
                     },
                 .text = "computer.lnk",
                 .said = MessageId::StartShortcutUnusable,
                 .windowsOnly = true},
        // What Wine would start as a program of its host gives kel.exe
        // nothing to wait on. Each would make seen.txt.
        FailCase{.label = "HostProgramOnTheHostsDrive",
                 .prepare = {},
                 .text = "Z:\\usr\\bin\\touch seen.txt",
                 .said = MessageId::StartHostProgram,
                 .wineOnly = true},
        FailCase{.label = "ShellScript",
                 .prepare =
                     [](const fs::path& game) {
                         ASSERT_TRUE(WriteFile(game / "run.sh", "#!/bin/sh\ntouch seen.txt\n"));
                         ASSERT_TRUE(MakeExecutableOnHost(game / "run.sh"));
                     },
                 .text = "run.sh",
                 .said = MessageId::StartHostProgram,
                 .wineOnly = true},
        FailCase{.label = "ShortcutToAHostProgram",
                 .prepare =
                     [](const fs::path& game) {
                         ASSERT_TRUE(MakeShortcut(game / "touch.lnk", L"Z:\\usr\\bin\\touch",
                                                  L"seen.txt", game));
                     },
                 .text = "touch.lnk",
                 .said = MessageId::StartHostProgram,
                 .wineOnly = true},
        // Windows drops the period and would start th08.exe.
        FailCase{.label = "NameEndingInAPeriod",
                 .prepare = {},
                 .text = "th08.exe.",
                 .said = MessageId::StartNameEndsInPeriod,
                 .windowsOnly = true},
        FailCase{.label = "PathOverTheLimitOfWindows",
                 .prepare = {},
                 .text = "",
                 .said = MessageId::StartPathTooLong,
                 .windowsOnly = true,
                 .textIn =
                     [](const fs::path& game) {
                         const fs::path exe =
                             game / std::string(120, 'd') / std::string(120, 'e') / "th08.exe";
                         InstallStandin(exe, kGameScript);
                         return WinDLL::PathUtf8(exe);
                     }},
        FailCase{.label = "ShortcutsWorkingFolderMissing",
                 .prepare =
                     [](const fs::path& game) {
                         ASSERT_TRUE(MakeShortcut(game / "gone.lnk", game / "th08.exe", L"",
                                                  game / "gone"));
                     },
                 .text = "gone.lnk",
                 .said = MessageId::StartShortcutFolderMissing,
                 .windowsOnly = true,
                 .valuesIn =
                     [](const fs::path& game) {
                         return std::vector<std::string>{"", WinDLL::PathUtf8(game / "gone")};
                     }},
        // The interpreter would expand "%OS%" in its name, whatever folder it runs in.
        FailCase{.label = "BatchFileWhoseNameHoldsPercent",
                 .prepare =
                     [](const fs::path& game) {
                         ASSERT_TRUE(WriteFile(game / "start %OS%.bat", "@th08.exe\r\n"));
                     },
                 .text = "start %OS%.bat",
                 .said = MessageId::StartBatchNameHasPercent,
                 .windowsOnly = true},
        FailCase{
            .label = "GameWhoseDllIsMissing",
            .prepare =
                [](const fs::path& game) { fs::copy_file(NEEDS_DLL_EXE, game / "needs_dll.exe"); },
            .text = "needs_dll.exe",
            .said = MessageId::StartDllMissing,
            .windowsOnly = true,
            .valuesIn = [](const fs::path&) { return std::vector<std::string>{"0xC0000135"}; }},
        FailCase{.label = "ThirtyTwoBitGameOnAWineWithoutItsThirtyTwoBitPart",
                 .prepare =
                     [](const fs::path& game) {
                         ASSERT_TRUE(WriteFile(game / "th08 (32).exe", Minimal32BitProgram()));
                     },
                 .text = "th08 (32).exe",
                 .said = MessageId::StartNeeds32BitWine,
                 .wineWithout32Bit = true}
#endif
        ,
        FailCase{.label = "FolderNamedLikeAProgram",
                 .prepare = [](const fs::path& game) { fs::create_directories(game / "th09.exe"); },
                 .text = "th09.exe",
                 .said = MessageId::StartIsAFolder},
        // A crash of its first moment (0xC0000005: an access violation).
        FailCase{.label = "GameThatEndsAtOnceWithAFailureStatus",
                 .prepare =
                     [](const fs::path& game) {
                         InstallStandin(game / "crash.exe", "exit 0xC0000005\n");
                     },
                 .text = "crash.exe",
                 .said = MessageId::StartEndedAtOnce,
                 .valuesIn =
                     [](const fs::path&) {
#ifdef _WIN32
                         return std::vector<std::string>{"0xC0000005"};
#else
                         return std::vector<std::string>{"5"};  // the low byte of the code
#endif
                     }}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
