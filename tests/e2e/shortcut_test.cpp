// Shortcuts of the kinds Windows writes, made byte by byte, as the launcher
// kel.exe starts: the program started and the arguments and folder it got
// are the shortcut's; a start that cannot be made names its true cause.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "OwnFiles.h"
#include "Texts.h"
#include "WinDLL.h"
#include "child_process.h"
#include "game_folder.h"
#include "shortcut_fixture.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::FileMap;
using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

namespace {

// The replay set each test starts from. The fixture hands it to both "＠A" and "replay"; a
// successful start must leave "＠A" with these two files plus the new one, a failed start must
// leave both folders exactly equal to it.
const FileMap kSetA = {{"th08_01.rpy", "T8RP ＠A one"}, {"th08_02.rpy", "T8RP ＠A two"}};

// Order matters: the listing comes before the save, so seen.txt holds only the two old replays.
// The pause comes before both, so a kel that did not wait for the game would be done before
// th08_03.rpy exists, and the check of the set would fail.
const char kGameScript[] = "sleep 500\nlist seen.txt\nsave th08_03.rpy new\n";

// The variables the shortcuts name, set for kel.exe.
#ifdef _WIN32
constexpr const char* kDirVariable = "KEL_TEST_DIR";
constexpr const char* kNameVariable = "KEL_TEST_NAME";
#endif
// Kept outside the #ifdef because the case table below uses it on each platform, even where the
// tests are skipped.
constexpr const char* kNameValue = "X";

// The places of one case: the temporary folder holds "game" (kel, the game
// and the set) and whatever the case puts beside it.
struct Places {
    fs::path top, game;
    // A path below the top as a shortcut writes it.
    std::string Text(const std::string& relative) const {
        // make_preferred turns the slashes of the table into the platform's own, so on Windows
        // "patch/bin/loader.exe" becomes top\patch\bin\loader.exe, as UTF-8 text.
        return WinDLL::PathUtf8((top / U8(relative)).make_preferred());
    }
};

// Sets up one case and runs kel in it: the constructor lays out game, set and variables, the
// case's prepare function adds loader and shortcut, and RunKel starts kel and gathers the outcome.
// At and InstallLoader are public because prepare functions are lambdas outside the class that get
// the fixture by reference.
class ShortcutTest : public ::testing::Test {
public:
    ShortcutTest() {
        testsupport::PutSwitchedIn(game_ / U8("＠A"), game_ / "replay", kSetA);
        folder_.InstallGame(STANDIN_EXE, game_ / "th08.exe", kGameScript);
#ifdef _WIN32
        // Set in the test's own process, so it has to happen before RunKel: a child gets its
        // environment when it is created. KEL_TEST_DIR is the top folder, so
        // "%KEL_TEST_DIR%\patch" and Text("patch") mean the same folder.
        SetEnvironmentVariableW(WinDLL::ToWide(kDirVariable).c_str(),
                                WinDLL::ToWide(WinDLL::PathUtf8(folder_.Outside())).c_str());
        SetEnvironmentVariableW(WinDLL::ToWide(kNameVariable).c_str(),
                                WinDLL::ToWide(kNameValue).c_str());
#endif
    }
    ~ShortcutTest() override {
#ifdef _WIN32
        // A null value removes the variable, so that tests run later in the same process don't
        // inherit it.
        SetEnvironmentVariableW(WinDLL::ToWide(kDirVariable).c_str(), nullptr);
        SetEnvironmentVariableW(WinDLL::ToWide(kNameVariable).c_str(), nullptr);
#endif
    }

    Places At() const { return {folder_.Outside(), game_}; }

    // A loader at `relative` (below the top) that tells its arguments and
    // folder in the game folder and starts the game, as patch loaders do.
    void InstallLoader(const std::string& relative, const std::string& marker = {}) {
        const fs::path exe = folder_.Outside() / U8(relative);
        // The way from the loader's own folder to the game folder, worked out from the text of the
        // paths alone. For top/patch/bin/loader.exe it is "../../game"; for a loader one folder
        // below the top it is "../game". The loader's own folder names, which may hold spaces,
        // percent signs or Japanese, therefore don't get into the script.
        const std::string toGame = WinDLL::PathUtf8(game_.lexically_relative(exe.parent_path()));
        std::string script =
            "args " + toGame + "/loader-args.txt\ncwd " + toGame + "/loader-cwd.txt\n";
        // The marker is written before the game is launched, so it tells which loader ran even if
        // the launch fails.
        if (!marker.empty()) script += "touch " + toGame + "/" + marker + "\n";
        script += "launch " + toGame + "/th08.exe\n";
        // PathUtf8 may give backslashes on Windows; the script is written with forward slashes
        // throughout.
        for (char& c : script)
            if (c == '\\') c = '/';
        folder_.InstallGame(STANDIN_EXE, exe, script);
    }

protected:
    // What one run of kel left behind. exitCode stays empty when kel was never started, and an
    // empty optional equals neither 0 nor 1, so the tests' exit code checks fail then too.
    struct Run {
        std::optional<int> exitCode;
        std::vector<std::string> messages;
    };
    // Writes the launcher text into the settings, starts kel for "＠A", waits for it and only then
    // collects its messages. The settings must be written first because kel is started right
    // after. ADD_FAILURE is used rather than ASSERT, which cannot be used in a function that
    // returns a value.
    Run RunKel(const std::string& launcher) {
        Run run;
        if (!folder_.WriteSettings("kt", launcher, 0)) {
            ADD_FAILURE() << "kel.cfg cannot hold " << launcher;
            return run;
        }
        testsupport::ChildProcess kel(folder_.Kel(), "＠A");
        if (!kel.started()) {
            ADD_FAILURE() << "kel did not start";
            return run;
        }
        // The limit keeps a hanging kel, for instance one that waits for a game that never ends,
        // from blocking the whole test run.
        run.exitCode = kel.Wait(60s);
        run.messages = kel.MessageTexts();
        return run;
    }

    testsupport::GameFolder folder_{KEL_EXE};
    // Must stay declared after folder_: members are initialised in the order of declaration, and
    // this one calls folder_.Path().
    const fs::path& game_ = folder_.Path();
};

// Writes a shortcut below the top folder.
void PutShortcut(const Places& at, const std::string& relative, const ShortcutFixture& fixture) {
    // A failed ASSERT leaves only this function, and the prepare function that called it runs on.
    // That is why both tests ask HasFatalFailure after prepare and before they start kel.
    ASSERT_TRUE(WriteFile(at.top / U8(relative), ShortcutBytes(fixture))) << relative;
}

// One row of the table of successful starts. An empty loaderArgs means that the loader was started
// without arguments.
struct StartCase {
    // Also becomes part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* label;
    // Puts the loader and the shortcut in place; the launcher text.
    std::function<std::string(ShortcutTest&, const Places&)> prepare;
    const char* loaderArgs;  // what the loader was given, a line each
    // The folder it ran in, below the top; the game folder when empty.
    std::string folder;
    bool japaneseCodePage = false;  // its ANSI texts need code page 932
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// StartCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.label; }

class ShortcutStarts : public ShortcutTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ShortcutStarts, StartTheTargetWithTheShortcutsArgumentsInItsFolder) {
#ifndef _WIN32
    GTEST_SKIP() << "shortcuts lead to Windows programs";
#endif
    const StartCase& c = GetParam();
#ifdef _WIN32
    // With another ANSI code page the Japanese names of such a case may not be expressible in the
    // shortcut's ANSI strings, so the case would say nothing about kel.
    if (c.japaneseCodePage && GetACP() != 932) GTEST_SKIP() << "the ANSI code page is not 932";
#endif
    const Places at = At();
    const std::string launcher = c.prepare(*this, at);
    if (HasFatalFailure()) return;

    const Run run = RunKel(launcher);

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.messages, std::vector<std::string>{});
    EXPECT_EQ(ReadFile(game_ / "loader-args.txt"), c.loaderArgs);
    // The loader's folder is compared with the one the shortcut asks for, or with the game folder
    // when the row leaves it empty, as the shortcuts without a working folder do.
    const fs::path folder = c.folder.empty() ? game_ : at.top / U8(c.folder);
    const std::string cwd = ReadFile(game_ / "loader-cwd.txt");
    std::error_code ec;
    // equivalent asks whether both paths lead to the same folder, so a different spelling, such as
    // other letter case on Windows, is no failure. With ec a missing folder gives false instead of
    // an exception, and an empty cwd, as when the loader told nothing, is caught first.
    EXPECT_TRUE(!cwd.empty() && fs::equivalent(WinDLL::Utf8Path(cwd), folder, ec))
        << cwd << " is not " << WinDLL::PathUtf8(folder);
    // Only the second loader of the percent sign case writes this file; in the other cases the
    // check holds trivially.
    EXPECT_FALSE(fs::exists(game_ / "wrong.txt")) << "another program was started";
    // kel waited for the game the loader started, and saved its replay.
    EXPECT_EQ(ReadFile(game_ / "seen.txt"), "th08_01.rpy\nth08_02.rpy\n");
    // The set must hold exactly the old files and the game's new one: a lost, changed or extra
    // file fails as well.
    FileMap after = kSetA;
    after["th08_03.rpy"] = "new";
    EXPECT_EQ(testsupport::FileContents(game_ / U8("＠A")), after);
}

// Two folders deep on purpose: "patch", the working folder in several cases, then differs from the
// loader's own folder "patch/bin" and from the game folder, so the folder check can tell the three
// apart.
const std::string kLoader = "patch/bin/loader.exe";

INSTANTIATE_TEST_SUITE_P(
    AsWindowsWrites, ShortcutStarts,
    ::testing::Values(StartCase{"PlainLocalTarget",
                                [](ShortcutTest& t, const Places& at) {
                                    t.InstallLoader(kLoader);
                                    ShortcutFixture f;
                                    f.target = at.Text(kLoader);
                                    // Counted from the shortcut's folder: from game up to the top,
                                    // then down to the same loader that target names.
                                    f.relativePath = "..\\patch\\bin\\loader.exe";
                                    f.workingDir = at.Text("patch");
                                    // The quotes are part of the command line and not of the
                                    // argument, so the loader must report en.js without them and
                                    // th08 on a line of its own.
                                    f.arguments = "\"en.js\" th08";
                                    f.iconLocation = at.Text(kLoader);
                                    PutShortcut(at, "game/th08 (en).lnk", f);
                                    return std::string("th08 (en).lnk");
                                },
                                "en.js\nth08\n", "patch"},
                      StartCase{"EnvironmentStringOnlyTarget",
                                [](ShortcutTest& t, const Places& at) {
                                    t.InstallLoader(kLoader);
                                    ShortcutFixture f;
                                    // The only target given: it expands to the loader below the
                                    // top folder, so the start works only if the variable is
                                    // replaced. No working folder is set, so the loader is
                                    // expected in the game folder.
                                    f.environmentTarget = "%KEL_TEST_DIR%\\patch\\bin\\loader.exe";
                                    f.arguments = "-w";
                                    PutShortcut(at, "game/loader.lnk", f);
                                    return std::string("loader.lnk");
                                },
                                "-w\n", ""},
                      // As Windows writes "%HOMEDRIVE%%HOMEPATH%" into its own shortcuts.
                      StartCase{"VariablesInStartIn",
                                [](ShortcutTest& t, const Places& at) {
                                    t.InstallLoader(kLoader);
                                    ShortcutFixture f;
                                    f.target = at.Text(kLoader);
                                    // This environment string is what lets the variable in
                                    // workingDir be expanded. The failure case with the same
                                    // workingDir but without this line expects the folder to be
                                    // reported as missing.
                                    f.environmentTarget = "%KEL_TEST_DIR%\\patch\\bin\\loader.exe";
                                    f.workingDir = "%KEL_TEST_DIR%\\patch";
                                    PutShortcut(at, "game/loader.lnk", f);
                                    return std::string("loader.lnk");
                                },
                                "", "patch"},
                      // Without HasExpString "%KEL_TEST_NAME%" is part of the folder's
                      // name; expanded, it would start the loader of the folder beside.
                      StartCase{"PercentInTheTargetOfAShortcutWithoutEnvironmentStrings",
                                [](ShortcutTest& t, const Places& at) {
                                    t.InstallLoader("Touhou %KEL_TEST_NAME% 5/loader.exe");
                                    // The decoy: with the variable's value "X" its folder is
                                    // "Touhou X 5", just where an expanded target would lead. It
                                    // really exists, so a wrong expansion starts it and shows up
                                    // through wrong.txt.
                                    t.InstallLoader(
                                        std::string("Touhou ") + kNameValue + " 5/loader.exe",
                                        "wrong.txt");
                                    ShortcutFixture f;
                                    f.target = at.Text("Touhou %KEL_TEST_NAME% 5/loader.exe");
                                    f.workingDir = at.Text("Touhou %KEL_TEST_NAME% 5");
                                    PutShortcut(at, "game/loader.lnk", f);
                                    return std::string("loader.lnk");
                                },
                                "", "Touhou %KEL_TEST_NAME% 5"},
                      StartCase{"RelativePathOnlyTarget",
                                [](ShortcutTest& t, const Places& at) {
                                    t.InstallLoader(kLoader);
                                    ShortcutFixture f;
                                    // The shortcut lies in game/links, so two steps up reach the
                                    // top folder. Counted from the game folder instead, the same
                                    // path would leave the top folder and find no loader.
                                    f.relativePath = "..\\..\\patch\\bin\\loader.exe";
                                    f.arguments = "one two";
                                    PutShortcut(at, "game/links/loader.lnk", f);
                                    return std::string("links\\loader.lnk");
                                },
                                "one\ntwo\n", ""},
                      StartCase{"UnicodeNames",
                                [](ShortcutTest& t, const Places& at) {
                                    t.InstallLoader("東方 パッチ/永夜抄.exe");
                                    ShortcutFixture f;
                                    f.target = at.Text("東方 パッチ/永夜抄.exe");
                                    f.unicodeLinkInfo = true;
                                    f.workingDir = at.Text("東方 パッチ");
                                    f.name = "永夜抄 (en)";
                                    PutShortcut(at, "game/永夜抄 (en).lnk", f);
                                    return std::string("永夜抄 (en).lnk");
                                },
                                "", "東方 パッチ"},
                      // An older shortcut: the link info and its strings in the ANSI code page.
                      StartCase{"JapaneseNamesInTheAnsiCodePage",
                                [](ShortcutTest& t, const Places& at) {
                                    t.InstallLoader("東方 パッチ/永夜抄.exe");
                                    ShortcutFixture f;
                                    f.target = at.Text("東方 パッチ/永夜抄.exe");
                                    // The names are written as ANSI text here, which is why this
                                    // row sets japaneseCodePage and is skipped unless the code
                                    // page is 932.
                                    f.unicodeStrings = false;
                                    f.workingDir = at.Text("東方 パッチ");
                                    PutShortcut(at, "game/永夜抄.lnk", f);
                                    return std::string("永夜抄.lnk");
                                },
                                "", "東方 パッチ", true},
                      StartCase{"RelativeWorkingFolder",
                                [](ShortcutTest& t, const Places& at) {
                                    t.InstallLoader(kLoader);
                                    ShortcutFixture f;
                                    f.target = at.Text(kLoader);
                                    // "." has to mean the folder the shortcut lies in, game/links,
                                    // and not the game folder or the loader's folder; the expected
                                    // folder of this row tells them apart.
                                    f.workingDir = ".";
                                    PutShortcut(at, "game/links/loader.lnk", f);
                                    return std::string("links\\loader.lnk");
                                },
                                "", "game/links"},
                      StartCase{"IdListOnlyTarget",
                                [](ShortcutTest& t, const Places& at) {
                                    t.InstallLoader(kLoader);
                                    ShortcutFixture f;
                                    f.target = at.Text(kLoader);
                                    // With the link info left out, and no relative path or
                                    // environment string set, the ID list is the only place left
                                    // to find the target.
                                    f.linkInfo = false;
                                    PutShortcut(at, "game/loader.lnk", f);
                                    return std::string("loader.lnk");
                                },
                                "", ""},
                      // Followed once, with the second shortcut's arguments and folder.
                      StartCase{"ShortcutToAShortcut",
                                [](ShortcutTest& t, const Places& at) {
                                    t.InstallLoader(kLoader);
                                    ShortcutFixture inner;
                                    inner.target = at.Text(kLoader);
                                    inner.arguments = "-x";
                                    inner.workingDir = at.Text("patch");
                                    PutShortcut(at, "patch/loader.lnk", inner);
                                    ShortcutFixture outer;
                                    outer.target = at.Text("patch/loader.lnk");
                                    // Must not reach the loader: the expected arguments are "-x"
                                    // alone, from the inner shortcut, neither replaced by "-y" nor
                                    // joined with it.
                                    outer.arguments = "-y";
                                    PutShortcut(at, "game/th08 (en).lnk", outer);
                                    return std::string("th08 (en).lnk");
                                },
                                "-x\n", "patch"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Starts that fail, each with its true cause ----

struct FailCase {
    const char* label;
    // Puts the shortcuts in place; the launcher text and what the message
    // names (%3).
    std::function<std::pair<std::string, std::string>(ShortcutTest&, const Places&)> prepare;
    MessageId said;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.label; }

class ShortcutFailures : public ShortcutTest, public ::testing::WithParamInterface<FailCase> {};

// Shows that a failed start is told once, with the right cause, and changes nothing: no loader, no
// game, and the same replays in both folders.
TEST_P(ShortcutFailures, AreToldWithTheirCauseAndStartNothing) {
#ifndef _WIN32
    GTEST_SKIP() << "shortcuts lead to Windows programs";
#endif
    const FailCase& c = GetParam();
    const Places at = At();
    const auto [launcher, named] = c.prepare(*this, at);
    if (HasFatalFailure()) return;

    const Run run = RunKel(launcher);

    EXPECT_EQ(run.exitCode, 1);
    // Compares the whole list, so a second message or a wrong path fails too. The expected text is
    // built with the program's own message table and language, so the test doesn't depend on the
    // wording.
    EXPECT_EQ(run.messages, std::vector<std::string>{
                                MessageText(c.said, {launcher, "0", named}, ProgramLanguage())});
    // Writing its arguments is the first thing a loader's script does, so a missing file shows
    // that it never began. The next check covers a game started without the loader.
    EXPECT_FALSE(fs::exists(game_ / "loader-args.txt")) << "the loader ran";
    EXPECT_FALSE(fs::exists(game_ / "seen.txt")) << "a game ran";
    EXPECT_EQ(testsupport::FileContents(game_ / U8("＠A")), kSetA);
    EXPECT_EQ(testsupport::FileContents(game_ / "replay"), kSetA);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ShortcutFailures,
    ::testing::Values(
        FailCase{"MissingWorkingFolder",
                 [](ShortcutTest& t, const Places& at) {
                     // The loader is in place, so the missing folder is the only thing that can
                     // stop this start.
                     t.InstallLoader(kLoader);
                     ShortcutFixture f;
                     f.target = at.Text(kLoader);
                     f.workingDir = at.Text("gone");
                     PutShortcut(at, "game/th08 (en).lnk", f);
                     return std::pair{std::string("th08 (en).lnk"), at.Text("gone")};
                 },
                 MessageId::StartShortcutFolderMissing},
        // Without HasExpString the variable is a name, of no folder.
        FailCase{"VariablesInStartInOfAShortcutWithoutEnvironmentStrings",
                 [](ShortcutTest& t, const Places& at) {
                     t.InstallLoader(kLoader);
                     ShortcutFixture f;
                     f.target = at.Text(kLoader);
                     // Taken literally this is a relative path, counted from the shortcut's
                     // folder, hence the expected game\%KEL_TEST_DIR%\patch. The expanded folder
                     // does exist, since the loader was installed below it, so a wrong expansion
                     // would start the loader instead of failing.
                     f.workingDir = "%KEL_TEST_DIR%\\patch";
                     PutShortcut(at, "game/th08 (en).lnk", f);
                     return std::pair{std::string("th08 (en).lnk"),
                                      at.Text("game/%KEL_TEST_DIR%/patch")};
                 },
                 MessageId::StartShortcutFolderMissing},
        FailCase{"MissingTarget",
                 [](ShortcutTest&, const Places& at) {
                     ShortcutFixture f;
                     f.target = at.Text("gone/th08.exe");
                     PutShortcut(at, "game/th08 (en).lnk", f);
                     return std::pair{std::string("th08 (en).lnk"), at.Text("gone/th08.exe")};
                 },
                 MessageId::StartShortcutTargetMissing},
        FailCase{"ShortcutToAShortcutToAShortcut",
                 [](ShortcutTest& t, const Places& at) {
                     t.InstallLoader(kLoader);
                     // One fixture is reused and only its target changes, giving a.lnk to b.lnk to
                     // c.lnk to the loader. kel may follow one shortcut to another, here a to b;
                     // that b leads to c, a shortcut again, is one too many, so the message names
                     // c.lnk.
                     ShortcutFixture f;
                     f.target = at.Text(kLoader);
                     PutShortcut(at, "patch/c.lnk", f);
                     f.target = at.Text("patch/c.lnk");
                     PutShortcut(at, "patch/b.lnk", f);
                     f.target = at.Text("patch/b.lnk");
                     PutShortcut(at, "game/a.lnk", f);
                     return std::pair{std::string("a.lnk"), at.Text("patch/c.lnk")};
                 },
                 MessageId::StartShortcutChain},
        FailCase{"DamagedShortcut",
                 [](ShortcutTest&, const Places& at) {
                     ShortcutFixture f;
                     f.target = at.Text(kLoader);
                     f.workingDir = at.Text("patch");
                     const std::string bytes = ShortcutBytes(f);
                     // Only the first 100 bytes are written, so the file breaks off early. EXPECT
                     // is used because the lambda returns a value, which rules out ASSERT and so
                     // PutShortcut's way of checking.
                     EXPECT_TRUE(WriteFile(at.game / "th08 (en).lnk", bytes.substr(0, 100)));
                     // The target cannot be relied on in a cut-off file, so the message is
                     // expected to name no path.
                     return std::pair{std::string("th08 (en).lnk"), std::string()};
                 },
                 MessageId::StartShortcutUnreadable}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
