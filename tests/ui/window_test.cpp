// The real kel.exe in a temporary game folder, used through its windows as a
// user would: real clicks on the lists, the buttons and the picture, real keys
// in the boxes and the popup menu, the controls read from outside the process.
// The stand-in game plays the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ControlIds.h"
#include "ScopedWin.h"
#include "WinDLL.h"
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
constexpr char kNoLauncher[] = "起動ファイル名を指定して（例：th08tr.exe）";
constexpr char kIsUserData[] = "これはユーザーデータです";
constexpr char kIsStandardData[] = "これは標準のデータです";
constexpr char kRenameFailed[] = "同名のファイルがあるよん";

// The stand-in game's file name, as kel.cfg names it.
constexpr char kGame[] = "th08.exe";

fs::path ScreenshotFolder() { return fs::absolute(U8(KEL_SCREENSHOT_DIR)); }

std::string Cp932(const std::string& utf8) {
    auto bytes = WinDLL::Utf8ToCp932(utf8);
    return bytes ? *bytes : std::string();
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::string TrimLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

// The lines of a CR LF text file, without the line ends.
std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
}

// The replays named in a listing the stand-in game wrote, one per line.
std::vector<std::string> ReplaysIn(const std::string& listing) {
    std::vector<std::string> replays;
    std::size_t start = 0;
    for (std::size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string name = listing.substr(start, end - start);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rpy") == 0)
            replays.push_back(name);
    }
    return replays;
}

std::string Trim(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// A replay whose tail holds "USER" followed by U+0019 U+0001 U+0012 between
// `piece0` and `piece1`: the reader shows the two pieces in the two boxes.
// NUL filler in front keeps anything else out of the first piece.
std::string MarkedReplay(const std::string& piece0, const std::string& piece1) {
    const std::string tail = Cp932(piece0) + "USER\x19\x01\x12" + Cp932(piece1) + "\r\n";
    constexpr std::size_t kBlock = 210;  // what the reader takes after a CR LF
    std::string file = "T8RP" + std::string(4000, '\x5A');
    file += std::string(tail.size() < kBlock ? kBlock - tail.size() : 0, '\0');
    return file + tail;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = MissingDisplayReason(); !why.empty()) {
            // The CI run provides a display; there a missing one is an error.
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << why;
            GTEST_SKIP() << why;
        }
        game_ = temp_.path() / "game";
        fs::create_directories(game_);
        kel_ = game_ / "kel.exe";
        fs::copy_file(fs::absolute(KEL_EXE), kel_);
    }

    void TearDown() override {
        app_.reset();  // ends kel.exe and the game when a test stopped half-way
    }

    const fs::path& game() const { return game_; }
    fs::path SetFolder(const std::string& set) const { return game_ / U8(set); }

    void AddFile(const std::string& relative, const std::string& bytes) {
        WriteFile(game_ / U8(relative), bytes);
    }

    // kel.cfg as the program writes it: CP932, three CR LF lines.
    void WriteKelCfg(const std::string& tag, const std::string& launcher, int exitWithGame) {
        WriteFile(game_ / "kel.cfg", Cp932(tag) + "\r\n" + Cp932(launcher) + "\r\n" +
                                         std::to_string(exitWithGame) + "\r\n");
    }

    // The stand-in game as th08.exe, following `script`.
    void InstallGame(const std::string& script) {
        fs::copy_file(fs::absolute(STANDIN_EXE), game_ / kGame);
        WriteFile(game_ / "th08.script", script);
    }

    void Start() {
        app_.reset();  // a program from before would take the new one down with it
        app_ = std::make_unique<KelProcess>(kel_, game_);
        ASSERT_TRUE(app_->started()) << "kel.exe did not start";
        main_ = app_->WaitMainWindow();
        ASSERT_NE(main_, nullptr)
            << "no visible window \"Pindrel\" of class PindrelForm1; kel.exe has:\n"
            << DescribeWindows(app_->id());
        // The window is usable once the set list holds what the load found.
        WaitUntil([&] { return Control(main_, IDC_FL1) && Control(main_, IDC_COMMAND3); });
        BringToFront(main_);
    }

    HWND C(int id) const {
        HWND control = Control(main_, id);
        EXPECT_NE(control, nullptr) << "no control with id " << id;
        return control;
    }

    void ClickSet(const std::string& set) {
        HWND list = C(IDC_FL1);
        const auto items = ListViewItems(list);
        const auto at = std::find(items.begin(), items.end(), set);
        ASSERT_NE(at, items.end()) << set << " is not in the set list";
        const int index = static_cast<int>(at - items.begin());
        auto rect = ListViewItemRect(list, index);
        ASSERT_TRUE(rect);
        ClickAt(ScreenPoint(list, *rect));
        ASSERT_TRUE(WaitUntil([&] { return ListViewSelection(list) == index; }, 3s))
            << "clicking " << set << " did not select it";
    }

    std::optional<POINT> FilePoint(const std::string& file) {
        HWND list = C(IDC_FILE1);
        std::optional<POINT> point;
        WaitUntil(
            [&] {
                const auto items = ListBoxItems(list);
                const auto at = std::find(items.begin(), items.end(), file);
                if (at == items.end()) return false;
                if (auto rect = ListBoxItemRect(list, static_cast<int>(at - items.begin())))
                    point = ScreenPoint(list, *rect);
                return point.has_value();
            },
            3s);
        return point;
    }

    void ClickFile(const std::string& file) {
        auto point = FilePoint(file);
        ASSERT_TRUE(point) << file << " is not in the file list";
        ClickAt(*point);
        HWND list = C(IDC_FILE1);
        ASSERT_TRUE(WaitUntil(
            [&] {
                const int selected = ListBoxSelection(list);
                const auto items = ListBoxItems(list);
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
        auto point = FilePoint(file);
        ASSERT_TRUE(point) << file << " is not in the file list";
        MoveMouse(*point);
        Press(Button::Right);
        const bool opened = WaitUntil([&] { return PopupMenu(app_->id()) != nullptr; }, 3s);
        Release(Button::Right);
        ASSERT_TRUE(opened) << "no popup menu while the right button is down";
        Settle(main_);
        ASSERT_NE(PopupMenu(app_->id()), nullptr) << "releasing the right button closed the popup";
        for (int i = 0; i < static_cast<int>(item); ++i) Key(VK_DOWN);
        Key(VK_RETURN);
        if (!WaitUntil([&] { return PopupMenu(app_->id()) == nullptr; }, 1s)) {
            Key(VK_ESCAPE);
            ASSERT_TRUE(WaitUntil([&] { return PopupMenu(app_->id()) == nullptr; }));
        }
    }

    // The message box that must come now; checks title and icon, closes it
    // with Enter and returns its text.
    std::string TakeMessage(Icon icon) {
        auto box = WaitMessageBox(app_->id(), main_);
        if (!box) {
            ADD_FAILURE() << "no message box owned by the main window";
            return {};
        }
        EXPECT_EQ(box->title, "Err");
        EXPECT_EQ(box->icon, icon) << "message " << box->text;
        EXPECT_TRUE(DismissWithEnter(*box)) << "Enter did not close " << box->text;
        return box->text;
    }

    // True when, a moment after an action, no message box has come.
    bool NoMessage() {
        Settle(main_);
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
        WaitUntil([&] { return WindowFromPoint(ControlCentre(button)) == button; }, 3000ms);
        Click(button);
    }

    // Waits for the launch to go through the stand-in game and for the window
    // to come back.
    void WaitForGameAndWindow(const std::string& markerFile) {
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(game_ / markerFile); }))
            << "the game did not run (no " << markerFile << ")";
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main_) != FALSE; }))
            << "the window did not come back after the game";
    }

    // Alt+F4 on the main window, as the user closes it.
    void CloseMainWindow() {
        ASSERT_TRUE(BringToFront(main_));
        KeyWith(VK_MENU, VK_F4);
        ASSERT_TRUE(app_->WaitExit()) << "kel.exe still runs after Alt+F4";
    }

    testsupport::TempDir temp_;
    fs::path game_;
    fs::path kel_;
    std::unique_ptr<KelProcess> app_;
    HWND main_ = nullptr;
};

// ---- Load ----

struct SettingsCase {
    const char* name;                   // also how the test output shows the row
    std::optional<std::string> kelCfg;  // bytes of kel.cfg; none: no file
    const char* userTag;
    const char* launcher;
    int check;
    friend void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }
};

class LoadSettings : public WindowTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(LoadSettings, FillTheThreeBoxes) {
    const auto& c = GetParam();
    if (c.kelCfg) AddFile("kel.cfg", *c.kelCfg);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Text(C(IDC_TEXT1)), c.userTag);
    EXPECT_EQ(Text(C(IDC_TEXT2)), c.launcher);
    EXPECT_EQ(CheckState(C(IDC_CHECK1)), c.check);
}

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
    std::deque<std::wstring> queue{root.wstring() + L"\\"};
    while (!queue.empty()) {
        const std::wstring folder = queue.front();
        queue.pop_front();
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((folder + L"*.*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) continue;
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L".." ||
                !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                continue;
            queue.push_back(folder + name + L"\\");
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
    const auto expected = SetsBreadthFirst(game());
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
    const int dpi = GetDeviceCaps(ScopedGetDC(nullptr).get(), LOGPIXELSX);
    auto px = [&](int twips) { return MulDiv(twips, dpi, 1440); };

    RECT client{};
    GetClientRect(main_, &client);
    EXPECT_NEAR(client.right, px(5145), 1);
    EXPECT_NEAR(client.bottom, px(4875), 1);
    const LONG style = GetWindowLongW(main_, GWL_STYLE);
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
        if (!control) continue;
        RECT r{};
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, main_, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_NEAR(r.left, px(p.left), 1);
        EXPECT_NEAR(r.top, px(p.top), 1);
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
    const std::pair<int, const char*> order[] = {
        {IDC_FILE1, "File1"}, {IDC_TEXT1, "Text1"},       {IDC_COMMAND3, "Command3"},
        {IDC_TEXT2, "Text2"}, {IDC_CHECK1, "Check1"},     {IDC_TEXT3, "Text3"},
        {IDC_TEXT4, "Text4"}, {IDC_COMMAND1, "Command1"}, {IDC_FL1, "FL1"},
    };
    ASSERT_TRUE(BringToFront(main_));
    ASSERT_EQ(FocusIn(main_), C(IDC_FL1));
    for (const auto& [id, name] : order) {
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
    const bool hidden =
        SetFileAttributesW((SetFolder("＠A") / "th08_h.rpy").c_str(), FILE_ATTRIBUTE_HIDDEN) &&
        (GetFileAttributesW((SetFolder("＠A") / "th08_h.rpy").c_str()) & FILE_ATTRIBUTE_HIDDEN);
    AddFile("＠B/th08_09.rpy", "T8RP");
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND files = C(IDC_FILE1);

    ASSERT_NO_FATAL_FAILURE(ClickSet("＠B"));
    EXPECT_TRUE(WaitUntil(
        [&] { return ListBoxItems(files) == std::vector<std::string>{"th08_09.rpy"}; }, 3s))
        << "file list of ＠B";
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
    ClickAt(ScreenPoint(
        sets, RECT{client.right / 2, client.bottom - 8, client.right / 2, client.bottom - 8}));
    Settle(main_);
    EXPECT_EQ(ListViewSelection(sets), 1);
    EXPECT_EQ(ListBoxItems(C(IDC_FILE1)), std::vector<std::string>{"th08_09.rpy"});
}

TEST_F(WindowTest, ClickingAReplayShowsItsDetailsAndAnUntaggedFileClearsThem) {
    AddFile("＠A/th08_01.rpy", MarkedReplay("霊夢＆紫 Normal 6A", "スコア 123456780"));
    AddFile("＠A/th08_02.rpy", "T8RQ" + MarkedReplay("x", "y").substr(4));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    HWND text3 = C(IDC_TEXT3), text4 = C(IDC_TEXT4);

    ASSERT_NO_FATAL_FAILURE(ClickFile("th08_01.rpy"));
    EXPECT_TRUE(WaitUntil([&] { return Text(text3) == "霊夢＆紫 Normal 6A"; }, 3s)) << Text(text3);
    EXPECT_EQ(TrimLineEnd(Text(text4)), "スコア 123456780");

    ASSERT_NO_FATAL_FAILURE(ClickFile("th08_02.rpy"));
    EXPECT_TRUE(WaitUntil([&] { return Text(text3).empty() && Text(text4).empty(); }, 3s))
        << "Text3 \"" << Text(text3) << "\", Text4 \"" << Text(text4) << "\"";
}

// ---- Renaming menu ----

struct RenameCase {
    const char* name;                // also how the test output shows the row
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
    for (const auto& f : c.files) AddFile("＠A/" + f, f);
    WriteKelCfg("zz", kGame, 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(ReplaceText(C(IDC_TEXT1), c.userTag));
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    ASSERT_NO_FATAL_FAILURE(ClickFile(c.selected));
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(c.selected, static_cast<MenuItem>(c.item)));

    if (c.message) {
        EXPECT_EQ(TakeMessage(c.icon), c.message);
    }
    const auto onDisk = [&] { return testsupport::FileNames(SetFolder("＠A")); };
    EXPECT_TRUE(WaitUntil([&] { return onDisk() == Sorted(c.after); }, 3s)) << "files on disk";
    if (!c.message) {
        EXPECT_TRUE(NoMessage());
    }
    // The renamed file keeps its contents.
    for (const auto& f : c.after) {
        if (std::find(c.files.begin(), c.files.end(), f) == c.files.end()) {
            EXPECT_EQ(ReadFile(SetFolder("＠A") / U8(f)), c.selected);
        }
    }
    // The list shows the folder as it is now.
    EXPECT_TRUE(WaitUntil([&] { return Sorted(ListBoxItems(C(IDC_FILE1))) == onDisk(); }, 3s));
}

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
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup("th08_02.rpy", MenuItem::ToUser));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return testsupport::FileNames(SetFolder("＠A")) ==
                   std::vector<std::string>{"th08_02.rpy", "th08_udkt01.rpy"};
        },
        3s));
    EXPECT_EQ(ReadFile(SetFolder("＠A") / "th08_udkt01.rpy"), "one");
}

TEST_F(WindowTest, WithoutASelectedFileBothMenuItemsDoNothing) {
    AddFile("＠A/th08_01.rpy", "T8RP");
    AddFile("＠A/th08_udkt02.rpy", "T8RP");
    WriteKelCfg("kt", kGame, 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    ASSERT_EQ(ListBoxSelection(C(IDC_FILE1)), -1);
    const auto before = testsupport::FileNames(SetFolder("＠A"));
    for (MenuItem item : {MenuItem::ToStandard, MenuItem::ToUser}) {
        ASSERT_NO_FATAL_FAILURE(ChooseFromPopup("th08_01.rpy", item));
        EXPECT_TRUE(NoMessage()) << "a disabled item answered";
        EXPECT_EQ(testsupport::FileNames(SetFolder("＠A")), before);
    }
    // The same keys work once a file is selected.
    ASSERT_NO_FATAL_FAILURE(ClickFile("th08_01.rpy"));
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
    WriteKelCfg("kt", c.launcher, 1);
    InstallGame("touch played.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    ClickButton(c.button);
    EXPECT_EQ(TakeMessage(Icon::Information), c.message);
    Settle(main_);
    EXPECT_TRUE(IsWindowVisible(main_));
    EXPECT_FALSE(app_->WaitExit(0ms)) << "the program ended";
    EXPECT_FALSE(fs::exists(game() / "th08.cfg")) << "the window mode was written";
    EXPECT_FALSE(fs::exists(game() / "played.txt")) << "the game was started";
}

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
        for (int i = 0; i < 60; ++i) cfg.push_back(static_cast<char>(i * 7 + 3));
        cfg[0x22] = static_cast<char>(c.before);
        AddFile("th08.cfg", cfg);
    }
    AddFile("＠A/th08_01.rpy", "T8RP");
    WriteKelCfg("kt", kGame, 0);
    InstallGame("touch played.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    ClickButton(c.button);
    ASSERT_NO_FATAL_FAILURE(WaitForGameAndWindow("played.txt"));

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
    InstallGame(
        "list seen.txt\ntouch started.txt\nsleep 1500\nsave th08_03.rpy T8RP new\ntouch "
        "finished.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    ASSERT_NO_FATAL_FAILURE(ClickFile("th08_02.rpy"));
    const auto files = ListBoxItems(C(IDC_FILE1));

    ClickButton(GetParam().button);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(game() / "started.txt"); }))
        << "the game did not start";
    EXPECT_FALSE(IsWindowVisible(main_)) << "the window shows while the game runs";
    EXPECT_FALSE(fs::exists(game() / "finished.txt"));
    ASSERT_NO_FATAL_FAILURE(WaitForGameAndWindow("finished.txt"));

    EXPECT_EQ(ReplaysIn(ReadFile(game() / "seen.txt")),
              (std::vector<std::string>{"th08_01.rpy", "th08_02.rpy"}))
        << "the game saw another set";
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(SetFolder("＠A") / "th08_03.rpy"); }));
    EXPECT_EQ(ListViewSelection(C(IDC_FL1)), 0);
    EXPECT_EQ(ListBoxItems(C(IDC_FILE1)), files);
    EXPECT_FALSE(app_->WaitExit(0ms));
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
    ASSERT_TRUE(ReplaceText(C(IDC_TEXT1), "neu"));
    ClickButton(IDC_COMMAND1);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(game() / "played.txt"); }))
        << "the game did not run";
    if (c.ends) {
        ASSERT_TRUE(app_->WaitExit()) << "the program still runs after the game";
        const auto lines = Lines(ReadFile(game() / "kel.cfg"));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "neu");
        EXPECT_EQ(lines[1], kGame);
        EXPECT_EQ(Trim(lines[2]), std::to_string(c.check));
    } else {
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main_) != FALSE; }));
        EXPECT_FALSE(app_->WaitExit(500ms)) << "the program ended";
        EXPECT_EQ(CheckState(C(IDC_CHECK1)), c.check);
    }
}

INSTANTIATE_TEST_SUITE_P(Check1, ExitWithGame,
                         ::testing::Values(ExitCase{"Checked", BST_CHECKED, true},
                                           ExitCase{"Cleared", BST_UNCHECKED, false},
                                           ExitCase{"Greyed", BST_INDETERMINATE, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Closing ----

TEST_F(WindowTest, ClosingWritesTheEditedSettingsAndTheNextStartShowsThem) {
    WriteKelCfg("kt", "th08tr.exe", 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(ReplaceText(C(IDC_TEXT2), "東方 th08.exe"));
    ASSERT_TRUE(ReplaceText(C(IDC_TEXT1), "慧音"));
    Click(C(IDC_CHECK1));
    ASSERT_TRUE(WaitUntil([&] { return CheckState(C(IDC_CHECK1)) == BST_CHECKED; }, 3s));
    ASSERT_NO_FATAL_FAILURE(CloseMainWindow());

    const auto lines = Lines(ReadFile(game() / "kel.cfg"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], Cp932("慧音"));
    EXPECT_EQ(lines[1], Cp932("東方 th08.exe"));
    EXPECT_EQ(Trim(lines[2]), "1");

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
        for (HWND w : TopWindows(app_->id(), KEL_FRMABOUT_CLASS))
            if (Text(w) == "使い方") about = w;
        return about != nullptr;
    })) << "no window \"使い方\" after clicking the picture";
    EXPECT_EQ(GetWindow(about, GW_OWNER), main_);

    std::string usage;
    for (const char* line : kUsageLines) usage += std::string(line) + "\r\n";
    HWND text1 = Control(about, IDC_ABOUT_TEXT1);
    ASSERT_NE(text1, nullptr);
    EXPECT_EQ(TrimLineEnd(Text(text1)), TrimLineEnd(usage));
    HWND ok = Control(about, IDC_ABOUT_CMDOK);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(Text(ok), "OK");
    EXPECT_TRUE(WaitUntil([&] { return FocusIn(about) == ok; }, 3s)) << "OK has the focus";
    HWND label1 = Control(about, IDC_ABOUT_LABEL1);
    ASSERT_NE(label1, nullptr);
    EXPECT_EQ(Text(label1).rfind("作った人：", 0), 0u) << Text(label1);
    EXPECT_TRUE(SaveScreenshot(about, ScreenshotFolder() / "usage-window.png"));

    RECT mainRect{}, aboutRect{};
    GetWindowRect(main_, &mainRect);
    GetWindowRect(about, &aboutRect);
    EXPECT_NEAR((aboutRect.left + aboutRect.right) / 2, (mainRect.left + mainRect.right) / 2, 2)
        << "the usage window is centred on the main window";
    EXPECT_NEAR((aboutRect.top + aboutRect.bottom) / 2, (mainRect.top + mainRect.bottom) / 2, 2)
        << "the usage window is centred on the main window";

    // The main window takes no input while the usage window is open. The
    // usage window covers the buttons, so it is moved aside first, as a user
    // would drag it.
    SetWindowPos(about, nullptr, mainRect.right + 8, mainRect.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Click(C(IDC_COMMAND1));
    Click(C(IDC_COMMAND3));
    EXPECT_TRUE(NoMessage()) << "a launch button answered behind the usage window";
    ASSERT_TRUE(IsWindowVisible(about));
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
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(about) || !IsWindowVisible(about); }))
        << "the usage window stays open";
    EXPECT_TRUE(IsWindowVisible(main_));
    // The main window answers again.
    ClickButton(IDC_COMMAND1);
    EXPECT_EQ(TakeMessage(Icon::Information), kNoSets);
}

INSTANTIATE_TEST_SUITE_P(Close, UsageWindow,
                         ::testing::Values(UsageCase{"Escape", CloseBy::Escape},
                                           UsageCase{"Enter", CloseBy::Enter},
                                           UsageCase{"ClickOK", CloseBy::ClickOK}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Screenshot of a window in use ----

TEST_F(WindowTest, MainWindowScreenshot) {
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
    ASSERT_TRUE(WaitUntil([&] { return !Text(C(IDC_TEXT3)).empty(); }, 3s));
    const fs::path png = ScreenshotFolder() / "main-window.png";
    ASSERT_TRUE(SaveScreenshot(main_, png));
    EXPECT_GT(fs::file_size(png), 1000u);
}

}  // namespace
