// The replay browser: Ctrl+B opens it from any control of the main window
// (one at a time, read afresh each time), its columns show the fields of
// replays laid out as the game writes them, a heading click sorts, the filter
// narrows, the scope and the info pane, a replay dragged onto a set, and a
// screenshot in use.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "replay_fixture.h"
#include "window_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace uitest;
using testsupport::U8;

namespace {

constexpr int kColumns = 11;
constexpr int kFileColumn = 1, kDateColumn = 3, kScoreColumn = 7;

struct Replay {
    const char* set;
    const char* file;
    InfoLabels labels;
    bool card;
    std::vector<std::string> values;  // the info lines' values; fewer: a short block
};

// Both label kinds, spell practice, a short block and a Shift-JIS name.
const Replay kReplays[] = {
    {"＠慧音タソ",
     "th08_01.rpy",
     InfoLabels::Japanese,
     false,
     {"kelvin", "2018/05/25 21:47:26", "妖夢＆幽々子", "123456780", "Lunatic", "Final B", "3", "7",
      "0.12%", "52.34%", "1.00d"}},
    {"＠慧音タソ",
     "th08_02.rpy",
     InfoLabels::EnglishPatch,
     false,
     {"ソ表ﾀﾞ", "2019/12/01 00:00:00", "Yukari", "99999990", "Normal", "Stage 6", "0", "1", "0.00%",
      "60.00%", "1.00d"}},
    {"＠練習",
     "th08_udSP.rpy",
     InfoLabels::EnglishPatch,
     true,
     {"reimu", "2019/02/03 10:00:00", "Reimu", "1000000000", "Last Word", "No.216 \"Blazing Star\"",
      "1", "0", "0.50%", "10.00%", "1.00d"}},
    {"＠練習",
     "th08_03.rpy",
     InfoLabels::Japanese,
     false,
     {"mokou", "2017/07/07 07:07:07", "藤原妹紅"}},
};

std::string BytesOf(const Replay& replay) {
    ReplayFixture fixture;
    fixture.lines = InfoLines(replay.labels, replay.values, replay.card);
    return ReplayBytes(fixture);
}

// A row as the browser is to show it: set, file, player, date, character,
// difficulty, stage or card, score, misses, bombs, slowdown.
std::string RowOf(const Replay& replay) {
    std::vector<std::string> values = replay.values;
    values.resize(11);
    std::string row = std::string(replay.set) + "|" + replay.file;
    for (std::size_t line : {0, 1, 2, 4, 5, 3, 6, 7, 8}) row += "|" + values[line];
    return row;
}

class BrowserTest : public WindowTest {
protected:
    void PutReplays() {
        for (const Replay& replay : kReplays)
            AddFile(std::string(replay.set) + "/" + replay.file, BytesOf(replay));
        AddFile("＠練習/notes.txt", "not a replay");
        AddFile("replay/th08_09.rpy", BytesOf(kReplays[0]));
    }

    // Ctrl+B with the focus in `control` of the main window; the browser that
    // comes to the front.
    HWND OpenWithKeys(int control) {
        BringToFront(main_);
        Click(C(control));
        Settle(main_);
        KeyWith(VK_CONTROL, 'B');
        HWND browser = nullptr;
        WaitUntil([&] {
            const auto found = TopWindows(app_->id(), KEL_BROWSER_CLASS);
            browser = found.size() == 1 ? found.front() : nullptr;
            return browser && GetForegroundWindow() == browser;
        });
        EXPECT_NE(browser, nullptr) << "no replay browser in front after Ctrl+B; kel.exe has:\n"
                                    << DescribeWindows(app_->id());
        if (browser) Settle(browser);
        return browser;
    }

    HWND List(HWND browser) const {
        HWND list = Control(browser, IDC_BROWSER_LIST);
        EXPECT_NE(list, nullptr);
        return list;
    }

    // Every row, its columns joined by "|".
    static std::vector<std::string> Rows(HWND list) {
        std::vector<std::vector<std::string>> columns;
        for (int c = 0; c < kColumns; ++c) columns.push_back(ListViewItems(list, c));
        std::vector<std::string> rows(columns[0].size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (int c = 0; c < kColumns; ++c)
                rows[r] += (c ? "|" : "") + (r < columns[c].size() ? columns[c][r] : "?");
        return rows;
    }

    // From the filter box, Tab goes to the scope, and Down chooses its
    // second entry: only the chosen set.
    static void ChooseOnlyTheChosenSet(HWND browser) {
        Click(Control(browser, IDC_BROWSER_FILTER));
        Key(VK_TAB);
        Key(VK_DOWN);
    }

    // Moves the browser beside the main window at `width` x `height`.
    void PlaceBesideMain(HWND browser, int width, int height, bool activate) {
        RECT main{};
        GetWindowRect(main_, &main);
        ASSERT_TRUE(SetWindowPos(browser, nullptr, main.right + 10, 0, width, height,
                                 SWP_NOZORDER | (activate ? 0 : SWP_NOACTIVATE)));
        Settle(browser);
    }

    // The screen point of the row of `file`.
    static std::optional<POINT> RowPoint(HWND list, const std::string& file) {
        const auto files = ListViewItems(list, kFileColumn);
        const auto at = std::find(files.begin(), files.end(), file);
        if (at == files.end()) return std::nullopt;
        const auto rect = ListViewItemRect(list, static_cast<int>(at - files.begin()));
        if (!rect) return std::nullopt;
        return ScreenPoint(list, *rect);
    }

    static void ClickHeading(HWND browser, int column) {
        BringToFront(browser);
        const auto point = ListViewHeadingPoint(Control(browser, IDC_BROWSER_LIST), column);
        ASSERT_TRUE(point) << "no heading " << column;
        ClickAt(*point);
        Settle(browser);
    }

    static std::string CountText(std::size_t shown, std::size_t all) {
        return FillText(Said(TextId::BrowserCount), {std::to_string(shown), std::to_string(all)});
    }
};

TEST_F(BrowserTest, CtrlBOpensOneBrowserFromAnyControl) {
    PutReplays();
    ASSERT_NO_FATAL_FAILURE(Start());
    for (int control : {IDC_FL1, IDC_FILE1, IDC_TEXT1, IDC_TEXT2, IDC_TEXT3}) {
        SCOPED_TRACE("focus in control " + std::to_string(control));
        HWND browser = OpenWithKeys(control);
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(Text(browser), Said(TextId::BrowserCaption));
        EXPECT_EQ(TopWindows(app_->id(), KEL_BROWSER_CLASS).size(), 1u);
    }
    // Ctrl+B typed no character into the box it came from.
    EXPECT_EQ(Text(C(IDC_TEXT2)), "");
}

TEST_F(BrowserTest, ColumnsShowEveryReplayOfEverySet) {
    PutReplays();
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND browser = OpenWithKeys(IDC_FL1);
    ASSERT_NE(browser, nullptr);
    std::vector<std::string> expected;
    for (const Replay& replay : kReplays) expected.push_back(RowOf(replay));
    EXPECT_EQ(Sorted(Rows(List(browser))), Sorted(expected));
    EXPECT_EQ(Text(Control(browser, IDC_BROWSER_COUNT)), CountText(4, 4));
    EXPECT_EQ(ListViewHeading(List(browser)), Said(TextId::BrowserColumnSet));
}

TEST_F(BrowserTest, HeadingClickSortsByScoreAndDateAndAgainReverses) {
    PutReplays();
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND browser = OpenWithKeys(IDC_FL1);
    ASSERT_NE(browser, nullptr);
    HWND list = List(browser);
    const struct {
        int column;
        std::vector<std::string> once, twice;
    } cases[] = {
        // By value: as text "1000000000" would come first. No score comes last.
        {kScoreColumn,
         {"th08_02.rpy", "th08_01.rpy", "th08_udSP.rpy", "th08_03.rpy"},
         {"th08_udSP.rpy", "th08_01.rpy", "th08_02.rpy", "th08_03.rpy"}},
        {kDateColumn,
         {"th08_03.rpy", "th08_01.rpy", "th08_udSP.rpy", "th08_02.rpy"},
         {"th08_02.rpy", "th08_udSP.rpy", "th08_01.rpy", "th08_03.rpy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.column));
        ASSERT_NO_FATAL_FAILURE(ClickHeading(browser, c.column));
        EXPECT_TRUE(WaitUntil([&] { return ListViewItems(list, kFileColumn) == c.once; }, 3s))
            << "after one click: " << testing::PrintToString(ListViewItems(list, kFileColumn));
        ASSERT_NO_FATAL_FAILURE(ClickHeading(browser, c.column));
        EXPECT_TRUE(WaitUntil([&] { return ListViewItems(list, kFileColumn) == c.twice; }, 3s))
            << "after two clicks: " << testing::PrintToString(ListViewItems(list, kFileColumn));
    }
}

TEST_F(BrowserTest, FilterShowsTheMatchingRows) {
    PutReplays();
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND browser = OpenWithKeys(IDC_FL1);
    ASSERT_NE(browser, nullptr);
    HWND list = List(browser);
    HWND filter = Control(browser, IDC_BROWSER_FILTER);
    const struct {
        const char* text;
        std::vector<std::string> files;
    } cases[] = {
        {"YUKARI", {"th08_02.rpy"}},                 // a character, in another case
        {"表ﾀ", {"th08_02.rpy"}},                    // part of a Shift-JIS name
        {"練習", {"th08_udSP.rpy", "th08_03.rpy"}},  // a set
        {"blazing", {"th08_udSP.rpy"}},              // a card
        {"52.34%", {}},                              // the human rate is no column
        {"", {"th08_01.rpy", "th08_02.rpy", "th08_udSP.rpy", "th08_03.rpy"}},
    };
    ClickHeading(browser, kFileColumn);  // an order to compare in
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("filter ") + c.text);
        BringToFront(browser);
        Click(filter);
        ASSERT_TRUE(ReplaceText(filter, c.text));
        std::vector<std::string> expected = c.files;
        std::sort(expected.begin(), expected.end());
        EXPECT_TRUE(WaitUntil([&] { return ListViewItems(list, kFileColumn) == expected; }, 3s))
            << testing::PrintToString(ListViewItems(list, kFileColumn));
        EXPECT_EQ(Text(Control(browser, IDC_BROWSER_COUNT)), CountText(expected.size(), 4));
    }
}

TEST_F(BrowserTest, ScopeOfTheChosenSetAndTheWholeInfoOfTheSelectedReplay) {
    PutReplays();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠練習"));
    HWND browser = OpenWithKeys(IDC_FL1);
    ASSERT_NE(browser, nullptr);
    HWND list = List(browser);
    ChooseOnlyTheChosenSet(browser);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Sorted(ListViewItems(list, kFileColumn)) ==
                   std::vector<std::string>{"th08_03.rpy", "th08_udSP.rpy"};
        },
        3s))
        << testing::PrintToString(ListViewItems(list, kFileColumn));

    const auto row = RowPoint(list, "th08_udSP.rpy");
    ASSERT_TRUE(row);
    ClickAt(*row);
    std::string whole;
    for (const auto& [label, value] : InfoLines(InfoLabels::EnglishPatch, kReplays[2].values, true))
        whole += label + "\t" + value + "\r\n";
    EXPECT_TRUE(WaitUntil([&] { return Text(Control(browser, IDC_BROWSER_INFO)) == whole; }, 3s))
        << Text(Control(browser, IDC_BROWSER_INFO));
}

TEST_F(BrowserTest, OnlyTheChosenSetFollowsTheSetList) {
    PutReplays();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠練習"));
    HWND browser = OpenWithKeys(IDC_FL1);
    ASSERT_NE(browser, nullptr);
    HWND list = List(browser);
    ChooseOnlyTheChosenSet(browser);
    ASSERT_TRUE(WaitUntil([&] { return ListViewItems(list).size() == 2; }, 3s));
    // Made small beside the main window, which is then clicked: the list and
    // the info pane fit in what is left.
    ASSERT_NO_FATAL_FAILURE(PlaceBesideMain(browser, 420, 400, false));
    RECT client{}, info{};
    GetClientRect(browser, &client);
    GetWindowRect(Control(browser, IDC_BROWSER_INFO), &info);
    MapWindowPoints(nullptr, browser, reinterpret_cast<POINT*>(&info), 2);
    EXPECT_LE(info.right, client.right);
    EXPECT_LE(info.bottom, client.bottom);
    BringToFront(main_);
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠慧音タソ"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Sorted(ListViewItems(list, kFileColumn)) ==
                   std::vector<std::string>{"th08_01.rpy", "th08_02.rpy"};
        },
        3s))
        << testing::PrintToString(ListViewItems(list, kFileColumn));
}

TEST_F(BrowserTest, OpeningAgainReadsWhatChanged) {
    PutReplays();
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND browser = OpenWithKeys(IDC_FL1);
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(ListViewItems(List(browser)).size(), 4u);
    fs::remove(SetFolder("＠練習") / "th08_03.rpy");
    AddFile("＠慧音タソ/th08_05.rpy", BytesOf(kReplays[1]));
    browser = OpenWithKeys(IDC_FILE1);
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Sorted(ListViewItems(List(browser), kFileColumn)) ==
                   std::vector<std::string>{"th08_01.rpy", "th08_02.rpy", "th08_05.rpy",
                                            "th08_udSP.rpy"};
        },
        3s))
        << testing::PrintToString(ListViewItems(List(browser), kFileColumn));
    // Closed with Esc, it opens again.
    Key(VK_ESCAPE);
    ASSERT_TRUE(WaitUntil([&] { return TopWindows(app_->id(), KEL_BROWSER_CLASS).empty(); }, 3s));
    ASSERT_NE(OpenWithKeys(IDC_FL1), nullptr);
}

// A replay dragged from the browser onto a set of the main window is copied
// there, with Shift moved, and the browser shows the sets as they are then.
struct BrowserDragCase {
    const char* name;
    bool shift;
    MessageId told;
    std::vector<std::string> practiceAfter;  // the files ＠練習 holds then
    friend void PrintTo(const BrowserDragCase& c, std::ostream* out) { *out << c.name; }
};

class BrowserDrags : public BrowserTest, public ::testing::WithParamInterface<BrowserDragCase> {};

TEST_P(BrowserDrags, OntoASetCopiesOrWithShiftMoves) {
    const auto& c = GetParam();
    PutReplays();
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND browser = OpenWithKeys(IDC_FL1);
    ASSERT_NE(browser, nullptr);
    HWND list = List(browser);
    // Beside the main window, so that its set list can be reached.
    ASSERT_NO_FATAL_FAILURE(PlaceBesideMain(browser, 700, 400, true));
    const auto row = RowPoint(list, "th08_03.rpy");
    ASSERT_TRUE(row);
    HWND fl1 = C(IDC_FL1);
    const auto sets = ListViewItems(fl1);
    const auto keine = std::find(sets.begin(), sets.end(), "＠慧音タソ");
    ASSERT_NE(keine, sets.end());
    const auto setRect = ListViewItemRect(fl1, static_cast<int>(keine - sets.begin()));
    ASSERT_TRUE(setRect);
    const POINT from = *row, to = ScreenPoint(fl1, *setRect);

    MoveMouse(from);
    Press(Button::Left);
    // Out of the drag rectangle inside the list first, as a hand does.
    MoveMouse(POINT{from.x + 12, from.y});
    Settle(browser);
    for (int step = 1; step <= 10; ++step)
        MoveMouse(
            POINT{from.x + (to.x - from.x) * step / 10, from.y + (to.y - from.y) * step / 10});
    Settle(browser);
    if (c.shift) HoldKey(VK_SHIFT, true);
    Release(Button::Left);
    if (c.shift) HoldKey(VK_SHIFT, false);

    EXPECT_EQ(TakeMessage(Icon::Information), Said(c.told, {"1", "＠慧音タソ"}));
    EXPECT_TRUE(NoMessage());
    EXPECT_EQ(testsupport::ReadFile(SetFolder("＠慧音タソ") / "th08_03.rpy"), BytesOf(kReplays[3]));
    std::vector<std::string> practice;
    for (const auto& [name, bytes] : testsupport::FileContents(SetFolder("＠練習")))
        practice.push_back(name);
    EXPECT_EQ(Sorted(practice), c.practiceAfter);
    // The browser reads the sets again.
    EXPECT_TRUE(
        WaitUntil([&] { return ListViewItems(list).size() == 4 + (c.shift ? 0u : 1u); }, 3s))
        << testing::PrintToString(ListViewItems(list, kFileColumn));
}

INSTANTIATE_TEST_SUITE_P(
    FromTheBrowser, BrowserDrags,
    ::testing::Values(
        BrowserDragCase{
            "Copy", false, MessageId::SetCopied, {"notes.txt", "th08_03.rpy", "th08_udSP.rpy"}},
        BrowserDragCase{"ShiftMoves", true, MessageId::SetMoved, {"notes.txt", "th08_udSP.rpy"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrowserTest, BrowserScreenshot) {
    PutReplays();
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND browser = OpenWithKeys(IDC_FL1);
    ASSERT_NE(browser, nullptr);
    ASSERT_NO_FATAL_FAILURE(ClickHeading(browser, kScoreColumn));
    ASSERT_NO_FATAL_FAILURE(ClickHeading(browser, kScoreColumn));
    HWND list = List(browser);
    const auto rect = ListViewItemRect(list, 1);
    ASSERT_TRUE(rect);
    ClickAt(ScreenPoint(list, *rect));
    ASSERT_TRUE(WaitUntil([&] { return !Text(Control(browser, IDC_BROWSER_INFO)).empty(); }, 3s));
    Settle(browser);
    const fs::path png = ScreenshotFolder() / "replay-browser.png";
    ASSERT_TRUE(SaveWholeWindowScreenshot(browser, png));
    EXPECT_GT(fs::file_size(png), 1000u);
}

}  // namespace

namespace {

// In a prefix booted under English the message font has no Japanese: the
// browser's font gives way to one that shows the set names and the fields.
class BrowserGlyphs : public BrowserTest {};

TEST_F(BrowserGlyphs, EveryHeadingCellAndInfoLineHasItsGlyphs) {
    PutReplays();
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND browser = OpenWithKeys(IDC_FL1);
    ASSERT_NE(browser, nullptr);
    HWND list = List(browser);
    const auto rect = ListViewItemRect(list, 0);
    ASSERT_TRUE(rect);
    ClickAt(ScreenPoint(list, *rect));
    ASSERT_TRUE(WaitUntil([&] { return !Text(Control(browser, IDC_BROWSER_INFO)).empty(); }, 3s));
    const auto check = MissingGlyphs(browser);
    ASSERT_TRUE(check) << "the glyph probe did not answer";
    EXPECT_GT(check->texts, 0);
    std::string lines;
    for (const std::string& line : check->missing) lines += "\n  " + line;
    EXPECT_TRUE(check->missing.empty()) << "the browser shows boxes:" << lines;
}

}  // namespace
