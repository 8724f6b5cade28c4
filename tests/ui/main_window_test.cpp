// The main window: what it loads and lists, where its controls sit, the set
// and file lists with the details, Check1, closing, and a screenshot in use.
#include <optional>
#include <string>
#include <string_view>

#include "window_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace uitest;
using testsupport::ReadFile;
using testsupport::U8;

namespace {

// ---- Load ----

struct SettingsCase {
    const char* name;                   // also how the test output shows the row
    std::optional<std::string> kelCfg;  // bytes of kel.cfg; none: no file
    // Expected text of IDC_TEXT1, which comes from the first line of kel.cfg. launcher is the same
    // for the second line and IDC_TEXT2.
    const char* userTag;
    const char* launcher;
    // Expected BST_ state of IDC_CHECK1, from the third line: 0 is cleared, 1 checked, 2 greyed. A
    // missing or other number is expected to give BST_UNCHECKED.
    int check;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name; without it the
    // output would show the struct's raw bytes.
    friend void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }
};

// WindowTest is already a GoogleTest fixture, so only WithParamInterface is added. TestWithParam
// would bring in a second ::testing::Test base.
class LoadSettings : public WindowTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(LoadSettings, FillTheThreeBoxes) {
    const auto& c = GetParam();
    // The file has to be in place before Start, as the boxes are checked with what the program
    // loaded when it opened. The NoFile row skips this, which is not the same as an empty file.
    if (c.kelCfg) AddFile(kSettingsFileName, *c.kelCfg);
    // A fatal failure inside Start only returns from Start. The wrapper ends the test as well, so
    // the lines below do not go on without a window.
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Text(C(IDC_TEXT1)), c.userTag);
    EXPECT_EQ(Text(C(IDC_TEXT2)), c.launcher);
    EXPECT_EQ(CheckState(C(IDC_CHECK1)), c.check);
}

// The rows cover the ways a line can be odd: blanks around a value are dropped but the comma
// inside "a,b" stays, lines that are absent leave their box empty, and 5 is outside 0 to 2, so the
// box is cleared. The Japanese row is written in code page 932 while the expected texts stay
// unconverted. The lambda makes each name part of the test's name, so names must be unique and
// hold only letters and digits.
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

TEST_F(WindowTest, LoadListsTheSetsBreadthFirstAndSelectsTheFirst) {
    // Only a folder whose name begins with the full-width ＠ is a set. "@ascii" has the ASCII sign,
    // "x＠y" has it in the wrong place, and "replay", "snap" and "＠B/sub" have none. Sets count at
    // any depth here: ＠C lies inside another set and ＠F two plain folders down.
    for (const char* folder : {"replay", "＠A", "snap", "＠B", "@ascii", "x＠y", "＠A/＠C",
                               "snap/＠E", "snap/deep/＠F", "＠B/sub"})
        fs::create_directories(game() / U8(folder));
    // A replay in the game folder itself, next to a file of another kind: the file list must show
    // the first and leave out the second.
    AddFile("th08_top.rpy", "T8RP");
    AddFile("notes.txt", "");
    // The expected order is worked out from the folders on disk, not written by hand. The next
    // line checks that helper's names against a fixed list, sorted on both sides, so a wrong
    // helper cannot agree with a wrong window unnoticed.
    const auto expected = SetsBreadthFirst(game());
    ASSERT_EQ(Sorted(expected), Sorted({"＠A", "＠B", "＠C", "＠E", "＠F"}));

    ASSERT_NO_FATAL_FAILURE(Start());
    HWND sets = C(IDC_FL1);
    EXPECT_EQ(ListViewItems(sets), expected);
    EXPECT_EQ(ListViewSelection(sets), 0);
    EXPECT_EQ(ListViewHeading(sets), Said(TextId::FL1Heading));
    EXPECT_EQ(FocusIn(main_), sets) << "the set list has the focus when the window opens";
    // Before any set is clicked the file list shows the current directory.
    EXPECT_EQ(ListBoxItems(C(IDC_FILE1)), std::vector<std::string>{"th08_top.rpy"});
}

TEST_F(WindowTest, EmptyFolderGivesAnEmptySetList) {
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_TRUE(ListViewItems(C(IDC_FL1)).empty());
    // With no rows there is nothing to select, and -1 is how that reads.
    EXPECT_EQ(ListViewSelection(C(IDC_FL1)), -1);
}

// ---- Layout ----

struct Place {
    int id;
    const char* name;
    // A twip is 1/1440 inch, so the places hold at any screen resolution once converted to pixels.
    int left, top, width, height;  // twips
    bool sizedToText;              // then only the corner is fixed
};

TEST_F(WindowTest, ControlsSitAtTheirPlaces) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // The null window asks for the screen's device context. The temporary lives to the end of this
    // statement, so the handle is still valid during the call.
    const int dpi = GetDeviceCaps(ScopedGetDC(nullptr).get(), LOGPIXELSX);
    // MulDiv multiplies in 64 bits and rounds to nearest. At 96 dpi the client width of 5145 twips
    // gives 343 pixels and the height of 4875 gives 325.
    auto px = [&](int twips) { return MulDiv(twips, dpi, 1440); };

    RECT client{};
    GetClientRect(main_, &client);
    // One pixel of slack, here and for the controls, allows for rounding twips to pixels in
    // another way.
    EXPECT_NEAR(client.right, px(5145), 1);
    EXPECT_NEAR(client.bottom, px(4875), 1);
    const LONG style = GetWindowLongW(main_, GWL_STYLE);
    // The window has a fixed size: any one of these three bits in the style makes the check fail.
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));

    // FL1 ends at 1695 and File1 starts at 1680, so the two lists overlap by 15 twips, one pixel
    // at 96 dpi. For the three labels marked true the width and height are not compared.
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
        // GetWindowRect answers in screen coordinates, while the table counts from the main
        // window's client corner. The RECT is mapped as two points, its top left and bottom right.
        MapWindowPoints(nullptr, main_, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_NEAR(r.left, px(p.left), 1);
        EXPECT_NEAR(r.top, px(p.top), 1);
        if (!p.sizedToText) {
            EXPECT_NEAR(r.right - r.left, px(p.width), 1);
            EXPECT_NEAR(r.bottom - r.top, px(p.height), 1);
        }
        EXPECT_TRUE(IsWindowVisible(control));
    }
    EXPECT_EQ(Text(C(IDC_LABEL1)), Said(TextId::Label1));
    EXPECT_EQ(Text(C(IDC_LABEL2)), Said(TextId::Label2));
    EXPECT_EQ(Text(C(IDC_LABEL3)), Said(TextId::Label3));
    EXPECT_EQ(Text(C(IDC_CHECK1)), Said(TextId::Check1));
    EXPECT_EQ(Text(C(IDC_COMMAND1)), Said(TextId::Command1));
    EXPECT_EQ(Text(C(IDC_COMMAND3)), Said(TextId::Command3));
    // 1440 twips are one inch, so the column is as many pixels wide as the dpi value: 96 at 96
    // dpi, narrower than the list's 113.
    EXPECT_EQ(ListViewColumnWidth(C(IDC_FL1)), px(1440));
}

TEST_F(WindowTest, TabFollowsTheFocusOrder) {
    fs::create_directories(game() / U8("＠A"));
    ASSERT_NO_FATAL_FAILURE(Start());
    // The order starts with the control after FL1 and ends with FL1, so the nine Tabs go round the
    // full circle and also prove that the last stop leads back to the first.
    const std::pair<int, const char*> order[] = {
        {IDC_FILE1, "File1"}, {IDC_TEXT1, "Text1"},       {IDC_COMMAND3, "Command3"},
        {IDC_TEXT2, "Text2"}, {IDC_CHECK1, "Check1"},     {IDC_TEXT3, "Text3"},
        {IDC_TEXT4, "Text4"}, {IDC_COMMAND1, "Command1"}, {IDC_FL1, "FL1"},
    };
    ASSERT_TRUE(BringToFront(main_));
    // Each expected stop counts from here; with the focus elsewhere at the start, every row below
    // would be off.
    ASSERT_EQ(FocusIn(main_), C(IDC_FL1));
    for (const auto& [id, name] : order) {
        Key(VK_TAB);
        HWND expected = C(id);
        // The focus moves in another process some time after the key, so it is polled. A miss does
        // not end the loop, and the next Tab goes on from wherever the focus is.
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
    // True only if the attribute could be set and also reads back. Some platforms accept the call
    // without keeping the bit, and then the file counts as an ordinary one below.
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
    // A freshly filled file list has no row selected, so no replay is chosen until the user clicks
    // one.
    EXPECT_EQ(ListBoxSelection(files), -1);

    // The whole list is compared, so th08_09.rpy from the set clicked before must be gone and
    // readme.txt must not appear.
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    std::vector<std::string> expected{"th08_01.rpy", "th08_02.rpy"};
    if (!hidden) expected.push_back("th08_h.rpy");  // the platform keeps no hidden bit here
    // Both sides are sorted: the test fixes which files are listed, not their order.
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
    // A rectangle without width or height leaves a single point: the middle of the list, 8 pixels
    // above its lower edge. Two sets fill only the top rows, so no row lies there.
    ClickAt(ScreenPoint(
        sets, RECT{client.right / 2, client.bottom - 8, client.right / 2, client.bottom - 8}));
    // Nothing is expected to change, so there is no new state to wait for. Without this pause the
    // checks could pass before the click was handled.
    Settle(main_);
    // ＠A has row 0 and ＠B row 1. Row 1 must stay selected and the file list must still be that of
    // ＠B.
    EXPECT_EQ(ListViewSelection(sets), 1);
    EXPECT_EQ(ListBoxItems(C(IDC_FILE1)), std::vector<std::string>{"th08_09.rpy"});
}

TEST_F(WindowTest, ClickingAReplayShowsItsDetailsAndAnUntaggedFileClearsThem) {
    AddFile("＠A/th08_01.rpy", MarkedReplay("霊夢＆紫 Normal 6A", "スコア 123456780"));
    // From the fifth byte on this is a complete marked replay; only the first four bytes are
    // replaced. Empty boxes therefore show that the tag decides, not a lack of details.
    AddFile("＠A/th08_02.rpy", "T8RQ" + MarkedReplay("x", "y").substr(4));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    HWND text3 = C(IDC_TEXT3), text4 = C(IDC_TEXT4);

    ASSERT_NO_FATAL_FAILURE(ClickFile("th08_01.rpy"));
    EXPECT_TRUE(WaitUntil([&] { return Text(text3) == "霊夢＆紫 Normal 6A"; }, 3s)) << Text(text3);
    // Text4 is read once without waiting, as the wait above has already seen the details arrive in
    // Text3. Only a line end after the text is forgiven.
    EXPECT_EQ(TrimLineEnd(Text(text4)), "スコア 123456780");

    ASSERT_NO_FATAL_FAILURE(ClickFile("th08_02.rpy"));
    // Both boxes held text after the first click, so finding them empty shows that this click
    // cleared them.
    EXPECT_TRUE(WaitUntil([&] { return Text(text3).empty() && Text(text4).empty(); }, 3s))
        << "Text3 \"" << Text(text3) << "\", Text4 \"" << Text(text4) << "\"";
}

// ---- Check1 ----

struct Check1Case {
    const char* name;  // also how the test output shows the row
    // The BST_ constants have the same values as the numbers in kel.cfg (0, 1, 2), so one field
    // serves for writing the file and for checking the box.
    int fromKelCfg;
    // Must not be empty: the space bar step below starts from the last entry.
    std::vector<int> afterEachClick;
    friend void PrintTo(const Check1Case& c, std::ostream* out) { *out << c.name; }
};

class Check1Clicks : public WindowTest, public ::testing::WithParamInterface<Check1Case> {};

TEST_P(Check1Clicks, ToggleBetweenClearedAndChecked) {
    const auto& c = GetParam();
    WriteKelCfg("kt", kGame, c.fromKelCfg);
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND check1 = C(IDC_CHECK1);
    ASSERT_EQ(CheckState(check1), c.fromKelCfg);
    for (std::size_t i = 0; i < c.afterEachClick.size(); ++i) {
        ASSERT_TRUE(BringToFront(main_));
        Click(check1);
        EXPECT_TRUE(WaitUntil([&] { return CheckState(check1) == c.afterEachClick[i]; }, 3s))
            << "after click " << i + 1 << ": " << CheckState(check1);
    }
    // The space bar is a click too.
    const int last = c.afterEachClick.back();
    // The space bar acts on the control with the focus, which the mouse clicks should have given
    // to the check box.
    ASSERT_TRUE(WaitUntil([&] { return FocusIn(main_) == check1; }, 2s));
    Key(VK_SPACE);
    // In the Cleared row the third click leaves the box checked, so the space bar clears it and
    // the third line of kel.cfg must read 0.
    const int toggled = last == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    EXPECT_TRUE(WaitUntil([&] { return CheckState(check1) == toggled; }, 3s));
    ASSERT_NO_FATAL_FAILURE(CloseMainWindow());
    // Read only after closing, when the settings are written. at() throws if the file has fewer
    // than three lines, which fails the test instead of reading past the end.
    EXPECT_EQ(Trim(Lines(ReadFile(game() / kSettingsFileName)).at(2)), std::to_string(toggled));
}

// Grey can come only from the file: the Greyed row goes from 2 to 1, 0 and 1, and no click brings
// the third state back.
INSTANTIATE_TEST_SUITE_P(
    FromKelCfg, Check1Clicks,
    ::testing::Values(
        Check1Case{"Cleared", BST_UNCHECKED, {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}},
        Check1Case{"Checked", BST_CHECKED, {BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED}},
        Check1Case{"Greyed", BST_INDETERMINATE, {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Closing ----

TEST_F(WindowTest, ClosingWritesTheEditedSettingsAndTheNextStartShowsThem) {
    // Each starting value differs from the one entered below, so settings left unwritten cannot
    // pass for the edited ones.
    WriteKelCfg("kt", "th08tr.exe", 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(ReplaceText(C(IDC_TEXT2), "東方 th08.exe"));
    ASSERT_TRUE(ReplaceText(C(IDC_TEXT1), "慧音"));
    Click(C(IDC_CHECK1));
    ASSERT_TRUE(WaitUntil([&] { return CheckState(C(IDC_CHECK1)) == BST_CHECKED; }, 3s));
    ASSERT_NO_FATAL_FAILURE(CloseMainWindow());

    const auto lines = Lines(ReadFile(game() / kSettingsFileName));
    // Fatal, because the lines below index 0 to 2 without a check of their own.
    ASSERT_EQ(lines.size(), 3u);
    // The file is compared as code page 932 bytes; the same name read from the window after the
    // restart is compared unconverted.
    EXPECT_EQ(lines[0], Cp932("慧音"));
    EXPECT_EQ(lines[1], Cp932("東方 th08.exe"));
    EXPECT_EQ(Trim(lines[2]), "1");

    // A second run on the same folder. The controls are looked up anew through C, since handles
    // from the closed window are no longer valid.
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Text(C(IDC_TEXT1)), "慧音");
    EXPECT_EQ(Text(C(IDC_TEXT2)), "東方 th08.exe");
    EXPECT_EQ(CheckState(C(IDC_CHECK1)), BST_CHECKED);
}

// ---- Screenshot of a window in use ----

// ---- Names too long for their list ----

// Two rescue sets differ only where the set list cuts their names; a long
// user-data name runs past the file list.
constexpr char kRescueSet[] = "＠退避 2026-12-31 18.40.07";
constexpr char kLaterRescueSet[] = "＠退避 2026-12-31 18.40.08";
constexpr char kLongReplay[] = "th08_udkeine_reimu_and_yukari_lunatic01.rpy";

// The text of the tip kel.exe shows now, if it shows one.
std::optional<std::string> ShownTip(DWORD pid) {
    // This is the class name of the common controls' tooltip, which is a top-level window and not
    // a child of the list. If there are several, the first one counts.
    const auto tips = TopWindows(pid, L"tooltips_class32");
    if (tips.empty()) return std::nullopt;
    return Text(tips.front());
}

struct TipCase {
    const char* name;  // also how the test output shows the row
    // Either IDC_FL1 or IDC_FILE1; it also decides how the test finds the entry's row.
    int list;
    const char* entry;
    bool cut;  // then the tip shows it whole; else there is no tip
    friend void PrintTo(const TipCase& c, std::ostream* out) { *out << c.name; }
};

class LabelTip : public WindowTest, public ::testing::WithParamInterface<TipCase> {};

TEST_P(LabelTip, ShowsACutNameWholeWhereThePointerRests) {
    const auto& c = GetParam();
    for (const char* set : {kRescueSet, kLaterRescueSet, "＠A"})
        fs::create_directories(game() / U8(set));
    AddFile(std::string(kRescueSet) + "/" + kLongReplay, "T8RP");
    AddFile(std::string(kRescueSet) + "/th08_01.rpy", "T8RP");
    ASSERT_NO_FATAL_FAILURE(Start());
    // The replays lie in this set, so it must be clicked before the file rows exist. The set row
    // tested for a tip is the later one, which stays unselected.
    ASSERT_NO_FATAL_FAILURE(ClickSet(kRescueSet));
    ASSERT_TRUE(FilePoint(kLongReplay));
    // The click left the pointer on a cut name: away from the lists, no tip.
    MoveMouse(ControlCentre(C(IDC_TEXT3)));
    // A tip left over from the click would spoil both outcomes, so the test goes on only when none
    // is shown.
    ASSERT_TRUE(WaitUntil([&] { return !ShownTip(app_->id()); }, 3s))
        << "the tip " << ShownTip(app_->id()).value_or("") << " stays off its list";

    HWND list = C(c.list);
    std::optional<POINT> point;
    if (c.list == IDC_FILE1) {
        point = FilePoint(c.entry);
    } else {
        const auto items = ListViewItems(list);
        const auto at = std::find(items.begin(), items.end(), c.entry);
        ASSERT_NE(at, items.end()) << c.entry << " is not in the set list";
        // The row number is the distance from the start of the items. If the row has no rectangle,
        // point stays empty and the check below reports it.
        if (auto rect = ListViewItemRect(list, static_cast<int>(at - items.begin())))
            point = ScreenPoint(list, *rect);
    }
    ASSERT_TRUE(point) << c.entry << " is not in its list";
    MoveMouse(*point);
    if (c.cut) {
        // An absent tip never equals the entry, so this waits for a tip and for its full text at
        // once. For the later rescue set the text must end in 08, which tells it from its
        // neighbour.
        EXPECT_TRUE(WaitUntil([&] { return ShownTip(app_->id()) == c.entry; }, 5s))
            << "the tip over " << c.entry << " shows " << ShownTip(app_->id()).value_or("nothing");
        const std::string shot = std::string("label-tip-") + c.name + ".png";
        EXPECT_TRUE(SaveWholeWindowScreenshot(main_, ScreenshotFolder() / shot));
    } else {
        // Longer than the tip's delay: a name shown whole has none.
        EXPECT_FALSE(WaitUntil([&] { return ShownTip(app_->id()).has_value(); }, 2s))
            << c.entry << " has a tip " << ShownTip(app_->id()).value_or("");
    }
}

// Each list is tried with one cut name and one that fits, so a tip that always shows fails as
// surely as one that never does.
INSTANTIATE_TEST_SUITE_P(CutNames, LabelTip,
                         ::testing::Values(TipCase{"CutSetName", IDC_FL1, kLaterRescueSet, true},
                                           TipCase{"CutFileName", IDC_FILE1, kLongReplay, true},
                                           TipCase{"WholeSetName", IDC_FL1, "＠A", false},
                                           TipCase{"WholeFileName", IDC_FILE1, "th08_01.rpy",
                                                   false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A name with "_" and the same name with a blank look alike only where the
// list's font leaves out the underscore: the screen must show them apart.
TEST_F(WindowTest, ListsShowTheUnderscore) {
    for (const char* set : {"＠A_B", "＠A B", "＠C"}) fs::create_directories(game() / U8(set));
    AddFile("＠C/th08_01.rpy", "T8RP");
    AddFile("＠C/th08 01.rpy", "T8RP");
    ASSERT_NO_FATAL_FAILURE(Start());
    // Both rows of each pair unselected, as the screen shows them alike.
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠C"));
    // Makes sure both files are listed before any pixels are read.
    ASSERT_TRUE(FilePoint("th08_01.rpy") && FilePoint("th08 01.rpy"));
    // Takes the pointer off the rows, so that neither a tip nor the pointer itself lies over the
    // pixels to be compared.
    MoveMouse(ControlCentre(C(IDC_TEXT3)));
    Settle(main_);
    // Gives the screen pixels of one row, found by its name, or an empty string if the name is not
    // listed or its row has no rectangle.
    const auto pixels = [&](int id, const std::string& name) {
        HWND list = C(id);
        const auto items = id == IDC_FL1 ? ListViewItems(list) : ListBoxItems(list);
        const auto at = std::find(items.begin(), items.end(), name);
        const int index = at == items.end() ? -1 : static_cast<int>(at - items.begin());
        auto rect = index < 0       ? std::nullopt
                    : id == IDC_FL1 ? ListViewItemRect(list, index)
                                    : ListBoxItemRect(list, index);
        if (!rect) return std::string();
        // The row's rectangle counts from the list's own corner, while the pixels are read from
        // the screen.
        MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&*rect), 2);
        return ScreenPixels(*rect);
    };
    struct Pair {
        int list;
        const char* underscore;
        const char* blank;
    };
    for (const Pair& p :
         {Pair{IDC_FILE1, "th08_01.rpy", "th08 01.rpy"}, Pair{IDC_FL1, "＠A_B", "＠A B"}}) {
        const std::string underscore = pixels(p.list, p.underscore);
        ASSERT_FALSE(underscore.empty()) << p.underscore << " is not listed";
        // Compared inside EXPECT_TRUE because EXPECT_NE would print both strings of raw pixels
        // when it fails.
        EXPECT_TRUE(underscore != pixels(p.list, p.blank))
            << "the underscore of " << p.underscore << " does not show";
    }
}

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
    // The picture should show the details, so it is taken only once they have arrived.
    ASSERT_TRUE(WaitUntil([&] { return !Text(C(IDC_TEXT3)).empty(); }, 3s));
    const fs::path png = ScreenshotFolder() / "main-window.png";
    ASSERT_TRUE(SaveScreenshot(main_, png));
    // A rough check that a real image was written; what the picture shows is not compared.
    EXPECT_GT(fs::file_size(png), 1000u);
}

// Under Wine in a locale that is not UTF-8 no "＠" name reads as it is: the
// window says so once when it opens, and a launch says it again in place of
// "no sets".
TEST_F(WindowTest, UnderWineInALocaleThatIsNotUtf8SaysHowToStartIt) {
    if (!UnderWine()) GTEST_SKIP() << "Windows reads names in UTF-16";
    AddFile("＠A/th08_01.rpy", "T8RP one");
    WriteKelCfg("kt", kGame, 0);
    InstallGame("touch played.txt\n");
    // kel.exe starts with these; Wine takes its locale from them too.
    struct Locale {
        const wchar_t* name;
        std::optional<std::wstring> saved;
    } locale[] = {{L"LC_ALL", {}}, {L"LC_CTYPE", {}}, {L"LANG", {}}};
    // LC_ALL and LC_CTYPE take precedence over LANG, so they are removed and LANG alone is set to
    // C. Each old value is kept first; a variable that was not set keeps an empty saved and is
    // removed again afterwards.
    for (auto& l : locale) {
        wchar_t value[256];
        const DWORD n = GetEnvironmentVariableW(l.name, value, 256);
        if (n > 0 && n < 256) l.saved = value;
        SetEnvironmentVariableW(l.name, std::wstring_view(l.name) == L"LANG" ? L"C" : nullptr);
    }
    // Started directly and not through Start, because a message box comes before the main window
    // here.
    app_ = std::make_unique<KelProcess>(kel_, game_);
    // A process gets its own copy of the environment when it is created, so the old values can
    // return at once. Doing it before the assertion keeps a failed start from leaving the C locale
    // to later tests.
    for (auto& l : locale) SetEnvironmentVariableW(l.name, l.saved ? l.saved->c_str() : nullptr);
    ASSERT_TRUE(app_->started());
    // In the language Wine takes from the same locale.
    auto isTheMessage = [](const std::string& text) {
        // The test does not know which language was picked, so the full text in any of the three
        // will do. "C" is the locale name the message has to quote.
        for (Language language : {Language::Japanese, Language::English, Language::Chinese})
            if (text == MessageText(MessageId::WineLocaleNotUtf8, {"C"}, language)) return true;
        return false;
    };
    // No owner window is given, as main_ is not known yet; the second message, after the launch
    // button, is looked for with main_.
    auto first = WaitMessageBox(app_->id(), nullptr);
    ASSERT_TRUE(first) << DescribeWindows(app_->id());
    EXPECT_TRUE(isTheMessage(first->text)) << first->text;
    ASSERT_TRUE(DismissWithEnter(*first));
    // Waited for only after the message is dismissed, since the message comes first.
    main_ = app_->WaitMainWindow();
    ASSERT_NE(main_, nullptr) << DescribeWindows(app_->id());
    EXPECT_TRUE(NoMessage()) << "told twice";

    ClickButton(IDC_COMMAND1);
    auto again = WaitMessageBox(app_->id(), main_);
    ASSERT_TRUE(again);
    EXPECT_TRUE(isTheMessage(again->text)) << again->text;
    ASSERT_TRUE(DismissWithEnter(*again));
    EXPECT_FALSE(fs::exists(game() / "played.txt")) << "the game was started";
}

}  // namespace
