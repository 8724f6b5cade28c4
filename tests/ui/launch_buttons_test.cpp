// The two launch buttons: the checks before a launch, the window mode byte,
// the window hidden while the game runs, and exit with the game.
#include "window_fixture.h"
// needs the types of windows.h, which the fixture brings
#include <shlobj.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace uitest;
using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

namespace {

// ---- Launch buttons ----

struct LaunchCheckCase {
    const char* name;  // also how the test output shows the row
    // Whether the game folder gets the set ＠A with one replay. Without it there is nothing to
    // launch.
    bool withSet;
    // Goes into kel.cfg as the launcher line. An empty string stands for no launcher chosen.
    const char* launcher;
    int button;
    MessageId message;
    // GoogleTest finds this by argument-dependent lookup. Without it a failing row would be
    // printed as the raw bytes of the struct.
    friend void PrintTo(const LaunchCheckCase& c, std::ostream* out) { *out << c.name; }
};

class LaunchChecks : public WindowTest, public ::testing::WithParamInterface<LaunchCheckCase> {};

// Each row sets up a launch that must stop at a check. A launch that got further would leave a
// trace: th08.cfg once the window mode is written, played.txt once the game's script runs. Both
// must be missing, so a check that came too late fails the test even if its message is right.
TEST_P(LaunchChecks, StopWithTheirMessage) {
    const auto& c = GetParam();
    if (c.withSet) AddFile("＠A/th08_01.rpy", "T8RP");
    // The last argument turns on exit with the game. A launch stopped by a check must leave the
    // program open even so.
    WriteKelCfg("kt", c.launcher, 1);
    InstallGame("touch played.txt\n");
    // A fatal failure inside a helper only returns from that helper. The wrapper ends the test
    // here too, so nothing below works on a window that never came up.
    ASSERT_NO_FATAL_FAILURE(Start());
    ClickButton(c.button);
    EXPECT_EQ(TakeMessage(Icon::Information), Said(c.message));
    Settle(main_);
    EXPECT_TRUE(IsWindowVisible(main_));
    // A wait of 0ms only asks whether the process has ended by now.
    EXPECT_FALSE(app_->WaitExit(0ms)) << "the program ended";
    EXPECT_FALSE(fs::exists(game() / "th08.cfg")) << "the window mode was written";
    EXPECT_FALSE(fs::exists(game() / "played.txt")) << "the game was started";
}

// NoSetsWM and NoSetsFS lack both a set and a launcher and still expect NoSets, which pins the
// order of the checks: a missing set is told before a missing launcher.
INSTANTIATE_TEST_SUITE_P(Buttons, LaunchChecks,
                         ::testing::Values(LaunchCheckCase{.name = "NoSetsWM",
                                                           .withSet = false,
                                                           .launcher = "",
                                                           .button = IDC_COMMAND1,
                                                           .message = MessageId::NoSets},
                                           LaunchCheckCase{.name = "NoSetsFS",
                                                           .withSet = false,
                                                           .launcher = "",
                                                           .button = IDC_COMMAND3,
                                                           .message = MessageId::NoSets},
                                           LaunchCheckCase{.name = "NoSetsWithLauncher",
                                                           .withSet = false,
                                                           .launcher = kGame,
                                                           .button = IDC_COMMAND1,
                                                           .message = MessageId::NoSets},
                                           LaunchCheckCase{.name = "NoLauncherWM",
                                                           .withSet = true,
                                                           .launcher = "",
                                                           .button = IDC_COMMAND1,
                                                           .message = MessageId::NoLauncher},
                                           LaunchCheckCase{.name = "NoLauncherFS",
                                                           .withSet = true,
                                                           .launcher = "",
                                                           .button = IDC_COMMAND3,
                                                           .message = MessageId::NoLauncher}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WindowModeCase {
    const char* name;  // also how the test output shows the row
    int button;
    int before;  // byte 0x22 of a 60-byte th08.cfg; -1: no file
    int after;
    friend void PrintTo(const WindowModeCase& c, std::ostream* out) { *out << c.name; }
};

class WindowModeByte : public WindowTest, public ::testing::WithParamInterface<WindowModeCase> {};

// Compares the whole th08.cfg after a launch with an expected copy, so it catches a wrong mode
// byte as well as any other byte changed, lost or added.
TEST_P(WindowModeByte, IsWrittenBeforeTheGame) {
    const auto& c = GetParam();
    std::string cfg;
    if (c.before >= 0) {
        // Gives every byte its own value, since 7 is odd and 60 steps stay below 256: byte 0 is 3,
        // byte 1 is 10, byte 34 would be 241. A shifted or overwritten byte therefore shows in the
        // comparison.
        for (int i = 0; i < 60; ++i) cfg.push_back(static_cast<char>(i * 7 + 3));
        cfg[0x22] = static_cast<char>(c.before);
        AddFile("th08.cfg", cfg);
    }
    AddFile("＠A/th08_01.rpy", "T8RP");
    // Exit with the game is off, so the window returns after the game and can be waited for below.
    WriteKelCfg("kt", kGame, 0);
    InstallGame("touch played.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    ClickButton(c.button);
    ASSERT_NO_FATAL_FAILURE(WaitForGameAndWindow("played.txt"));

    // Without a file the launch must create one of 35 zero bytes, just long enough for offset
    // 0x22, which is 34. An existing file keeps its 60 bytes.
    std::string expected = c.before >= 0 ? cfg : std::string(35, '\0');
    expected[0x22] = static_cast<char>(c.after);
    EXPECT_EQ(ReadFile(game() / "th08.cfg"), expected);
}

// Rows with a file start from the opposite value, 0 to 1 or 1 to 0, so a launch that writes
// nothing fails. In FullScreenCreatesTheFile the expected bytes are all zero, and there the length
// of 35 proves that the file was made.
INSTANTIATE_TEST_SUITE_P(
    Buttons, WindowModeByte,
    ::testing::Values(WindowModeCase{"WindowedSetsOne", IDC_COMMAND1, 0, 1},
                      WindowModeCase{"FullScreenSetsZero", IDC_COMMAND3, 1, 0},
                      WindowModeCase{"WindowedCreatesTheFile", IDC_COMMAND1, -1, 1},
                      WindowModeCase{"FullScreenCreatesTheFile", IDC_COMMAND3, -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ButtonCase {
    const char* name;  // also how the test output shows the row
    int button;
    friend void PrintTo(const ButtonCase& c, std::ostream* out) { *out << c.name; }
};

class EitherButton : public WindowTest, public ::testing::WithParamInterface<ButtonCase> {};

// Follows one launch from click to return, using the files the game's script writes as time marks.
// The set shown in the window, its file list and the replays the game saw must all belong to ＠A.
TEST_P(EitherButton, HidesTheWindowWhileTheGameRunsAndShowsItAsItWas) {
    AddFile("＠A/th08_01.rpy", "T8RP");
    AddFile("＠A/th08_02.rpy", "T8RP");
    AddFile("＠B/th08_07.rpy", "T8RP");
    WriteKelCfg("kt", kGame, 0);
    // The order of the script matters. seen.txt is written before started.txt, the sleep leaves
    // 1.5 seconds to look at the hidden window, and finished.txt comes after the save, so once it
    // exists the new replay has been written.
    InstallGame(
        "list seen.txt\ntouch started.txt\nsleep 1500\nsave th08_03.rpy T8RP new\ntouch "
        "finished.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    ASSERT_NO_FATAL_FAILURE(ClickFile("th08_02.rpy"));
    // Taken before the launch and compared afterwards. The same two names are expected even though
    // ＠A has gained th08_03.rpy by then.
    const auto files = ListBoxItems(C(IDC_FILE1));

    ClickButton(GetParam().button);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(game() / "started.txt"); }))
        << "the game did not start";
    EXPECT_FALSE(IsWindowVisible(main_)) << "the window shows while the game runs";
    // Shows that the window was looked at during the game. Had the script already finished, a
    // hidden window would prove little.
    EXPECT_FALSE(fs::exists(game() / "finished.txt"));
    ASSERT_NO_FATAL_FAILURE(WaitForGameAndWindow("finished.txt"));

    EXPECT_EQ(ReplaysIn(ReadFile(game() / "seen.txt")),
              (std::vector<std::string>{"th08_01.rpy", "th08_02.rpy"}))
        << "the game saw another set";
    // The game saves into its replay folder; the new file reaches ＠A only when the launch puts the
    // replays back, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(SetFolder("＠A") / "th08_03.rpy"); }));
    EXPECT_EQ(ListViewSelection(C(IDC_FL1)), 0);
    EXPECT_EQ(ListBoxItems(C(IDC_FILE1)), files);
    EXPECT_FALSE(app_->WaitExit(0ms));
    EXPECT_TRUE(NoMessage()) << "a launch that did its whole job said something";
}

INSTANTIATE_TEST_SUITE_P(Launch, EitherButton,
                         ::testing::Values(ButtonCase{"Windowed", IDC_COMMAND1},
                                           ButtonCase{"FullScreen", IDC_COMMAND3}),
                         [](const auto& info) { return std::string(info.param.name); });

// With nothing clicked, the launch has to fall back on the first set of the folder walk. Each set
// holds one replay with a name of its own, so the game's listing tells which set was switched in.
TEST_F(WindowTest, LaunchWithoutAClickUsesTheFirstSet) {
    AddFile("＠A/th08_01.rpy", "T8RP");
    AddFile("＠B/th08_07.rpy", "T8RP");
    WriteKelCfg("kt", kGame, 0);
    InstallGame("list seen.txt\n");
    // The order is asked for and not assumed to be alphabetical; the expected replay below depends
    // on which set comes first.
    const auto sets = SetsBreadthFirst(game());
    ASSERT_NO_FATAL_FAILURE(Start());
    ClickButton(IDC_COMMAND3);
    ASSERT_NO_FATAL_FAILURE(WaitForGameAndWindow("seen.txt"));
    EXPECT_EQ(ReplaysIn(ReadFile(game() / "seen.txt")),
              std::vector<std::string>{sets.front() == "＠A" ? "th08_01.rpy" : "th08_07.rpy"});
}

struct ExitCase {
    const char* name;  // also how the test output shows the row
    // Serves both as the number in the third line of kel.cfg and as the state of the check box: 0
    // cleared, 1 checked, 2 greyed.
    int check;
    bool ends;
    friend void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }
};

class ExitWithGame : public WindowTest, public ::testing::WithParamInterface<ExitCase> {};

// Only the checked state ends the program; greyed has to behave like cleared. The ending row also
// proves that the settings are saved on this way out, not just when the user closes the window.
TEST_P(ExitWithGame, EndsTheProgramOnlyWhenChecked) {
    const auto& c = GetParam();
    AddFile("＠A/th08_01.rpy", "T8RP");
    WriteKelCfg("kt", kGame, c.check);
    InstallGame("touch played.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    // Replaces the "kt" from kel.cfg without saving it. Finding "neu" in the file later means the
    // program wrote its settings as it ended.
    ASSERT_TRUE(ReplaceText(C(IDC_TEXT1), "neu"));
    ClickButton(IDC_COMMAND1);
    // Waits for the game's mark alone, because in the checked row the window need not come back.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(game() / "played.txt"); }))
        << "the game did not run";
    if (c.ends) {
        ASSERT_TRUE(app_->WaitExit()) << "the program still runs after the game";
        const auto lines = Lines(ReadFile(game() / kSettingsFileName));
        // Fatal on purpose: the lines below index into the vector, which would be undefined
        // behaviour with fewer entries.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "neu");
        EXPECT_EQ(lines[1], kGame);
        EXPECT_EQ(Trim(lines[2]), std::to_string(c.check));
    } else {
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main_) != FALSE; }));
        // The window is already back here, so an exit could still follow a moment later. Half a
        // second gives it the chance to show, where 0ms would miss it.
        EXPECT_FALSE(app_->WaitExit(500ms)) << "the program ended";
        EXPECT_EQ(CheckState(C(IDC_CHECK1)), c.check);
    }
}

INSTANTIATE_TEST_SUITE_P(Check1, ExitWithGame,
                         ::testing::Values(ExitCase{"Checked", BST_CHECKED, true},
                                           ExitCase{"Cleared", BST_UNCHECKED, false},
                                           ExitCase{"Greyed", BST_INDETERMINATE, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What the launcher box takes ----

// ＠A, and the replay folder as its last launch left it.
void PutSetA(const fs::path& game) {
    WriteFile(game / U8("＠A") / "th08_01.rpy", "T8RP one");
    fs::create_directories(game / "replay");
    // Copies the time along with the bytes, so the replay folder agrees with ＠A in both and holds
    // nothing that the set lacks.
    testsupport::CopyKeepingTime(game / U8("＠A") / "th08_01.rpy", game / "replay" / "th08_01.rpy");
}

TEST_F(WindowTest, AStartThatFailsIsToldOnceTheWindowIsBack) {
    PutSetA(game());
    WriteKelCfg("kt", kGame, 1);  // a game that never ran does not end the program
    InstallGame("touch played.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    // The text as typed, not yet saved, is what is started and what is told.
    ASSERT_TRUE(ReplaceText(C(IDC_TEXT2), "th09.exe -w"));
    ClickButton(IDC_COMMAND1);
    EXPECT_EQ(TakeMessage(Icon::Exclamation, "message-start-failed"),
              Said(MessageId::StartNamesNothing, {"th09.exe -w"}));
    EXPECT_TRUE(NoMessage());
    EXPECT_TRUE(IsWindowVisible(main_));
    EXPECT_FALSE(app_->WaitExit(0ms)) << "the program ended with a game that never ran";
    // kGame is still the launcher in kel.cfg and would leave this file. Its absence shows that the
    // saved launcher was not started in place of the typed one.
    EXPECT_FALSE(fs::exists(game() / "played.txt"));
    // The set was switched in and straight back out: it is as it was.
    EXPECT_EQ(testsupport::FileContents(SetFolder("＠A")),
              (testsupport::FileMap{{"th08_01.rpy", "T8RP one"}}));
    EXPECT_EQ(testsupport::FileContents(game() / "replay"),
              (testsupport::FileMap{{"th08_01.rpy", "T8RP one"}}));
}

bool DropFiles(HWND target, const std::vector<fs::path>& files) {
    // POINT{} is zeroed, so the drop lands at (0, 0).
    return DropFilesAt(target, files, POINT{});
}

bool DropFile(HWND target, const fs::path& file) { return DropFiles(target, {file}); }

// Two forms are expected: a file below the game folder is shortened to a relative path with
// backslashes, while one outside keeps its full path.
TEST_F(WindowTest, AFileDroppedOntoTheLauncherBoxNamesIt) {
    if (!UnderWine()) GTEST_SKIP() << "the drop's memory is made the way Wine takes it";
    PutSetA(game());
    WriteKelCfg("kt", kGame, 0);
    AddFile("patcher/bin/loader.exe", "");
    const fs::path outside = tempFolder() / "elsewhere" / "vpatch.exe";
    WriteFile(outside, "");
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND text2 = C(IDC_TEXT2);
    // Windows lets Explorer drop files only on windows with this style, so it is checked apart
    // from the drops that the test makes itself.
    EXPECT_NE(GetWindowLongPtrW(text2, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0) << "takes no drops";

    ASSERT_TRUE(DropFile(text2, game() / "patcher" / "bin" / "loader.exe"));
    // The program handles the drop in its own process, so the text is polled for up to three
    // seconds.
    EXPECT_TRUE(WaitUntil([&] { return Text(text2) == "patcher\\bin\\loader.exe"; }, 3s))
        << Text(text2);
    ASSERT_TRUE(DropFile(text2, outside));
    EXPECT_TRUE(WaitUntil([&] { return Text(text2) == WinDLL::PathUtf8(outside); }, 3s))
        << Text(text2);
    // What the box holds is the launcher the settings keep.
    ASSERT_NO_FATAL_FAILURE(CloseMainWindow());
    // The second line of kel.cfg is the launcher, stored in CP932 while the box is read as UTF-8.
    // at() throws if the file is too short.
    EXPECT_EQ(Lines(ReadFile(game() / kSettingsFileName)).at(1), Cp932(WinDLL::PathUtf8(outside)));
}

// A drop the box cannot take as it is: several files, which one was meant
// is the player's to say; a folder, which is no launcher; a name kel.cfg
// (CP932) cannot keep, which would start now but not after a restart.
TEST_F(WindowTest, ADropTheLauncherBoxCannotTakeIsTold) {
    if (!UnderWine()) GTEST_SKIP() << "the drop's memory is made the way Wine takes it";
    PutSetA(game());
    WriteKelCfg("kt", kGame, 0);
    AddFile("vpatch.exe", "");
    AddFile("thprac.exe", "");
    AddFile("게임.exe", "");
    fs::create_directories(game() / "patcher");
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND text2 = C(IDC_TEXT2);

    // The message carries the count, here 3. The box must keep its text even though the launcher
    // it already names is among the files.
    ASSERT_TRUE(DropFiles(text2, {game() / "vpatch.exe", game() / "thprac.exe", game() / kGame}));
    EXPECT_EQ(TakeMessage(Icon::Exclamation), Said(MessageId::DropSeveralFiles, {"3"}));
    EXPECT_EQ(Text(text2), kGame);

    ASSERT_TRUE(DropFile(text2, game() / "patcher"));
    EXPECT_EQ(TakeMessage(Icon::Exclamation),
              Said(MessageId::DropFolder, {WinDLL::PathUtf8(game() / "patcher")}));
    // Like several files, a folder leaves the box alone. Of the three drops only the last one
    // changes the text.
    EXPECT_EQ(Text(text2), kGame);

    // Korean has no CP932 form. The box takes it, and says it will not be kept.
    ASSERT_TRUE(DropFile(text2, game() / U8("게임.exe")));
    EXPECT_EQ(TakeMessage(Icon::Exclamation, "message-launcher-not-kept"),
              Said(MessageId::LauncherNotCp932, {"게임.exe"}));
    EXPECT_EQ(Text(text2), "게임.exe");
    EXPECT_TRUE(NoMessage());
    ASSERT_NO_FATAL_FAILURE(CloseMainWindow());
    // The launcher line keeps the last name that CP932 could hold, so the next start finds kGame
    // and not a garbled name.
    EXPECT_EQ(Lines(ReadFile(game() / kSettingsFileName)).at(1), kGame) << "kel.cfg changed";
}

// Typed, it is told when the focus leaves the box, once for that text.
TEST_F(WindowTest, ALauncherTextKelCfgCannotKeepIsToldWhenTheBoxIsLeft) {
    PutSetA(game());
    WriteKelCfg("kt", kGame, 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND text2 = C(IDC_TEXT2);
    ASSERT_TRUE(ReplaceText(text2, "게임.exe"));
    EXPECT_TRUE(NoMessage()) << "told while typing";
    Key(VK_TAB);
    EXPECT_EQ(TakeMessage(Icon::Exclamation), Said(MessageId::LauncherNotCp932, {"게임.exe"}));
    // Confirms that the Tab key really moved the focus, since leaving the box is what brings the
    // message.
    EXPECT_NE(FocusIn(main_), text2);
    // Back into the box and out again: said already.
    Click(text2);
    Key(VK_TAB);
    EXPECT_TRUE(NoMessage());
}

}  // namespace
