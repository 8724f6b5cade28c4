// The real kel.exe in a temporary game folder, used through its windows as a
// user would: real clicks on the lists, the buttons and the picture, real keys
// in the boxes and the popup menu, the controls read from outside the process.
// The stand-in game plays the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ControlIds.h"
#include "ScopedWin.h"
#include "WinDLL.h"
#include "child_process.h"
#include "test_support.h"
#include "window_driver.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace uitest;
using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

namespace {

constexpr char kNoSets[] = "まずフォルダを作ろう（例：＠慧音タソ）";
// The texts below are compared whole with what the program shows, so a change of one character in
// the program has to be made here too.
constexpr char kNoLauncher[] = "起動ファイル名を指定して（例：th08tr.exe）";
constexpr char kIsUserData[] = "これはユーザーデータです";
constexpr char kIsStandardData[] = "これは標準のデータです";
constexpr char kRenameFailed[] = "同名のファイルがあるよん";

// The stand-in game's file name, as kel.cfg names it.
constexpr char kGame[] = "th08.exe";

// A relative KEL_SCREENSHOT_DIR is resolved against the current directory of the test process, so
// the pictures land outside the temporary game folder.
fs::path ScreenshotFolder() { return fs::absolute(U8(KEL_SCREENSHOT_DIR)); }

// Text that has no CP932 form comes back as an empty string without a failure being recorded, so
// test data has to stay within that character set.
std::string Cp932(const std::string& utf8) {
    auto bytes = WinDLL::Utf8ToCp932(utf8);
    return bytes ? *bytes : std::string();
}

// Works on a copy and orders by byte value. It is for lists whose order is not part of what is
// tested, such as the names in a folder.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Drops all CR and LF at the end, not just one pair: "abc\r\n\r\n" becomes "abc". Line ends inside
// the text stay.
std::string TrimLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

// The lines of a CR LF text file, without the line ends.
std::vector<std::string> Lines(const std::string& bytes) {
    // "kt\r\nth08.exe\r\n1\r\n" gives three entries. An empty line in the middle is kept as an
    // empty entry, and a lone LF does not split, so a file written with the wrong line ends shows
    // up as a wrong count.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    // A last piece without a line end still counts as a line. After a final CR LF `start` equals
    // the size, and no empty entry is added.
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
}

// The replays named in a listing the stand-in game wrote, one per line.
std::vector<std::string> ReplaysIn(const std::string& listing) {
    std::vector<std::string> replays;
    std::size_t start = 0;
    // Only pieces closed by LF are looked at, so a last line that the game has not finished
    // writing is ignored.
    for (std::size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string name = listing.substr(start, end - start);
        // The ending is compared with its case, and a bare ".rpy" is too short to count. Any other
        // name in the listing is passed over silently.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rpy") == 0)
            replays.push_back(name);
    }
    return replays;
}

std::string Trim(std::string s) {
    // For a string of blanks find_first_not_of gives npos and everything is erased. The next
    // search then gives npos as well, and npos + 1 wraps to 0, which is a valid position in the
    // empty string.
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// A replay whose tail holds "USER" followed by U+0019 U+0001 U+0012 between
// `piece0` and `piece1`: the reader shows the two pieces in the two boxes.
// NUL filler in front keeps anything else out of the first piece.
std::string MarkedReplay(const std::string& piece0, const std::string& piece1) {
    // The three control bytes stand directly behind "USER" and piece1 follows them at once. The
    // closing CR LF becomes part of the second piece, which is why tests trim the line end of
    // Text4 before comparing.
    const std::string tail = Cp932(piece0) + "USER\x19\x01\x12" + Cp932(piece1) + "\r\n";
    constexpr std::size_t kBlock = 210;  // what the reader takes after a CR LF
    // The file has to start with "T8RP" for its details to be shown. The test of an untagged file
    // swaps just these four bytes and keeps the rest.
    std::string file = "T8RP" + std::string(4000, '\x5A');
    // Fills the tail up to 210 bytes. With pieces "x" and "y" the tail is 1 + 7 + 1 + 2 = 11
    // bytes, so 199 NULs go in front of it. The comparison keeps the unsigned subtraction from
    // wrapping when the tail is already 210 bytes or longer; then there is no filler.
    file += std::string(tail.size() < kBlock ? kBlock - tail.size() : 0, '\0');
    return file + tail;
}

// GoogleTest makes a new object of the fixture for each test, so folder, process and window handle
// are not shared between tests.
class WindowTest : public ::testing::Test {
protected:
    // Both FAIL and GTEST_SKIP return from here, so nothing is copied and the test body does not
    // run. TearDown still does, and therefore has to cope with a program that was never started.
    void SetUp() override {
        if (const std::string why = MissingDisplayReason(); !why.empty()) {
            // The CI run provides a display; there a missing one is an error.
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << why;
            GTEST_SKIP() << why;
        }
        game_ = temp_.path() / "game";
        fs::create_directories(game_);
        kel_ = game_ / "kel.exe";
        // The test runs this copy and not the built program itself, so that kel.cfg, the sets and
        // the replay folder beside it belong to this one test. copy_file throws when KEL_EXE is
        // missing, which fails the test before it begins.
        fs::copy_file(fs::absolute(KEL_EXE), kel_);
    }

    // Ends the process while the temporary folder still exists; a program file that is running
    // cannot be deleted on Windows. Resetting an empty app_ does nothing, so this also holds for a
    // test that was skipped.
    void TearDown() override {
        app_.reset();  // ends kel.exe and the game when a test stopped half-way
    }

    const fs::path& game() const { return game_; }
    // A set is a folder directly in the game folder, named here in UTF-8 with its leading ＠.
    // Replays passes "replay" through here as well, since that folder lies at the same level.
    fs::path SetFolder(const std::string& set) const { return game_ / U8(set); }

    // Tests rely on missing folders being made on the way: adding "＠A/th08_01.rpy" is all that
    // creates the set ＠A. The separator in `relative` is a forward slash.
    void AddFile(const std::string& relative, const std::string& bytes) {
        WriteFile(game_ / U8(relative), bytes);
    }

    // kel.cfg as the program writes it: CP932, three CR LF lines.
    void WriteKelCfg(const std::string& tag, const std::string& launcher, int exitWithGame) {
        // exitWithGame is written as the number of a check state: 0 cleared, 1 checked, 2 greyed.
        // WriteKelCfg("kt", kGame, 1) gives the bytes "kt\r\nth08.exe\r\n1\r\n".
        WriteFile(game_ / "kel.cfg", Cp932(tag) + "\r\n" + Cp932(launcher) + "\r\n" +
                                         std::to_string(exitWithGame) + "\r\n");
    }

    // The stand-in game as th08.exe, following `script`.
    void InstallGame(const std::string& script) {
        // copy_file throws when its target exists, so a test calls this once. To have a later
        // launch do something else, the tests rewrite th08.script alone.
        fs::copy_file(fs::absolute(STANDIN_EXE), game_ / kGame);
        WriteFile(game_ / "th08.script", script);
    }

    // Can be called again in the same test to see what the next start makes of the files left
    // behind. On failure it returns early and main_ may be null, so no test may go on past a
    // failed Start.
    void Start() {
        app_.reset();  // a program from before would take the new one down with it
        app_ = std::make_unique<KelProcess>(kel_, game_);
        ASSERT_TRUE(app_->started()) << "kel.exe did not start";
        main_ = app_->WaitMainWindow();
        // The window list in the message shows what the process did open, for instance an error
        // box in place of the main window.
        ASSERT_NE(main_, nullptr)
            << "no visible window \"Pindrel\" of class PindrelForm1; kel.exe has:\n"
            << DescribeWindows(app_->id());
        // The window is usable once the set list holds what the load found.
        WaitUntil([&] { return Control(main_, IDC_FL1) && Control(main_, IDC_COMMAND3); });
        // Clicks and keys are real input and reach whatever lies on top, so the window has to be
        // in front before a test uses it.
        BringToFront(main_);
    }

    // A missing control is recorded as a failure that does not stop the test, and null is
    // returned. A caller that would use the handle in its own calls has to check it, as
    // ControlsSitAtTheirPlaces does.
    HWND C(int id) const {
        HWND control = Control(main_, id);
        EXPECT_NE(control, nullptr) << "no control with id " << id;
        return control;
    }

    // Returns once the list reports the row as selected. The file list may be filled a little
    // later, so callers wait for its contents on their own. For a set that is already selected the
    // final wait passes at once.
    void ClickSet(const std::string& set) {
        HWND list = C(IDC_FL1);
        const auto items = ListViewItems(list);
        const auto at = std::find(items.begin(), items.end(), set);
        // Checked before `at` is turned into an index: the end iterator would give an index one
        // past the last row.
        ASSERT_NE(at, items.end()) << set << " is not in the set list";
        const int index = static_cast<int>(at - items.begin());
        auto rect = ListViewItemRect(list, index);
        ASSERT_TRUE(rect);
        ClickAt(ScreenPoint(list, *rect));
        ASSERT_TRUE(WaitUntil([&] { return ListViewSelection(list) == index; }, 3s))
            << "clicking " << set << " did not select it";
    }

    // Gives the screen point of a file's row, or nothing after 3 s. It polls because the list is
    // refilled after a click on a set, and a caller may ask before that has happened.
    std::optional<POINT> FilePoint(const std::string& file) {
        HWND list = C(IDC_FILE1);
        std::optional<POINT> point;
        WaitUntil(
            [&] {
                const auto items = ListBoxItems(list);
                const auto at = std::find(items.begin(), items.end(), file);
                if (at == items.end()) return false;
                // Names and row rectangle are read in separate calls, so the list may change in
                // between. Without a rectangle `point` stays empty, and the next round reads the
                // names afresh.
                if (auto rect = ListBoxItemRect(list, static_cast<int>(at - items.begin())))
                    point = ScreenPoint(list, *rect);
                return point.has_value();
            },
            3s);
        return point;
    }

    // Checks the selection by name and not by row number, so a list that is rebuilt while the test
    // waits cannot make the wrong file pass.
    void ClickFile(const std::string& file) {
        auto point = FilePoint(file);
        ASSERT_TRUE(point) << file << " is not in the file list";
        ClickAt(*point);
        HWND list = C(IDC_FILE1);
        ASSERT_TRUE(WaitUntil(
            [&] {
                const int selected = ListBoxSelection(list);
                const auto items = ListBoxItems(list);
                // Selection and names come from two reads of another process. The range check
                // keeps a selection from before a refill from indexing past the names read after
                // it.
                return selected >= 0 && selected < static_cast<int>(items.size()) &&
                       items[selected] == file;
            },
            3s))
            << "clicking " << file << " did not select it";
    }

    enum class MenuItem { ToStandard = 1, ToUser = 2 };  // their places in the popup

    // Presses the right button on `file`'s row, and picks `item` of the popup
    // with the keys. A disabled item does nothing; the menu is then closed
    // with Esc.
    void ChooseFromPopup(const std::string& file, MenuItem item) {
        // The row only decides where the popup opens. The command itself works on the file
        // selected in the list, so a caller that wants `file` renamed has to select it first.
        auto point = FilePoint(file);
        ASSERT_TRUE(point) << file << " is not in the file list";
        MoveMouse(*point);
        Press(Button::Right);
        // The popup has to come while the button is still down. The result is kept and judged only
        // after the release, so that a failure does not leave the right button pressed for the
        // steps and tests that follow.
        const bool opened = WaitUntil([&] { return PopupMenu(app_->id()) != nullptr; }, 3s);
        Release(Button::Right);
        ASSERT_TRUE(opened) << "no popup menu while the right button is down";
        // Gives the release time to take effect; a popup that closes on it would otherwise still
        // be seen as open by the check that follows.
        Settle(main_);
        ASSERT_NE(PopupMenu(app_->id()), nullptr) << "releasing the right button closed the popup";
        // The enum values double as key counts: ToStandard is one press of Down, ToUser two. A
        // change in the order of the popup's items has to be made in MenuItem as well.
        for (int i = 0; i < static_cast<int>(item); ++i) Key(VK_DOWN);
        Key(VK_RETURN);
        // An enabled item closes the popup by itself. When it is still open after 1 s the item was
        // disabled, and without the Esc the open menu would swallow the input of the next step.
        if (!WaitUntil([&] { return PopupMenu(app_->id()) == nullptr; }, 1s)) {
            Key(VK_ESCAPE);
            ASSERT_TRUE(WaitUntil([&] { return PopupMenu(app_->id()) == nullptr; }));
        }
    }

    // The message box that must come now; checks title and icon, saves a
    // screenshot of it as `shot` when given, closes it with Enter and returns
    // its text.
    std::string TakeMessage(Icon icon, const char* shot = nullptr,
                            std::chrono::milliseconds limit = kWaitLimit) {
        auto box = WaitMessageBox(app_->id(), main_, limit);
        // Records a failure but lets the test go on. The empty text it returns then also fails the
        // caller's comparison with the expected message.
        if (!box) {
            ADD_FAILURE() << "no message box owned by the main window";
            return {};
        }
        // Title and icon are checked here for every box a test takes, so callers compare just the
        // returned text. The picture below has to be taken before Enter closes the box.
        EXPECT_EQ(box->title, "Err");
        EXPECT_EQ(box->icon, icon) << "message " << box->text;
        if (shot) {
            EXPECT_TRUE(SaveWholeWindowScreenshot(
                box->window, ScreenshotFolder() / (std::string(shot) + ".png")));
        }
        EXPECT_TRUE(DismissWithEnter(*box)) << "Enter did not close " << box->text;
        return box->text;
    }

    // True when, a moment after an action, no message box has come.
    bool NoMessage() {
        Settle(main_);
        // A missing box can only be shown by waiting, so each successful call costs at least these
        // 300 ms.
        auto box = WaitMessageBox(app_->id(), main_, 300ms);
        if (box) {
            ADD_FAILURE() << "unexpected message: " << box->text;
            DismissWithEnter(*box);
        }
        return !box;
    }

    void ClickButton(int id) {
        BringToFront(main_);
        // Click only once the button is what lies under its centre: right
        // after the window opens it may still be moving into place, or a
        // window of the test before may still cover it.
        HWND button = C(id);
        // The result is not used: after 3 s the click is made regardless, and a miss shows up in
        // whatever the caller waits for next.
        WaitUntil([&] { return WindowFromPoint(ControlCentre(button)) == button; }, 3000ms);
        Click(button);
    }

    // Waits for the launch to go through the stand-in game and for the window
    // to come back.
    void WaitForGameAndWindow(const std::string& markerFile) {
        // The order of the two waits matters. Just after the click the window may not be hidden
        // yet, and a wait for its visibility alone would pass before the game had run. For the
        // same reason markerFile must not exist yet; a second launch in one test uses a name of
        // its own.
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(game_ / markerFile); }))
            << "the game did not run (no " << markerFile << ")";
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main_) != FALSE; }))
            << "the window did not come back after the game";
    }

    // Alt+F4 on the main window, as the user closes it.
    void CloseMainWindow() {
        // Alt+F4 goes to the window in front, so a failure to bring this one there has to stop the
        // test before the keys close something else.
        ASSERT_TRUE(BringToFront(main_));
        KeyWith(VK_MENU, VK_F4);
        // Waiting for the process to end, and not just for the window to vanish, lets callers read
        // kel.cfg afterwards without catching it half written.
        ASSERT_TRUE(app_->WaitExit()) << "kel.exe still runs after Alt+F4";
    }

    // Declared first and so destroyed last, after app_ and everything else that uses paths below
    // this folder.
    testsupport::TempDir temp_;
    fs::path game_;
    fs::path kel_;
    // Empty until Start and again after TearDown. Starting anew replaces the process, and the
    // handles taken from the old one go stale.
    std::unique_ptr<KelProcess> app_;
    // Belongs to the process of the latest Start. Controls are looked up from it through C each
    // time, so they follow a restart.
    HWND main_ = nullptr;
};

// ---- Load ----

struct SettingsCase {
    const char* name;                   // also how the test output shows the row
    std::optional<std::string> kelCfg;  // bytes of kel.cfg; none: no file
    // What Text1 and Text2 must show, in UTF-8, while kelCfg holds raw bytes and needs Cp932 for
    // Japanese text.
    const char* userTag;
    const char* launcher;
    int check;
    // GoogleTest finds PrintTo through the type of the parameter. Without it a failing row would
    // be shown as a dump of the struct's bytes.
    friend void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }
};

// Joins the fixture with a table row, so each row runs with a fresh game folder and a process of
// its own.
class LoadSettings : public WindowTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(LoadSettings, FillTheThreeBoxes) {
    const auto& c = GetParam();
    // Has to happen before Start, because the boxes are filled from kel.cfg when the program
    // loads. A row without a value tests a folder that has no such file.
    if (c.kelCfg) AddFile("kel.cfg", *c.kelCfg);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Text(C(IDC_TEXT1)), c.userTag);
    EXPECT_EQ(Text(C(IDC_TEXT2)), c.launcher);
    EXPECT_EQ(CheckState(C(IDC_CHECK1)), c.check);
}

// Each row fixes one rule of reading. Blanks around a value are dropped (" 0 " counts as cleared),
// a comma does not split a line, missing lines leave their boxes empty and the check cleared, and
// a number that is no check state, such as 5, counts as cleared. The row's name becomes part of
// the test's name, so it has to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    KelCfg, LoadSettings,
    ::testing::Values(
        SettingsCase{"Checked", "kt\r\nth08tr.exe\r\n1\r\n", "kt", "th08tr.exe", BST_CHECKED},
        SettingsCase{"GreyedAndJapanese", Cp932("慧音\r\n東方 th08.exe\r\n2\r\n"), "慧音",
                     "東方 th08.exe", BST_INDETERMINATE},
        SettingsCase{"CommaAndBlanks", " a,b \r\n th08.exe \r\n 0 \r\n", "a,b", "th08.exe",
                     BST_UNCHECKED},
        SettingsCase{"OnlyTheTag", "abc\r\n", "abc", "", BST_UNCHECKED},
        SettingsCase{"BadNumber", "kt\r\nth08.exe\r\n5\r\n", "kt", "th08.exe", BST_UNCHECKED},
        SettingsCase{"NoFile", std::nullopt, "", "", BST_UNCHECKED}),
    [](const auto& info) { return std::string(info.param.name); });

// The sets in the order a breadth-first walk over the platform's own listing
// order meets them.
std::vector<std::string> SetsBreadthFirst(const fs::path& root) {
    std::vector<std::string> sets;
    // Each entry ends with a backslash, so a pattern or a folder name can be appended directly.
    std::deque<std::wstring> queue{root.wstring() + L"\\"};
    while (!queue.empty()) {
        const std::wstring folder = queue.front();
        queue.pop_front();
        WIN32_FIND_DATAW data;
        // Uses the platform's own listing without sorting it, since the order of names differs
        // between file systems. The expected list then comes from the same source of order as the
        // folder the program reads.
        HANDLE find = FindFirstFileW((folder + L"*.*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) continue;
        do {
            const std::wstring name = data.cFileName;
            // "." and ".." have to be left out, or the walk would queue the same folders again and
            // never end.
            if (name == L"." || name == L".." ||
                !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                continue;
            // Every folder is queued, also those that are no sets: "snap/deep/＠F" can be reached
            // only through two plain folders.
            queue.push_back(folder + name + L"\\");
            // U+FF20 is the full-width ＠ and counts only as the first character. "@ascii" and
            // "x＠y" are therefore walked but not listed.
            if (name[0] == L'\xFF20') sets.push_back(WinDLL::ToUtf8(name));
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    return sets;
}

TEST_F(WindowTest, LoadListsTheSetsBreadthFirstAndSelectsTheFirst) {
    for (const char* folder : {"replay", "＠A", "snap", "＠B", "@ascii", "x＠y", "＠A/＠C",
                               "snap/＠E", "snap/deep/＠F", "＠B/sub"})
        fs::create_directories(game() / U8(folder));
    AddFile("th08_top.rpy", "T8RP");
    AddFile("notes.txt", "");
    // Taken before the program starts, so the expectation comes from the folder exactly as the
    // test made it.
    const auto expected = SetsBreadthFirst(game());
    // Checks the helper itself against names written out by hand. A mistake in the walk could
    // otherwise agree with the same mistake in the program.
    ASSERT_EQ(Sorted(expected), Sorted({"＠A", "＠B", "＠C", "＠E", "＠F"}));

    ASSERT_NO_FATAL_FAILURE(Start());
    HWND sets = C(IDC_FL1);
    EXPECT_EQ(ListViewItems(sets), expected);
    EXPECT_EQ(ListViewSelection(sets), 0);
    EXPECT_EQ(ListViewHeading(sets), "リプレイフォルダ");
    EXPECT_EQ(FocusIn(main_), sets) << "the set list has the focus when the window opens";
    // Before any set is clicked the file list shows the current directory.
    EXPECT_EQ(ListBoxItems(C(IDC_FILE1)), std::vector<std::string>{"th08_top.rpy"});
}

TEST_F(WindowTest, EmptyFolderGivesAnEmptySetList) {
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_TRUE(ListViewItems(C(IDC_FL1)).empty());
    // -1 is what the list reports when no row is selected.
    EXPECT_EQ(ListViewSelection(C(IDC_FL1)), -1);
}

// ---- Layout ----

struct Place {
    int id;
    const char* name;
    int left, top, width, height;  // twips
    bool sizedToText;              // then only the corner is fixed
};

TEST_F(WindowTest, ControlsSitAtTheirPlaces) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // The horizontal resolution serves for both directions, so the expected heights assume square
    // pixels.
    const int dpi = GetDeviceCaps(ScopedGetDC(nullptr).get(), LOGPIXELSX);
    // A twip is 1/1440 inch. At 96 dpi the width of 5145 twips gives 5145 * 96 / 1440 = 343
    // pixels. MulDiv rounds to the nearest pixel, and the comparisons allow 1 pixel for a
    // different rounding.
    auto px = [&](int twips) { return MulDiv(twips, dpi, 1440); };

    RECT client{};
    GetClientRect(main_, &client);
    EXPECT_NEAR(client.right, px(5145), 1);
    EXPECT_NEAR(client.bottom, px(4875), 1);
    const LONG style = GetWindowLongW(main_, GWL_STYLE);
    // The window has a fixed size: no minimise or maximise button and no sizing frame.
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));

    const Place places[] = {
        {IDC_FL1, "FL1", 0, 0, 1695, 1710, false},
        {IDC_FILE1, "File1", 1680, 0, 1695, 1710, false},
        {IDC_TEXT3, "Text3", 0, 1800, 3375, 2055, false},
        {IDC_TEXT4, "Text4", 0, 3960, 3375, 855, false},
        {IDC_LABEL1, "Label1", 3645, 120, 1200, 180, true},
        {IDC_IMAGE1, "Image1", 4080, 360, 360, 1455, false},
        {IDC_CHECK1, "Check1", 3480, 2520, 1695, 180, false},
        {IDC_LABEL2, "Label2", 3480, 2760, 1035, 240, true},
        {IDC_TEXT2, "Text2", 3480, 3000, 1575, 270, false},
        {IDC_LABEL3, "Label3", 3480, 3360, 1050, 240, true},
        {IDC_TEXT1, "Text1", 3480, 3600, 1575, 270, false},
        {IDC_COMMAND1, "Command1", 3480, 3960, 1575, 375, false},
        {IDC_COMMAND3, "Command3", 3480, 4440, 1575, 375, false},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        HWND control = C(p.id);
        // C has already recorded the failure. Going on with the next row shows all misplaced or
        // missing controls in one run.
        if (!control) continue;
        RECT r{};
        GetWindowRect(control, &r);
        // Turns screen coordinates into those of the main window's client area. The count 2 treats
        // the RECT as two points, its top left and bottom right corner.
        MapWindowPoints(nullptr, main_, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_NEAR(r.left, px(p.left), 1);
        EXPECT_NEAR(r.top, px(p.top), 1);
        // The size of a label that fits itself to its text depends on the font, so for those rows
        // the table's width and height are not checked.
        if (!p.sizedToText) {
            EXPECT_NEAR(r.right - r.left, px(p.width), 1);
            EXPECT_NEAR(r.bottom - r.top, px(p.height), 1);
        }
        EXPECT_TRUE(IsWindowVisible(control));
    }
    EXPECT_EQ(Text(C(IDC_LABEL1)), "ヘルプ↓ヘルプ");
    EXPECT_EQ(Text(C(IDC_LABEL2)), "起動ファイル");
    EXPECT_EQ(Text(C(IDC_LABEL3)), "Usr用文字列");
    EXPECT_EQ(Text(C(IDC_CHECK1)), "一緒に終了する");
    EXPECT_EQ(Text(C(IDC_COMMAND1)), "WM起動");
    EXPECT_EQ(Text(C(IDC_COMMAND3)), "FS起動");
    EXPECT_EQ(ListViewColumnWidth(C(IDC_FL1)), px(1440));
}

TEST_F(WindowTest, TabFollowsTheFocusOrder) {
    fs::create_directories(game() / U8("＠A"));
    ASSERT_NO_FATAL_FAILURE(Start());
    // The order in which Tab must reach the controls, starting from the set list. The last row
    // leads back to it, so the round is closed. Labels and the picture are no stops.
    const std::pair<int, const char*> order[] = {
        {IDC_FILE1, "File1"}, {IDC_TEXT1, "Text1"},       {IDC_COMMAND3, "Command3"},
        {IDC_TEXT2, "Text2"}, {IDC_CHECK1, "Check1"},     {IDC_TEXT3, "Text3"},
        {IDC_TEXT4, "Text4"}, {IDC_COMMAND1, "Command1"}, {IDC_FL1, "FL1"},
    };
    ASSERT_TRUE(BringToFront(main_));
    // The round is only right from this starting point. With the focus elsewhere each later row
    // would fail without saying why.
    ASSERT_EQ(FocusIn(main_), C(IDC_FL1));
    for (const auto& [id, name] : order) {
        // One press at a time, with a wait for its effect, so a slow step is not mistaken for a
        // skipped control.
        Key(VK_TAB);
        HWND expected = C(id);
        EXPECT_TRUE(WaitUntil([&] { return FocusIn(main_) == expected; }, 2s))
            << "Tab should reach " << name;
    }
}

// ---- Set list, file list, details ----

TEST_F(WindowTest, ClickingASetListsItsReplays) {
    AddFile("＠A/th08_01.rpy", "T8RP");
    AddFile("＠A/th08_02.rpy", "T8RP");
    AddFile("＠A/readme.txt", "");
    AddFile("＠A/th08_h.rpy", "T8RP");
    // Reads the attribute back after setting it, because a platform may accept the call and yet
    // not keep the bit. The expected list below depends on what was really stored.
    const bool hidden =
        SetFileAttributesW((SetFolder("＠A") / "th08_h.rpy").c_str(), FILE_ATTRIBUTE_HIDDEN) &&
        (GetFileAttributesW((SetFolder("＠A") / "th08_h.rpy").c_str()) & FILE_ATTRIBUTE_HIDDEN);
    AddFile("＠B/th08_09.rpy", "T8RP");
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND files = C(IDC_FILE1);

    // The folder has two sets, and both are clicked. The second click must replace the list of the
    // first, not add to it.
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠B"));
    EXPECT_TRUE(WaitUntil(
        [&] { return ListBoxItems(files) == std::vector<std::string>{"th08_09.rpy"}; }, 3s))
        << "file list of ＠B";
    // Refilling the list leaves no file selected, so a rename command cannot act on a choice made
    // in another set.
    EXPECT_EQ(ListBoxSelection(files), -1);

    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    std::vector<std::string> expected{"th08_01.rpy", "th08_02.rpy"};
    if (!hidden) expected.push_back("th08_h.rpy");  // the platform keeps no hidden bit here
    EXPECT_TRUE(WaitUntil([&] { return Sorted(ListBoxItems(files)) == Sorted(expected); }, 3s))
        << "file list of ＠A";
    EXPECT_EQ(ListBoxSelection(files), -1);
}

TEST_F(WindowTest, ClickOnEmptySpaceKeepsTheSelectedSet) {
    fs::create_directories(game() / U8("＠A"));
    AddFile("＠B/th08_09.rpy", "T8RP");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠B"));
    HWND sets = C(IDC_FL1);
    RECT client{};
    GetClientRect(sets, &client);
    // A point in the middle of the list, 8 pixels above its lower edge and so below the two rows.
    // The rectangle has no size, so whatever point ScreenPoint takes within it is this one.
    ClickAt(ScreenPoint(
        sets, RECT{client.right / 2, client.bottom - 8, client.right / 2, client.bottom - 8}));
    // Nothing should change, so there is no event to wait for. The pause gives a wrong change time
    // to appear before the checks.
    Settle(main_);
    EXPECT_EQ(ListViewSelection(sets), 1);
    EXPECT_EQ(ListBoxItems(C(IDC_FILE1)), std::vector<std::string>{"th08_09.rpy"});
}

TEST_F(WindowTest, ClickingAReplayShowsItsDetailsAndAnUntaggedFileClearsThem) {
    AddFile("＠A/th08_01.rpy", MarkedReplay("霊夢＆紫 Normal 6A", "スコア 123456780"));
    // Same layout as a good replay, but with "T8RQ" in place of "T8RP". Substr(4) drops the
    // original tag, so the tag alone is what makes the difference.
    AddFile("＠A/th08_02.rpy", "T8RQ" + MarkedReplay("x", "y").substr(4));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    HWND text3 = C(IDC_TEXT3), text4 = C(IDC_TEXT4);

    ASSERT_NO_FATAL_FAILURE(ClickFile("th08_01.rpy"));
    EXPECT_TRUE(WaitUntil([&] { return Text(text3) == "霊夢＆紫 Normal 6A"; }, 3s)) << Text(text3);
    EXPECT_EQ(TrimLineEnd(Text(text4)), "スコア 123456780");

    // Comes after the good replay on purpose: the boxes hold text by now, so finding them empty
    // proves that they were cleared.
    ASSERT_NO_FATAL_FAILURE(ClickFile("th08_02.rpy"));
    EXPECT_TRUE(WaitUntil([&] { return Text(text3).empty() && Text(text4).empty(); }, 3s))
        << "Text3 \"" << Text(text3) << "\", Text4 \"" << Text(text4) << "\"";
}

// ---- Renaming menu ----

struct RenameCase {
    const char* name;                // also how the test output shows the row
    // The contents equal the name the file started with. That tells afterwards which file ended up
    // under a new name.
    std::vector<std::string> files;  // in ＠A, each holding its own name
    const char* userTag;             // typed into Text1 before the command
    const char* selected;
    int item;                        // 1: to standard data, 2: to user data
    std::vector<std::string> after;  // ＠A afterwards
    const char* message;             // nullptr: none
    Icon icon;
    friend void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.name; }
};

class Renaming : public WindowTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(Renaming, RenamesOnDiskOrRefuses) {
    const auto& c = GetParam();
    // Adding the files also creates ＠A, the one set of this test.
    for (const auto& f : c.files) AddFile("＠A/" + f, f);
    // The tag in kel.cfg is "zz", which no row types. A rename that took the tag from the file
    // instead of from Text1 would give a name that no row expects.
    WriteKelCfg("zz", kGame, 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(ReplaceText(C(IDC_TEXT1), c.userTag));
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    ASSERT_NO_FATAL_FAILURE(ClickFile(c.selected));
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(c.selected, static_cast<MenuItem>(c.item)));

    if (c.message) {
        // Taken before the disk is looked at, since the box is open until it is answered and the
        // main window waits behind it.
        EXPECT_EQ(TakeMessage(c.icon), c.message);
    }
    // Reads the folder anew on each call, which lets both waits below follow the change.
    const auto onDisk = [&] { return testsupport::FileNames(SetFolder("＠A")); };
    EXPECT_TRUE(WaitUntil([&] { return onDisk() == Sorted(c.after); }, 3s)) << "files on disk";
    if (!c.message) {
        EXPECT_TRUE(NoMessage());
    }
    // The renamed file keeps its contents.
    for (const auto& f : c.after) {
        // Names in `after` that were not there at the start are the renamed ones. For refusals and
        // collisions there are none, and the comparison of the names is the whole check.
        if (std::find(c.files.begin(), c.files.end(), f) == c.files.end()) {
            EXPECT_EQ(ReadFile(SetFolder("＠A") / U8(f)), c.selected);
        }
    }
    // The list shows the folder as it is now.
    EXPECT_TRUE(WaitUntil([&] { return Sorted(ListBoxItems(C(IDC_FILE1))) == onDisk(); }, 3s));
}

// To user data puts "ud" and the tag behind the first underscore: "th08_01.rpy" with "kt" becomes
// "th08_udkt01.rpy". To standard data keeps "th08_" and the last six characters, so "th08_udx.rpy"
// ends as "th08_dx.rpy". Lower-case "ud" behind the underscore marks user data. A command for data
// already of that kind gives the exclamation icon; a target that exists or a tag that makes no
// valid file name gives the critical icon and leaves the files alone.
INSTANTIATE_TEST_SUITE_P(Commands, Renaming,
                         ::testing::Values(RenameCase{"ToUser",
                                                      {"th08_01.rpy"},
                                                      "kt",
                                                      "th08_01.rpy",
                                                      2,
                                                      {"th08_udkt01.rpy"},
                                                      nullptr,
                                                      Icon::None},
                                           RenameCase{"ToStandard",
                                                      {"th08_udkt01.rpy"},
                                                      "kt",
                                                      "th08_udkt01.rpy",
                                                      1,
                                                      {"th08_01.rpy"},
                                                      nullptr,
                                                      Icon::None},
                                           RenameCase{"ToUserKeepsLaterParts",
                                                      {"th08_01_b.rpy"},
                                                      "kt",
                                                      "th08_01_b.rpy",
                                                      2,
                                                      {"th08_udkt01_b.rpy"},
                                                      nullptr,
                                                      Icon::None},
                                           RenameCase{"ToUserWithEmptyTag",
                                                      {"th08_01.rpy"},
                                                      "",
                                                      "th08_01.rpy",
                                                      2,
                                                      {"th08_ud01.rpy"},
                                                      nullptr,
                                                      Icon::None},
                                           RenameCase{"ToStandardKeepsLastSix",
                                                      {"th08_udx.rpy"},
                                                      "kt",
                                                      "th08_udx.rpy",
                                                      1,
                                                      {"th08_dx.rpy"},
                                                      nullptr,
                                                      Icon::None},
                                           RenameCase{"ToUserWithUnderscoreTag",
                                                      {"th08_01.rpy"},
                                                      "k_t",
                                                      "th08_01.rpy",
                                                      2,
                                                      {"th08_udk_t01.rpy"},
                                                      nullptr,
                                                      Icon::None},
                                           RenameCase{"UserDataRefused",
                                                      {"th08_ud01.rpy"},
                                                      "kt",
                                                      "th08_ud01.rpy",
                                                      2,
                                                      {"th08_ud01.rpy"},
                                                      kIsUserData,
                                                      Icon::Exclamation},
                                           RenameCase{"StandardDataRefused",
                                                      {"th08_25.rpy"},
                                                      "kt",
                                                      "th08_25.rpy",
                                                      1,
                                                      {"th08_25.rpy"},
                                                      kIsStandardData,
                                                      Icon::Exclamation},
                                           RenameCase{"UpperCaseUdIsStandard",
                                                      {"th08_UD01.rpy"},
                                                      "kt",
                                                      "th08_UD01.rpy",
                                                      1,
                                                      {"th08_UD01.rpy"},
                                                      kIsStandardData,
                                                      Icon::Exclamation},
                                           RenameCase{"Collision",
                                                      {"th08_01.rpy", "th08_udkt01.rpy"},
                                                      "kt",
                                                      "th08_udkt01.rpy",
                                                      1,
                                                      {"th08_01.rpy", "th08_udkt01.rpy"},
                                                      kRenameFailed,
                                                      Icon::Critical},
                                           RenameCase{"SlashInTag",
                                                      {"th08_01.rpy"},
                                                      "a/b",
                                                      "th08_01.rpy",
                                                      2,
                                                      {"th08_01.rpy"},
                                                      kRenameFailed,
                                                      Icon::Critical},
                                           RenameCase{"BackslashInTag",
                                                      {"th08_01.rpy"},
                                                      "a\\b",
                                                      "th08_01.rpy",
                                                      2,
                                                      {"th08_01.rpy"},
                                                      kRenameFailed,
                                                      Icon::Critical},
                                           RenameCase{"ColonInTag",
                                                      {"th08_01.rpy"},
                                                      "a:b",
                                                      "th08_01.rpy",
                                                      2,
                                                      {"th08_01.rpy"},
                                                      kRenameFailed,
                                                      Icon::Critical},
                                           RenameCase{"NameCharacterNotAllowed",
                                                      {"th08_01.rpy"},
                                                      "k*t",
                                                      "th08_01.rpy",
                                                      2,
                                                      {"th08_01.rpy"},
                                                      kRenameFailed,
                                                      Icon::Critical}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, RenameFollowsTheSelectionNotTheRightButton) {
    AddFile("＠A/th08_01.rpy", "one");
    AddFile("＠A/th08_02.rpy", "two");
    WriteKelCfg("kt", kGame, 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    ASSERT_NO_FATAL_FAILURE(ClickFile("th08_01.rpy"));
    // The right button goes down on a row other than the selected one, which separates the two
    // possible targets of the command.
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup("th08_02.rpy", MenuItem::ToUser));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return testsupport::FileNames(SetFolder("＠A")) ==
                   std::vector<std::string>{"th08_02.rpy", "th08_udkt01.rpy"};
        },
        3s));
    // The contents decide: "one" can only come from the selected th08_01.rpy.
    EXPECT_EQ(ReadFile(SetFolder("＠A") / "th08_udkt01.rpy"), "one");
}

TEST_F(WindowTest, WithoutASelectedFileBothMenuItemsDoNothing) {
    AddFile("＠A/th08_01.rpy", "T8RP");
    AddFile("＠A/th08_udkt02.rpy", "T8RP");
    WriteKelCfg("kt", kGame, 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    // The precondition of the whole test. With a file selected the items would be enabled and a
    // rename would be right.
    ASSERT_EQ(ListBoxSelection(C(IDC_FILE1)), -1);
    const auto before = testsupport::FileNames(SetFolder("＠A"));
    for (MenuItem item : {MenuItem::ToStandard, MenuItem::ToUser}) {
        // Enter on a disabled item leaves the menu open, and ChooseFromPopup closes it with Esc.
        // The next round then starts without a popup.
        ASSERT_NO_FATAL_FAILURE(ChooseFromPopup("th08_01.rpy", item));
        EXPECT_TRUE(NoMessage()) << "a disabled item answered";
        EXPECT_EQ(testsupport::FileNames(SetFolder("＠A")), before);
    }
    // The same keys work once a file is selected.
    ASSERT_NO_FATAL_FAILURE(ClickFile("th08_01.rpy"));
    // Counterpart to the loop above: it shows that the keys do reach the right item, so that
    // nothing happening there is down to the missing selection.
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup("th08_01.rpy", MenuItem::ToUser));
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(SetFolder("＠A") / "th08_udkt01.rpy"); }, 3s));
}

// ---- Launch buttons ----

struct LaunchCheckCase {
    const char* name;  // also how the test output shows the row
    bool withSet;
    const char* launcher;
    int button;
    const char* message;
    friend void PrintTo(const LaunchCheckCase& c, std::ostream* out) { *out << c.name; }
};

class LaunchChecks : public WindowTest, public ::testing::WithParamInterface<LaunchCheckCase> {};

TEST_P(LaunchChecks, StopWithTheirMessage) {
    const auto& c = GetParam();
    if (c.withSet) AddFile("＠A/th08_01.rpy", "T8RP");
    // Written with 1, ending with the game, so that a refused launch which wrongly took itself for
    // a finished one would end the program.
    WriteKelCfg("kt", c.launcher, 1);
    // The script leaves a file behind as soon as the game runs. Its absence at the end shows that
    // the game was never started.
    InstallGame("touch played.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    ClickButton(c.button);
    EXPECT_EQ(TakeMessage(Icon::Information), c.message);
    // The checks below are about things that must not happen, so the program first gets time to do
    // them.
    Settle(main_);
    EXPECT_TRUE(IsWindowVisible(main_));
    EXPECT_FALSE(app_->WaitExit(0ms)) << "the program ended";
    EXPECT_FALSE(fs::exists(game() / "th08.cfg")) << "the window mode was written";
    EXPECT_FALSE(fs::exists(game() / "played.txt")) << "the game was started";
}

// With neither a set nor a launcher the missing set is named first, and both buttons answer alike.
// A launcher without a set does not change that message.
INSTANTIATE_TEST_SUITE_P(
    Buttons, LaunchChecks,
    ::testing::Values(LaunchCheckCase{"NoSetsWM", false, "", IDC_COMMAND1, kNoSets},
                      LaunchCheckCase{"NoSetsFS", false, "", IDC_COMMAND3, kNoSets},
                      LaunchCheckCase{"NoSetsWithLauncher", false, kGame, IDC_COMMAND1, kNoSets},
                      LaunchCheckCase{"NoLauncherWM", true, "", IDC_COMMAND1, kNoLauncher},
                      LaunchCheckCase{"NoLauncherFS", true, "", IDC_COMMAND3, kNoLauncher}),
    [](const auto& info) { return std::string(info.param.name); });

struct WindowModeCase {
    const char* name;  // also how the test output shows the row
    int button;
    int before;  // byte 0x22 of a 60-byte th08.cfg; -1: no file
    int after;
    friend void PrintTo(const WindowModeCase& c, std::ostream* out) { *out << c.name; }
};

class WindowModeByte : public WindowTest, public ::testing::WithParamInterface<WindowModeCase> {};

TEST_P(WindowModeByte, IsWrittenBeforeTheGame) {
    const auto& c = GetParam();
    std::string cfg;
    if (c.before >= 0) {
        // Gives all 60 bytes different values, because 7 is odd and so i * 7 + 3 does not repeat
        // within 256. The last one is 59 * 7 + 3 = 416, stored as 160. A byte that was moved or
        // overwritten therefore shows in the comparison.
        for (int i = 0; i < 60; ++i) cfg.push_back(static_cast<char>(i * 7 + 3));
        cfg[0x22] = static_cast<char>(c.before);
        AddFile("th08.cfg", cfg);
    }
    AddFile("＠A/th08_01.rpy", "T8RP");
    WriteKelCfg("kt", kGame, 0);
    InstallGame("touch played.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    ClickButton(c.button);
    // The window mode is written before the game starts, so once the marker exists th08.cfg is
    // ready to be compared.
    ASSERT_NO_FATAL_FAILURE(WaitForGameAndWindow("played.txt"));

    // An existing file has to keep its length and every other byte. A missing one is created with
    // 35 bytes, just enough to reach offset 0x22 (34), all zero but for that byte.
    std::string expected = c.before >= 0 ? cfg : std::string(35, '\0');
    expected[0x22] = static_cast<char>(c.after);
    EXPECT_EQ(ReadFile(game() / "th08.cfg"), expected);
}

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

TEST_P(EitherButton, HidesTheWindowWhileTheGameRunsAndShowsItAsItWas) {
    AddFile("＠A/th08_01.rpy", "T8RP");
    AddFile("＠A/th08_02.rpy", "T8RP");
    AddFile("＠B/th08_07.rpy", "T8RP");
    WriteKelCfg("kt", kGame, 0);
    // The script first records the replays it finds, then signals its start and sleeps 1.5 s,
    // which leaves time to look at the hidden window. The new replay is saved after that, and
    // finished.txt comes last so that it stands for the whole run.
    InstallGame(
        "list seen.txt\ntouch started.txt\nsleep 1500\nsave th08_03.rpy T8RP new\ntouch "
        "finished.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    ASSERT_NO_FATAL_FAILURE(ClickFile("th08_02.rpy"));
    // Kept for the comparison after the game, when the view must be as the user left it.
    const auto files = ListBoxItems(C(IDC_FILE1));

    ClickButton(GetParam().button);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(game() / "started.txt"); }))
        << "the game did not start";
    EXPECT_FALSE(IsWindowVisible(main_)) << "the window shows while the game runs";
    // Confirms that the look at the hidden window fell within the run. With the game already over
    // it would prove nothing.
    EXPECT_FALSE(fs::exists(game() / "finished.txt"));
    ASSERT_NO_FATAL_FAILURE(WaitForGameAndWindow("finished.txt"));

    EXPECT_EQ(ReplaysIn(ReadFile(game() / "seen.txt")),
              (std::vector<std::string>{"th08_01.rpy", "th08_02.rpy"}))
        << "the game saw another set";
    // The game saves into the replay folder. That the file turns up in ＠A shows the copy back into
    // the set that was launched.
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(SetFolder("＠A") / "th08_03.rpy"); }));
    EXPECT_EQ(ListViewSelection(C(IDC_FL1)), 0);
    // ＠A now holds a third replay, but the view stays as it was; the list is not read again
    // because of a launch.
    EXPECT_EQ(ListBoxItems(C(IDC_FILE1)), files);
    EXPECT_FALSE(app_->WaitExit(0ms));
    EXPECT_TRUE(NoMessage()) << "a launch that did its whole job said something";
}

INSTANTIATE_TEST_SUITE_P(Launch, EitherButton,
                         ::testing::Values(ButtonCase{"Windowed", IDC_COMMAND1},
                                           ButtonCase{"FullScreen", IDC_COMMAND3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, LaunchWithoutAClickUsesTheFirstSet) {
    AddFile("＠A/th08_01.rpy", "T8RP");
    AddFile("＠B/th08_07.rpy", "T8RP");
    WriteKelCfg("kt", kGame, 0);
    InstallGame("list seen.txt\n");
    // Which set is first depends on the platform's listing order, so it is worked out here and
    // decides below which replay the game must have seen.
    const auto sets = SetsBreadthFirst(game());
    ASSERT_NO_FATAL_FAILURE(Start());
    ClickButton(IDC_COMMAND3);
    ASSERT_NO_FATAL_FAILURE(WaitForGameAndWindow("seen.txt"));
    EXPECT_EQ(ReplaysIn(ReadFile(game() / "seen.txt")),
              std::vector<std::string>{sets.front() == "＠A" ? "th08_01.rpy" : "th08_07.rpy"});
}

struct ExitCase {
    const char* name;  // also how the test output shows the row
    int check;
    bool ends;
    friend void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }
};

class ExitWithGame : public WindowTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitWithGame, EndsTheProgramOnlyWhenChecked) {
    const auto& c = GetParam();
    AddFile("＠A/th08_01.rpy", "T8RP");
    WriteKelCfg("kt", kGame, c.check);
    InstallGame("touch played.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    // Typed but not yet saved, so finding it in kel.cfg shows that an ending through the game
    // writes the boxes just as closing does.
    ASSERT_TRUE(ReplaceText(C(IDC_TEXT1), "neu"));
    ClickButton(IDC_COMMAND1);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(game() / "played.txt"); }))
        << "the game did not run";
    if (c.ends) {
        // kel.cfg is read only after the process has ended, when writing it is surely over.
        ASSERT_TRUE(app_->WaitExit()) << "the program still runs after the game";
        const auto lines = Lines(ReadFile(game() / "kel.cfg"));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "neu");
        EXPECT_EQ(lines[1], kGame);
        EXPECT_EQ(Trim(lines[2]), std::to_string(c.check));
    } else {
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main_) != FALSE; }));
        // Waits half a second for an ending that must not come; a check without waiting could pass
        // just before a late exit.
        EXPECT_FALSE(app_->WaitExit(500ms)) << "the program ended";
        EXPECT_EQ(CheckState(C(IDC_CHECK1)), c.check);
    }
}

// Of the three states only checked ends the program. Greyed keeps it open like cleared, although
// its number in kel.cfg is not zero.
INSTANTIATE_TEST_SUITE_P(Check1, ExitWithGame,
                         ::testing::Values(ExitCase{"Checked", BST_CHECKED, true},
                                           ExitCase{"Cleared", BST_UNCHECKED, false},
                                           ExitCase{"Greyed", BST_INDETERMINATE, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What a launch did not do ----

constexpr char kAnotherLaunch[] =
    "ほかの起動がまだ終わってないよ（ゲームが動いてるかも）。ゲームを閉じてからもう一度どうぞ";
// The refusal messages that follow each state that the game was not started. The tests compare
// them whole and check separately that this is true.
constexpr char kReplayIsLink[] =
    "replayフォルダがリンクになってるので、ゲームは起動しなかったよ。"
    "replayを普通のフォルダにしてね";
constexpr char kSetIsReplay[] =
    "選んだフォルダがreplayフォルダそのもの（リンク）なので、ゲームは起動しなかったよ。"
    "普通のフォルダを選んでね";
constexpr char kCannotSave[] =
    "replayにしかないリプレイをしまえなかったので、ゲームは起動しなかったよ。"
    "ディスクの空きを作るか、そのファイルを開いてるソフトを閉じてね";
constexpr char kCannotSwitchIn[] =
    "replayフォルダを入れ替えられなかったので、ゲームは起動しなかったよ。"
    "replayのファイルを開いてるソフトを閉じるか、ディスクの空きを作ってね";
constexpr char kCannotWriteNote[] =
    "起動のメモを書き込めなかったので、ゲームは起動しなかったよ。"
    "ディスクの空きを作るか、フォルダに書き込めるか確かめてね";
constexpr char kNoLock[] =
    "起動の準備ができなかったので、ゲームは起動しなかったよ。少し待ってもう一度どうぞ";

// The headline gives the sum, and each reason with a count above zero adds a line. With 2 and 1 it
// speaks of 3 replays and then lists both counts; with 2 and 0 the second line is missing.
std::string RescuedText(const std::string& set, int onlyInReplay, int setHadAnother) {
    std::string text = "リプレイ" + std::to_string(onlyInReplay + setHadAnother) +
                       "個を、新しく作ったフォルダにしまっておいたよ：\n" + set;
    if (onlyInReplay) text += "\n・replayにしかなかった：" + std::to_string(onlyInReplay) + "個";
    if (setHadAnother)
        text +=
            "\n・フォルダに同じ名前の別のファイルがあった：" + std::to_string(setHadAnother) + "個";
    return text;
}

// `listed` are the names the box shows, `more` how many it only counts.
std::string NotSavedText(const std::vector<std::string>& listed, int more) {
    // For ten listed names and `more` = 2 the headline says 12, then come the ten names and a last
    // line that counts the other 2. With `more` = 0 that last line is left out.
    std::string text = "リプレイ" + std::to_string(static_cast<int>(listed.size()) + more) +
                       "個がまだreplayにしかないよ。消えてはいないので、次の起動でしまうね";
    for (const auto& name : listed) text += "\n" + name;
    if (more) text += "\nほか" + std::to_string(more) + "個";
    return text;
}

// Pads to two digits: Slot(3) is "th08_03.rpy". That is 11 characters and the closing NUL, which
// fits the buffer of 16.
std::string Slot(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "th08_%02d.rpy", n);
    return name;
}

// Any failure to read the attributes counts as absent, not just a missing name.
bool Exists(const fs::path& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Makes `link` a host symbolic link to the folder `target`; Wine makes none
// itself. False where the test cannot make one.
bool MakeFolderLink(const fs::path& target, const fs::path& link) {
    // Without Wine this gives false at once, and the caller skips the cases that need a link.
    if (!RunningUnderWine()) return false;
    // The link is made by a program of the host system, which needs host paths. StartHostProgram
    // tells only that ln was started, so the link itself is awaited.
    auto from = UnixPath(target);
    auto to = UnixPath(link);
    return from && to &&
           StartHostProgram(L"/bin/ln", {L"-s", WinDLL::ToWide(*from), WinDLL::ToWide(*to)}) &&
           WaitUntil([&] { return Exists(link); }, 5s);
}

// Removes a link made by MakeFolderLink while its target is still there:
// Wine would remove through it what it leads to.
void RemoveFolderLink(const fs::path& link) {
    // Does its best without reporting: a path that cannot be converted or a program that cannot be
    // started is passed over. The wait makes sure that the link is gone before anything deletes
    // the folder around it.
    auto at = UnixPath(link);
    if (at && StartHostProgram(L"/bin/rm", {L"-f", WinDLL::ToWide(*at)}))
        WaitUntil([&] { return !Exists(link); }, 5s);
}

// The bytes of every replay below `root`: each must still be somewhere after
// a launch, whatever it did not do.
std::set<std::string> ReplayBytes(const fs::path& root) {
    // Compares by contents and not by name, so a replay that was moved or renamed counts as kept.
    // Equal files fall together into one entry, hence the tests give each replay bytes of its own.
    std::set<std::string> bytes;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".rpy" && it->is_regular_file(ec))
            bytes.insert(ReadFile(it->path()));
    return bytes;
}

// The two ways to launch a set: a click in the window, or kel.exe started with the set as its
// argument. The second shows no main window, so its boxes are collected by the child process
// helper.
enum class Mode { Window, CommandLine };

class MessageTest : public WindowTest {
protected:
    // The order matters. Held files are let go first, then the program and its game are ended, and
    // last the links are removed, while both their targets and the temporary folder still exist.
    void TearDown() override {
        held_.clear();
        WindowTest::TearDown();
        for (const auto& link : links_) RemoveFolderLink(link);
    }

    void Link(const fs::path& target, const fs::path& link) {
        // GTEST_SKIP leaves only this helper. The test body has to ask IsSkipped afterwards,
        // because ASSERT_NO_FATAL_FAILURE does not stop for a skip.
        if (!MakeFolderLink(target, link)) GTEST_SKIP() << "no folder links here";
        links_.push_back(link);
    }

    // A replay with bytes of its own, last written `hoursOld` hours ago.
    void PutReplay(const std::string& relative, const std::string& bytes, int hoursOld) {
        AddFile(relative, bytes);
        // Set after writing, since writing would bring the time back to now.
        fs::last_write_time(game() / U8(relative),
                            fs::file_time_type::clock::now() - std::chrono::hours(hoursOld));
    }

    // ＠A and ＠B, which share a slot with different replays, and the replay
    // folder as a launch of ＠B left it: every replay is in a set.
    void PutTwoSets() {
        // th08_01.rpy is in both sets with different bytes, length and time. A launch that mixed
        // up the sets would be seen in that slot.
        PutReplay("＠A/th08_01.rpy", "T8RP ＠A one", 50);
        PutReplay("＠A/th08_02.rpy", "T8RP ＠A two", 49);
        PutReplay("＠B/th08_01.rpy", "T8RP ＠B one, longer", 48);
        PutReplay("＠B/th08_05.rpy", "T8RP ＠B five", 47);
        fs::create_directories(game() / "replay");
        // The copies agree with ＠B in bytes and time, so nothing in the replay folder exists only
        // there and a launch has nothing to rescue.
        for (const char* name : {"th08_01.rpy", "th08_05.rpy"})
            testsupport::CopyKeepingTime(SetFolder("＠B") / name, game() / "replay" / name);
    }

    // Opens a file without sharing, as a virus scanner or a backup tool may:
    // nobody else can read, replace or remove it until the test ends or
    // `held_` is cleared.
    void Hold(const std::string& relative) {
        // Read before the file is opened below, because afterwards the test cannot read it either.
        // ReplayBytes misses held files for that reason, and heldBytes_ fills the gap.
        if (U8(relative).extension() == ".rpy") heldBytes_.insert(ReadFile(game() / U8(relative)));
        // A share mode of 0 refuses every further open, for reading, writing or deleting, for as
        // long as the handle lives.
        ScopedHandle file(CreateFileW((game() / U8(relative)).c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file) << "cannot hold " << relative;
        // The handle moves into held_, which keeps the file locked past the end of this helper.
        held_.push_back(std::move(file));
    }

    // Returns the result instead of asserting, so that each caller can say what the missing file
    // means.
    bool WaitForFile(const std::string& relative) {
        return WaitUntil([&] { return fs::exists(game() / U8(relative)); });
    }

    // Every file directly in the folder, with its bytes.
    testsupport::FileMap Replays(const std::string& folder) const {
        return testsupport::FileContents(SetFolder(folder));
    }

    std::vector<std::string> RescueSets() const {
        std::vector<std::string> sets;
        for (const auto& e : fs::directory_iterator(game())) {
            const std::string name = WinDLL::PathUtf8(e.path().filename());
            // rfind with position 0 tests for the beginning of the name. Sets made to keep replays
            // begin with this prefix, blank included, so the sets a test made itself are not
            // counted.
            if (e.is_directory() && name.rfind("＠退避 ", 0) == 0) sets.push_back(name);
        }
        return sets;
    }

    struct Run {
        // Empty when the program did not start. An empty value equals no number, so a comparison
        // with an exit code fails then as well.
        std::optional<int> exitCode;
        std::vector<std::string> messages;  // the boxes it showed, answered with OK
    };

    // kel.exe started with `set` as a shortcut starts it; `whileRunning`
    // runs once it has started.
    Run RunKel(const std::string& set, const std::function<void()>& whileRunning = {}) {
        testsupport::ChildProcess kel(kel_, set);
        if (!kel.started()) {
            ADD_FAILURE() << "kel.exe did not start";
            return {};
        }
        // Runs on the thread of the test, before the wait for the end. The callback has to wait by
        // itself for the moment it needs, such as a marker file of the game; a failure in it does
        // not keep the program from being waited for.
        if (whileRunning) whileRunning();
        Run run;
        run.exitCode = kel.Wait(60s);
        run.messages = kel.MessageTexts();
        return run;
    }

    // Clearing it frees all files and named objects at once. Tests do so before reading replays
    // that were held.
    std::vector<ScopedHandle> held_;
    std::set<std::string> heldBytes_;  // what the held files hold
    // Links made so far, noted right after their creation, so that TearDown removes them even when
    // the test stops half-way.
    std::vector<fs::path> links_;
};

struct RefusalCase {
    const char* name;  // also how the test output shows the row
    enum Cause {
        AnotherLaunch,
        ReplayIsLink,
        SetIsReplay,
        CannotSave,
        CannotSwitchIn,
        CannotWriteNote,
        NoLock
    } cause;
    const char* set;                    // the set launched
    // More than one text means that the boxes follow each other, each appearing once the one
    // before is answered.
    std::vector<std::string> messages;  // the boxes, in order
    const char* shot;                   // screenshot of the first box, in the window
    friend void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }
};

class Refusals : public MessageTest,
                 public ::testing::WithParamInterface<std::tuple<RefusalCase, Mode>> {
protected:
    // Makes the launch of ＠A or ＠R fail for `cause`, for real.
    void MakeItFail(RefusalCase::Cause cause) {
        switch (cause) {
            case RefusalCase::AnotherLaunch:
                break;  // StartFirstLaunch, once the window is there
            case RefusalCase::ReplayIsLink:
                // PutTwoSets has made a real replay folder, and it has to go before a link can
                // take its name. Its replays are copies of those in ＠B, so none is lost by this.
                fs::remove_all(game() / "replay");
                Link(SetFolder("＠B"), game() / "replay");
                break;
            case RefusalCase::SetIsReplay:
                // ＠R becomes a second name for the replay folder, so the chosen set and the folder
                // to be filled are the same place.
                Link(game() / "replay", SetFolder("＠R"));
                break;
            case RefusalCase::CannotSave:
                // The player's own replay, which no set holds, cannot be read.
                PutReplay("replay/th08_09.rpy", "T8RP mine nine", 30);
                // The replay must be written before it is held; afterwards nobody can open it, the
                // program included.
                Hold("replay/th08_09.rpy");
                break;
            case RefusalCase::CannotSwitchIn:
                // ＠B's copy cannot be removed to make room for ＠A.
                Hold("replay/th08_05.rpy");
                break;
            case RefusalCase::CannotWriteNote:
                // The token of a launch long gone cannot be replaced.
                AddFile(".kel-launch", "0123456789abcdef\n");
                Hold(".kel-launch");
                break;
            case RefusalCase::NoLock: {
                // Another kind of object has the name of the folder's lock.
                const auto identity = WinDLL::IdentityOf(game());
                ASSERT_TRUE(identity);
                char name[96];
                // Has to match the name that the program builds, from volume and file identity in
                // hexadecimal. If the program's format changes, this one must follow, or the name
                // taken here is another one and the launch goes through.
                std::snprintf(name, sizeof name, "Local\\kel-launch-%llx-%llx",
                              static_cast<unsigned long long>(identity->volume),
                              static_cast<unsigned long long>(identity->file));
                // Named Windows objects share one name space across most kinds. While an event has
                // the name, a lock of another kind can be neither created nor opened under it.
                // held_ keeps the event alive until the checks are done.
                ScopedHandle taken(
                    CreateEventW(nullptr, TRUE, FALSE, WinDLL::ToWide(name).c_str()));
                ASSERT_TRUE(taken);
                held_.push_back(std::move(taken));
                break;
            }
        }
    }

    // A launch of ＠A from the command line whose game is still running.
    void StartFirstLaunch() {
        // The first game signals its start and then runs for 4 s, the time in which the second
        // launch has to be refused. The script is replaced only after the signal, when this game
        // is already at work on its own.
        WriteFile(game() / "th08.script", "touch first.txt\nsleep 4000\n");
        firstLaunch_ = std::make_unique<testsupport::ChildProcess>(kel_, "＠A");
        ASSERT_TRUE(firstLaunch_->started());
        ASSERT_TRUE(WaitForFile("first.txt")) << "the first launch's game did not start";
        // Only a game started by the second launch gets this far.
        WriteFile(game() / "th08.script", "touch played.txt\n");
    }

    // Set for the AnotherLaunch case and null for the rest, so the test uses it to tell whether a
    // first launch has to be followed to its end.
    std::unique_ptr<testsupport::ChildProcess> firstLaunch_;
};

TEST_P(Refusals, SayWhyAndStartNoGame) {
    const auto& [c, mode] = GetParam();
    PutTwoSets();
    WriteKelCfg("kt", kGame, 1);  // a game that never ran does not end the program
    InstallGame("touch played.txt\n");
    ASSERT_NO_FATAL_FAILURE(MakeItFail(c.cause));
    // Reached when MakeItFail could make no link: the skip ended just the helper it was raised in.
    if (IsSkipped()) return;
    if (mode == Mode::Window) {
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    if (c.cause == RefusalCase::AnotherLaunch) {
        ASSERT_NO_FATAL_FAILURE(StartFirstLaunch());
    }
    // Taken after the failure has been set up and before the launch, so that they show what the
    // launch changed and not what the setup did.
    const auto setA = Replays("＠A"), setB = Replays("＠B");
    // A held replay cannot be read and shows as empty bytes. That entry is replaced by the
    // contents noted when the file was held, which gives the full list of what must survive.
    auto replays = ReplayBytes(game());
    replays.erase("");  // the held files, which cannot be read now
    replays.insert(heldBytes_.begin(), heldBytes_.end());

    std::vector<std::string> said;
    if (mode == Mode::Window) {
        ASSERT_NO_FATAL_FAILURE(ClickSet(c.set));
        ClickButton(IDC_COMMAND1);
        // The first box goes with the screenshot; the loop then takes as many more as the row
        // expects. One box too many is caught by NoMessage, one too few by TakeMessage.
        said.push_back(TakeMessage(Icon::Exclamation, c.shot));
        while (said.size() < c.messages.size()) said.push_back(TakeMessage(Icon::Exclamation));
        EXPECT_TRUE(NoMessage());
        EXPECT_TRUE(IsWindowVisible(main_));
        EXPECT_FALSE(app_->WaitExit(0ms)) << "the program ended with a game that never ran";
    } else {
        const Run run = RunKel(c.set);
        // A refused launch ends with 1 on the command line, so a caller can tell it from one that
        // went through, which ends with 0.
        EXPECT_EQ(run.exitCode, 1);
        said = run.messages;
    }
    EXPECT_EQ(said, c.messages);
    EXPECT_FALSE(fs::exists(game() / "played.txt")) << "the game started";
    EXPECT_EQ(Replays("＠A"), setA);
    EXPECT_EQ(Replays("＠B"), setB);
    // A launch that is refused must not leave a new set behind either.
    EXPECT_EQ(RescueSets(), std::vector<std::string>{});
    // Lets go of the files first. Without this the walk below could not read them and would report
    // the held replays as lost.
    held_.clear();
    const auto after = ReplayBytes(game());
    for (const auto& bytes : replays) EXPECT_TRUE(after.count(bytes)) << "lost: " << bytes;

    if (firstLaunch_) {
        // The first launch goes on as if nothing had happened.
        EXPECT_EQ(firstLaunch_->Wait(30s), 0);
        EXPECT_EQ(firstLaunch_->MessageTexts(), std::vector<std::string>{});
        // Neither launch may have written it: the first came from the command line, and the second
        // was refused before it got to the window mode.
        EXPECT_FALSE(fs::exists(game() / "th08.cfg")) << "the running game's window mode changed";
    }
}

// Seven causes times two modes make 14 tests. CannotSaveReplays is the one row with two boxes: the
// refusal, then the list of what is still only in the replay folder.
INSTANTIATE_TEST_SUITE_P(
    Causes, Refusals,
    ::testing::Combine(
        ::testing::Values(RefusalCase{"AnotherLaunchRunning",
                                      RefusalCase::AnotherLaunch,
                                      "＠A",
                                      {kAnotherLaunch},
                                      "message-another-launch"},
                          RefusalCase{"ReplayFolderIsLink",
                                      RefusalCase::ReplayIsLink,
                                      "＠A",
                                      {kReplayIsLink},
                                      "message-replay-folder-is-link"},
                          RefusalCase{"SetIsReplayFolder",
                                      RefusalCase::SetIsReplay,
                                      "＠R",
                                      {kSetIsReplay},
                                      "message-set-is-replay-folder"},
                          RefusalCase{"CannotSaveReplays",
                                      RefusalCase::CannotSave,
                                      "＠A",
                                      {kCannotSave, NotSavedText({"th08_09.rpy"}, 0)},
                                      "message-cannot-save-replays"},
                          RefusalCase{"CannotSwitchIn",
                                      RefusalCase::CannotSwitchIn,
                                      "＠A",
                                      {kCannotSwitchIn},
                                      "message-cannot-switch-in"},
                          RefusalCase{"CannotWriteNote",
                                      RefusalCase::CannotWriteNote,
                                      "＠A",
                                      {kCannotWriteNote},
                                      "message-cannot-write-note"},
                          RefusalCase{
                              "NoLock", RefusalCase::NoLock, "＠A", {kNoLock}, "message-no-lock"}),
        ::testing::Values(Mode::Window, Mode::CommandLine)),
    [](const auto& info) {
        // Joins cause and mode, for example "NoLockFromTheCommandLine", because each combination
        // needs a name of its own.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Mode::Window ? "InTheWindow" : "FromTheCommandLine");
    });

struct ModeCase {
    const char* name;  // also how the test output shows the row
    Mode mode;
    int exitWithGame;
    const char* shot;  // screenshot of the box
    friend void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }
};

// Shared by two suites. The window is tried with Check1 cleared and checked, because a program
// that ends with its game still has to show its message and wait for the answer before it goes.
const auto kModes =
    ::testing::Values(ModeCase{"InTheWindow", Mode::Window, 0, nullptr},
                      ModeCase{"InTheWindowEndingWithTheGame", Mode::Window, 1, nullptr},
                      ModeCase{"FromTheCommandLine", Mode::CommandLine, 0, nullptr});

class Rescued : public MessageTest, public ::testing::WithParamInterface<ModeCase> {
protected:
    // First use: the player's own replays are in the replay folder, one under
    // a name ＠A uses for another. The game saves over th08_02.rpy, which the
    // player changes in ＠A meanwhile.
    void PutFirstUse(int exitWithGame) {
        // ＠A is older than the replays in the replay folder, and th08_01.rpy exists in both with
        // different bytes. Neither copy may replace the other.
        PutReplay("＠A/th08_01.rpy", "T8RP ＠A one", 50);
        PutReplay("＠A/th08_02.rpy", "T8RP ＠A two", 49);
        PutReplay("replay/th08_01.rpy", "T8RP mine one, longer", 30);
        PutReplay("replay/th08_05.rpy", "T8RP mine five", 29);
        WriteKelCfg("kt", kGame, exitWithGame);
        // The sleep of 2 s leaves time for ChangeTheSetDuringTheGame before the game saves over
        // the same slot.
        InstallGame("touch started.txt\nsleep 2000\nsave th08_02.rpy T8RP game two\n");
    }

    void ChangeTheSetDuringTheGame() {
        // Waits until the game runs, so ＠A has already been copied to the replay folder when it is
        // changed here. An earlier change would simply be launched along with the set and cause no
        // conflict.
        ASSERT_TRUE(WaitForFile("started.txt")) << "the game did not start";
        PutReplay("＠A/th08_02.rpy", "T8RP ＠A two, changed by the player", 1);
    }

    void ExpectEveryReplayKept(const std::string& rescueSet) {
        // Compares the complete contents of both folders. A file too many fails just like a
        // missing one, and ＠A must keep the player's version of th08_02.rpy.
        EXPECT_EQ(Replays(rescueSet),
                  (testsupport::FileMap{{"th08_01.rpy", "T8RP mine one, longer"},
                                        {"th08_02.rpy", "T8RP game two"},
                                        {"th08_05.rpy", "T8RP mine five"}}));
        EXPECT_EQ(Replays("＠A"),
                  (testsupport::FileMap{{"th08_01.rpy", "T8RP ＠A one"},
                                        {"th08_02.rpy", "T8RP ＠A two, changed by the player"}}));
    }
};

TEST_P(Rescued, TellsTheNewSetItsReplaysAndWhy) {
    const auto& c = GetParam();
    PutFirstUse(c.exitWithGame);
    if (c.mode == Mode::CommandLine) {
        const Run run = RunKel("＠A", [&] { ChangeTheSetDuringTheGame(); });
        EXPECT_EQ(run.exitCode, 0);
        const auto sets = RescueSets();
        ASSERT_EQ(sets.size(), 1u);
        // The name of the new set is known only after the run, so the expected text is built from
        // the folder found on disk. Its counts, 2 and 1, add up to the three files that
        // ExpectEveryReplayKept looks for.
        EXPECT_EQ(run.messages, std::vector<std::string>{RescuedText(sets[0], 2, 1)});
        ExpectEveryReplayKept(sets[0]);
        return;
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    ClickButton(IDC_COMMAND1);
    ASSERT_NO_FATAL_FAILURE(ChangeTheSetDuringTheGame());
    // Waits for the box but leaves it open, so the state of the window behind it can be checked.
    // TakeMessage finds the same box again further down and closes it.
    ASSERT_TRUE(WaitMessageBox(app_->id(), main_, 30s)) << "no message after the game";

    // The box comes once the window is back, with the new set in the list
    // and the launched set still selected.
    const auto sets = RescueSets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_TRUE(IsWindowVisible(main_));
    HWND fl1 = C(IDC_FL1);
    const auto items = ListViewItems(fl1);
    // The new set has to stand where a fresh start would list it, not just at the end.
    EXPECT_EQ(items, SetsBreadthFirst(game()));
    EXPECT_NE(std::find(items.begin(), items.end(), sets[0]), items.end());
    // The new set may shift the rows, so the selection is checked by name. Its range is asserted
    // first, as the index is used right after.
    const int selected = ListViewSelection(fl1);
    ASSERT_GE(selected, 0);
    ASSERT_LT(selected, static_cast<int>(items.size()));
    EXPECT_EQ(items[selected], "＠A");
    // Just one of the two window rows takes the picture, so the file is written once per run.
    EXPECT_EQ(TakeMessage(Icon::Information, c.exitWithGame ? nullptr : "message-rescued"),
              RescuedText(sets[0], 2, 1));
    if (c.exitWithGame) {
        EXPECT_TRUE(app_->WaitExit()) << "the program did not end with the game";
    } else {
        EXPECT_TRUE(NoMessage());
        EXPECT_FALSE(app_->WaitExit(0ms));
        // A click on the new set shows what it keeps.
        ASSERT_NO_FATAL_FAILURE(ClickSet(sets[0]));
        EXPECT_TRUE(WaitUntil(
            [&] {
                return Sorted(ListBoxItems(C(IDC_FILE1))) ==
                       std::vector<std::string>{"th08_01.rpy", "th08_02.rpy", "th08_05.rpy"};
            },
            3s));
    }
    ExpectEveryReplayKept(sets[0]);
}

INSTANTIATE_TEST_SUITE_P(Modes, Rescued, kModes,
                         [](const auto& info) { return std::string(info.param.name); });

class NotSaved : public MessageTest, public ::testing::WithParamInterface<ModeCase> {
protected:
    // From 3 to 14 are 12 replays, two more than the ten names the message lists, so both its list
    // and its count of the rest are tested.
    static constexpr int kFirst = 3, kLast = 14;  // the slots the game saves

    // The number of plus signs equals the slot, so each replay differs from the others in bytes
    // and in length: slot 3 holds "T8RP game +++".
    static std::string GameReplay(int slot) {
        return "T8RP game " + std::string(static_cast<std::size_t>(slot), '+');
    }

    void PutGameThatSavesTwelve(int exitWithGame) {
        PutReplay("＠A/th08_01.rpy", "T8RP ＠A one", 50);
        WriteKelCfg("kt", kGame, exitWithGame);
        // All saves come before saved.txt, and the sleep follows it. When the marker appears the
        // files are complete, and there are 2 s left to hold them before the game ends.
        std::string script;
        for (int slot = kFirst; slot <= kLast; ++slot)
            script += "save " + Slot(slot) + " " + GameReplay(slot) + "\n";
        InstallGame(script + "touch saved.txt\nsleep 2000\n");
    }

    // While the game still runs another program opens its new replays
    // without sharing: the switch-out can copy them nowhere.
    void HoldTheGamesReplays() {
        // The files have to exist before they can be held, and the game must not be over yet, or
        // the copy into the set would already have been made.
        ASSERT_TRUE(WaitForFile("saved.txt")) << "the game did not save";
        for (int slot = kFirst; slot <= kLast; ++slot)
            ASSERT_NO_FATAL_FAILURE(Hold("replay/" + Slot(slot)));
    }

    std::string Expected() const {
        std::vector<std::string> listed;
        // Slots 3 to 12 are named. The remainder is 14 - 3 + 1 - 10 = 2, the replays in slots 13
        // and 14.
        for (int slot = kFirst; slot < kFirst + 10; ++slot) listed.push_back(Slot(slot));
        return NotSavedText(listed, kLast - kFirst + 1 - 10);
    }

    testsupport::FileMap AllReplays() const {
        testsupport::FileMap all{{"th08_01.rpy", "T8RP ＠A one"}};
        for (int slot = kFirst; slot <= kLast; ++slot) all[Slot(slot)] = GameReplay(slot);
        return all;
    }

    // Nothing is lost: the game's replays wait in the replay folder under the
    // launch's note.
    void ExpectTheyWaitInTheReplayFolder() {
        // Released first, since held files cannot be read for the comparison and could not be
        // saved by the next launch either.
        held_.clear();
        auto inReplay = Replays("replay");
        // Erasing does two things: the count proves that the note is there, and without it the map
        // can be compared with the replays alone.
        EXPECT_EQ(inReplay.erase(".kel-owner"), 1u) << "the note of the launch is gone";
        EXPECT_EQ(inReplay, AllReplays());
        EXPECT_EQ(Replays("＠A"), (testsupport::FileMap{{"th08_01.rpy", "T8RP ＠A one"}}));
        EXPECT_EQ(RescueSets(), std::vector<std::string>{});
        // Also prepares the next launch: a short game that saves nothing, so whatever reaches ＠A
        // afterwards comes from the run before.
        WriteFile(game() / "th08.script", "touch second.txt\n");
    }
};

TEST_P(NotSaved, ListsThemAndTheNextLaunchSavesThem) {
    const auto& c = GetParam();
    PutGameThatSavesTwelve(c.exitWithGame);
    if (c.mode == Mode::CommandLine) {
        const Run run = RunKel("＠A", [&] { HoldTheGamesReplays(); });
        // The game did run, but replays were left unsaved, and that alone makes the exit code 1.
        // The next launch saves them without a message and ends with 0.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.messages, std::vector<std::string>{Expected()});
        ExpectTheyWaitInTheReplayFolder();
        const Run next = RunKel("＠A");
        EXPECT_EQ(next.exitCode, 0);
        EXPECT_EQ(next.messages, std::vector<std::string>{});
    } else {
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
        ClickButton(IDC_COMMAND1);
        ASSERT_NO_FATAL_FAILURE(HoldTheGamesReplays());
        // Each copy is tried a while before it counts as failed.
        EXPECT_EQ(
            TakeMessage(Icon::Exclamation, c.exitWithGame ? nullptr : "message-not-saved", 60s),
            Expected());
        EXPECT_TRUE(NoMessage());
        ExpectTheyWaitInTheReplayFolder();
        if (c.exitWithGame) {
            EXPECT_TRUE(app_->WaitExit()) << "the program did not end with the game";
            // In this row the program has ended along with the game, so the second launch needs a
            // new process. No set is clicked after it; ＠A is the only one and is used as the
            // first.
            ASSERT_NO_FATAL_FAILURE(Start());
        }
        ClickButton(IDC_COMMAND1);
        if (c.exitWithGame) {
            // A box would keep it from ending.
            ASSERT_TRUE(WaitForFile("second.txt")) << "the game did not run";
            EXPECT_TRUE(app_->WaitExit()) << "the program did not end with the game";
        } else {
            // Fits only the row whose window comes back. A program that ends with its game never
            // shows it again, which is why the other branch waits for the exit.
            ASSERT_NO_FATAL_FAILURE(WaitForGameAndWindow("second.txt"));
            EXPECT_TRUE(NoMessage());
        }
    }
    // The set ends with 13 replays, its own and the 12 of the first game, although the second game
    // saved none.
    EXPECT_EQ(Replays("＠A"), AllReplays());
}

INSTANTIATE_TEST_SUITE_P(Modes, NotSaved, kModes,
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageTest, ALaunchThatDidItsWholeJobSaysNothingFromTheCommandLine) {
    // The replay folder holds just copies of ＠B, so launching ＠A switches them out with nothing to
    // rescue and nothing to tell.
    PutTwoSets();
    WriteKelCfg("kt", kGame, 0);
    InstallGame("save th08_03.rpy T8RP game three\n");
    const Run run = RunKel("＠A");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.messages, std::vector<std::string>{});
    EXPECT_EQ(ReadFile(SetFolder("＠A") / "th08_03.rpy"), "T8RP game three");
}

// ---- While the game runs ----

TEST_F(MessageTest, WhileTheGameRunsTheWindowAnswersButTakesNothing) {
    PutTwoSets();
    WriteKelCfg("kt", kGame, 0);
    // The game sleeps 3 s after its start. All messages sent below have to be handled in that
    // time, and finished.txt tells whether it was enough.
    InstallGame(
        "touch started.txt\nsleep 3000\nsave th08_03.rpy T8RP game three\ntouch finished.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    // Noted before the launch, since a posted click on Check1 must leave no trace once the window
    // is back.
    const int check = CheckState(C(IDC_CHECK1));
    ClickButton(IDC_COMMAND1);
    ASSERT_TRUE(WaitForFile("started.txt")) << "the game did not start";

    // A program that tells every window of a setting gets its answer at once.
    DWORD_PTR answer = 0;
    auto start = std::chrono::steady_clock::now();
    // A broadcast asks each top-level window in turn, so one that does not answer would hold up
    // the sender. The main window is asked alone afterwards, which tells a slow kel.exe from a
    // slow neighbour.
    EXPECT_TRUE(SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000,
                                    &answer));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(SendMessageTimeoutW(main_, WM_SETTINGCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer))
        << "the window does not answer while the game runs";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);

    // Neither a close request nor what the buttons send does anything now.
    PostMessageW(main_, WM_CLOSE, 0, 0);
    // The window is hidden and cannot be clicked, so the messages its controls would send are
    // posted directly. Posting does not wait, hence the pause before the checks.
    for (int id : {IDC_COMMAND1, IDC_COMMAND3, IDC_CHECK1})
        PostMessageW(main_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(C(id)));
    Settle(main_);
    EXPECT_FALSE(IsWindowVisible(main_));
    // Makes sure that the posted messages arrived during the run and not after it, when they would
    // rightly be obeyed.
    EXPECT_FALSE(fs::exists(game() / "finished.txt")) << "the game was over too soon for the test";

    ASSERT_NO_FATAL_FAILURE(WaitForGameAndWindow("finished.txt"));
    EXPECT_TRUE(NoMessage()) << "a second launch was tried";
    EXPECT_FALSE(app_->WaitExit(0ms)) << "the close request ended the program";
    EXPECT_EQ(CheckState(C(IDC_CHECK1)), check);
    // Command1 has set this byte to 1. If the posted click on Command3 had led to a launch, it
    // would be 0 now.
    EXPECT_EQ(ReadFile(game() / "th08.cfg").substr(0x22, 1), "\x01") << "a full-screen launch ran";
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(SetFolder("＠A") / "th08_03.rpy"); }));
    // Once the window is back, it closes as always.
    ASSERT_NO_FATAL_FAILURE(CloseMainWindow());
}

TEST_F(MessageTest, SessionEndingDuringTheGameEndsKelAndTheNextLaunchSavesTheGamesReplay) {
    PutTwoSets();
    WriteKelCfg("kt", kGame, 0);
    InstallGame(
        "touch started.txt\nsleep 3000\nsave th08_03.rpy T8RP game three\ntouch finished.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    // An unsaved edit, to show that the settings are written even when the session ends while a
    // game is running.
    ASSERT_TRUE(ReplaceText(C(IDC_TEXT1), "neu"));
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    ClickButton(IDC_COMMAND1);
    ASSERT_TRUE(WaitForFile("started.txt")) << "the game did not start";

    DWORD_PTR answer = 0;
    // Windows asks first with this message, and an answer other than zero agrees to the end of the
    // session. The end itself is announced by WM_ENDSESSION afterwards.
    ASSERT_TRUE(SendMessageTimeoutW(main_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                    SMTO_ABORTIFHUNG, 1000, &answer));
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "kel held the session up";
    // kel may end before it answers.
    SendMessageTimeoutW(main_, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 1000,
                        &answer);
    ASSERT_TRUE(app_->WaitExit(5s)) << "kel still runs after the session ended";
    EXPECT_FALSE(fs::exists(game() / "finished.txt")) << "the game was over too soon for the test";
    // `at` throws for an empty file, which fails the test instead of reading past the end.
    EXPECT_EQ(Lines(ReadFile(game() / "kel.cfg")).at(0), "neu");

    // The game outlives kel.exe and saves its replay into the replay folder, with nobody left to
    // move it into the set.
    ASSERT_TRUE(WaitForFile("finished.txt"));
    ASSERT_TRUE(app_->WaitExit());
    // The note stays behind because no one finished the launch. From it the next launch can tell
    // that the replay belongs to ＠A.
    EXPECT_TRUE(fs::exists(game() / "replay" / ".kel-owner")) << "the launch's note is gone";
    EXPECT_FALSE(fs::exists(SetFolder("＠A") / "th08_03.rpy"));

    // The next launch, of another set, first saves the game's replay in ＠A.
    WriteFile(game() / "th08.script", "touch second.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠B"));
    ClickButton(IDC_COMMAND1);
    ASSERT_NO_FATAL_FAILURE(WaitForGameAndWindow("second.txt"));
    EXPECT_TRUE(NoMessage());
    // The replay goes to the set it was played with and not to ＠B, the one being launched. The
    // comparison below shows that ＠B got nothing extra.
    EXPECT_EQ(ReadFile(SetFolder("＠A") / "th08_03.rpy"), "T8RP game three");
    EXPECT_EQ(Replays("＠B"), (testsupport::FileMap{{"th08_01.rpy", "T8RP ＠B one, longer"},
                                                    {"th08_05.rpy", "T8RP ＠B five"}}));
}

// ---- Check1 ----

struct Check1Case {
    const char* name;  // also how the test output shows the row
    int fromKelCfg;
    // One expected state per click, so the length of the list also sets how often the box is
    // clicked.
    std::vector<int> afterEachClick;
    friend void PrintTo(const Check1Case& c, std::ostream* out) { *out << c.name; }
};

class Check1Clicks : public WindowTest, public ::testing::WithParamInterface<Check1Case> {};

TEST_P(Check1Clicks, ToggleBetweenClearedAndChecked) {
    const auto& c = GetParam();
    WriteKelCfg("kt", kGame, c.fromKelCfg);
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND check1 = C(IDC_CHECK1);
    // Confirms the starting state. For the greyed row it also shows that 2 in kel.cfg reaches the
    // control.
    ASSERT_EQ(CheckState(check1), c.fromKelCfg);
    for (std::size_t i = 0; i < c.afterEachClick.size(); ++i) {
        ASSERT_TRUE(BringToFront(main_));
        Click(check1);
        EXPECT_TRUE(WaitUntil([&] { return CheckState(check1) == c.afterEachClick[i]; }, 3s))
            << "after click " << i + 1 << ": " << CheckState(check1);
    }
    // The space bar is a click too.
    const int last = c.afterEachClick.back();
    // The clicks have given Check1 the focus, and the space bar works on whichever control has it.
    ASSERT_TRUE(WaitUntil([&] { return FocusIn(main_) == check1; }, 2s));
    Key(VK_SPACE);
    // For the greyed row the clicks give checked, cleared, checked, so the space bar clears it and
    // "0" is what kel.cfg must hold after closing.
    const int toggled = last == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    EXPECT_TRUE(WaitUntil([&] { return CheckState(check1) == toggled; }, 3s));
    ASSERT_NO_FATAL_FAILURE(CloseMainWindow());
    EXPECT_EQ(Trim(Lines(ReadFile(game() / "kel.cfg")).at(2)), std::to_string(toggled));
}

// Greyed can come from kel.cfg but not from the user: the first click turns it into checked, and
// from there it alternates between two states.
INSTANTIATE_TEST_SUITE_P(
    FromKelCfg, Check1Clicks,
    ::testing::Values(
        Check1Case{"Cleared", BST_UNCHECKED, {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}},
        Check1Case{"Checked", BST_CHECKED, {BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED}},
        Check1Case{"Greyed", BST_INDETERMINATE, {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Closing ----

TEST_F(WindowTest, ClosingWritesTheEditedSettingsAndTheNextStartShowsThem) {
    WriteKelCfg("kt", "th08tr.exe", 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(ReplaceText(C(IDC_TEXT2), "東方 th08.exe"));
    ASSERT_TRUE(ReplaceText(C(IDC_TEXT1), "慧音"));
    // Waiting for the new state before closing matters, as Alt+F4 could otherwise overtake the
    // click and the old value would be saved.
    Click(C(IDC_CHECK1));
    ASSERT_TRUE(WaitUntil([&] { return CheckState(C(IDC_CHECK1)) == BST_CHECKED; }, 3s));
    ASSERT_NO_FATAL_FAILURE(CloseMainWindow());

    const auto lines = Lines(ReadFile(game() / "kel.cfg"));
    ASSERT_EQ(lines.size(), 3u);
    // Compared as CP932 bytes, while the boxes are read as UTF-8 after the restart. Together they
    // cover the conversion in both directions.
    EXPECT_EQ(lines[0], Cp932("慧音"));
    EXPECT_EQ(lines[1], Cp932("東方 th08.exe"));
    EXPECT_EQ(Trim(lines[2]), "1");

    // Same folder and no setup in between, so the boxes can only have been filled from the file
    // that the first run wrote.
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Text(C(IDC_TEXT1)), "慧音");
    EXPECT_EQ(Text(C(IDC_TEXT2)), "東方 th08.exe");
    EXPECT_EQ(CheckState(C(IDC_CHECK1)), BST_CHECKED);
}

// ---- Usage window ----

const char* const kUsageLines[] = {
    "１．リプレイフォルダにしたいフォルダの名前の前に”＠”[全角]をつけて、",
    "東方フォルダの中に入れます。",
    " ",
    "２．起動ファイル名に実行ファイルの名前を入力し（th08tr.exeの様に）フォ",
    "ルダ一覧が表示されるので、切り替えたいフォルダを選んでゲーム起動ボタンを押してください",
    " ",
    "その他の機能．",
    "ファイルリストで右クリックをすることで、ユーザーデータ<->標準データ",
    "の相互変換が可能です。",
    " ",
    "永夜抄に限り、リプレイデータの詳細な情報が表示されます。",
    " ",
    "レジストリなどは弄ってないので、実行ファイルとkel.cfgファイルを消すこと",
    "で完全にアンインストできます。",
    " ",
    "コマンドラインからパラメータとして対象のリプレイフォルダ名を付け加える",
    "ことでGUI無しに切り替えて起動することも可能です。",
    "パラメータ等のデフォな説明は割愛",
    " ",
    "例) C:\\game\\th8\\kel.exe ＠慧音タソ",
};

enum class CloseBy { Escape, Enter, ClickOK };

struct UsageCase {
    const char* name;  // also how the test output shows the row
    CloseBy closeBy;
    friend void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }
};

class UsageWindow : public WindowTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageWindow, OpensFromThePictureBlocksTheMainWindowAndCloses) {
    ASSERT_NO_FATAL_FAILURE(Start());  // no sets: a working launch button would answer
    ASSERT_TRUE(BringToFront(main_));
    Click(C(IDC_IMAGE1));
    HWND about = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        // Class and title are both checked, since the process may own further top-level windows of
        // this class that are not the one meant.
        for (HWND w : TopWindows(app_->id(), KEL_FRMABOUT_CLASS))
            if (Text(w) == "使い方") about = w;
        return about != nullptr;
    })) << "no window \"使い方\" after clicking the picture";
    EXPECT_EQ(GetWindow(about, GW_OWNER), main_);

    std::string usage;
    // Lines in the text box end with CR LF. The end of the whole text is trimmed on both sides, so
    // one line end more or less there does not matter.
    for (const char* line : kUsageLines) usage += std::string(line) + "\r\n";
    HWND text1 = Control(about, IDC_ABOUT_TEXT1);
    ASSERT_NE(text1, nullptr);
    EXPECT_EQ(TrimLineEnd(Text(text1)), TrimLineEnd(usage));
    HWND ok = Control(about, IDC_ABOUT_CMDOK);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(Text(ok), "OK");
    // With the focus on OK the Enter key closes the window, which is one of the ways tried below.
    EXPECT_TRUE(WaitUntil([&] { return FocusIn(about) == ok; }, 3s)) << "OK has the focus";
    HWND label1 = Control(about, IDC_ABOUT_LABEL1);
    ASSERT_NE(label1, nullptr);
    // Just the fixed beginning is compared; rfind with position 0 accepts whatever follows it.
    EXPECT_EQ(Text(label1).rfind("作った人：", 0), 0u) << Text(label1);
    EXPECT_TRUE(SaveScreenshot(about, ScreenshotFolder() / "usage-window.png"));

    RECT mainRect{}, aboutRect{};
    GetWindowRect(main_, &mainRect);
    GetWindowRect(about, &aboutRect);
    // Halving whole pixels can be off by one for each window, so a difference of up to 2 still
    // counts as centred.
    EXPECT_NEAR((aboutRect.left + aboutRect.right) / 2, (mainRect.left + mainRect.right) / 2, 2)
        << "the usage window is centred on the main window";
    EXPECT_NEAR((aboutRect.top + aboutRect.bottom) / 2, (mainRect.top + mainRect.bottom) / 2, 2)
        << "the usage window is centred on the main window";

    // The main window takes no input while the usage window is open. The
    // usage window covers the buttons, so it is moved aside first, as a user
    // would drag it.
    SetWindowPos(about, nullptr, mainRect.right + 8, mainRect.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Uses Click and not ClickButton, which would first bring the main window to the front and
    // wait there. In this folder without sets either button would answer with a message if it took
    // the click.
    Click(C(IDC_COMMAND1));
    Click(C(IDC_COMMAND3));
    EXPECT_TRUE(NoMessage()) << "a launch button answered behind the usage window";
    ASSERT_TRUE(IsWindowVisible(about));
    // Goes back to the position noted before the move, so the closing click on OK is made where
    // the window first opened.
    SetWindowPos(about, nullptr, aboutRect.left, aboutRect.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    ASSERT_TRUE(BringToFront(about));
    switch (GetParam().closeBy) {
        case CloseBy::Escape:
            Key(VK_ESCAPE);
            break;
        case CloseBy::Enter:
            Key(VK_RETURN);
            break;
        case CloseBy::ClickOK:
            Click(ok);
            break;
    }
    // The window may be destroyed or just hidden; either counts as closed.
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(about) || !IsWindowVisible(about); }))
        << "the usage window stays open";
    EXPECT_TRUE(IsWindowVisible(main_));
    // The main window answers again.
    ClickButton(IDC_COMMAND1);
    // The same button that gave no answer behind the usage window now does, so the main window has
    // been enabled again.
    EXPECT_EQ(TakeMessage(Icon::Information), kNoSets);
}

INSTANTIATE_TEST_SUITE_P(Close, UsageWindow,
                         ::testing::Values(UsageCase{"Escape", CloseBy::Escape},
                                           UsageCase{"Enter", CloseBy::Enter},
                                           UsageCase{"ClickOK", CloseBy::ClickOK}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Screenshot of a window in use ----

TEST_F(WindowTest, MainWindowScreenshot) {
    // The first piece has several lines with tabs, so the picture shows the details box as it
    // looks with real contents.
    AddFile(
        "＠慧音タソ/th08_01.rpy",
        MarkedReplay("ゲームのバージョン\t1.00d\r\nプレイヤー名\tkeine\r\nキャラ名\t霊夢＆紫\r\n"
                     "スコア\t123456780\r\n難易度\tNormal\r\n",
                     "最終ステージ 6A"));
    AddFile("＠慧音タソ/th08_udkt02.rpy", MarkedReplay("x", "y"));
    AddFile("＠妹紅/th08_01.rpy", "T8RP");
    WriteKelCfg("kt", kGame, 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠慧音タソ"));
    ASSERT_NO_FATAL_FAILURE(ClickFile("th08_01.rpy"));
    // The details appear a moment after the selection. Without this wait the picture could be
    // taken with empty boxes.
    ASSERT_TRUE(WaitUntil([&] { return !Text(C(IDC_TEXT3)).empty(); }, 3s));
    const fs::path png = ScreenshotFolder() / "main-window.png";
    ASSERT_TRUE(SaveScreenshot(main_, png));
    // A rough lower bound that catches an empty or broken picture file; what the picture shows is
    // not checked.
    EXPECT_GT(fs::file_size(png), 1000u);
}

}  // namespace
