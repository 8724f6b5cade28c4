// The set list's menu (new, rename, open, delete, the browser), its name
// prompt, the file list's items below the renaming ones, and dragging a
// replay from the file list onto a set.
#include "window_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace uitest;
using testsupport::FileMap;
using testsupport::U8;

namespace {

// Where the set list's items stand in its menu.
enum class SetItem { New = 1, Rename = 2, Open = 3, Delete = 4, Browser = 5 };
// Where the file list's new items stand below the renaming ones (the
// separator is skipped by the keys).
enum class FileItem { CopyTo = 3, MoveTo = 4, Delete = 5, Open = 6 };

// Shared fixture for the tests below. A test lays out sets with StartWith, which also starts the
// program, then drives menus, prompt and drags through the helpers, and compares both what the
// window lists and what the set folders hold on disk.
class SetMenu : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A skip or a fatal failure in the base set-up only returns from that function, so it has
        // to be looked at here before the temporary folder is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // kel.exe puts what it deletes into the host's trash; the test's is
        // its own, beside the game folder.
        trash_ = tempFolder() / "data" / "Trash";
        const std::string host = testsupport::UnixPath(tempFolder()).value_or(std::string());
        // Set before a test calls StartWith, because a process takes its environment when it
        // starts. The value ends in /data, so the Trash folder below it is the one trash_ names.
        // Without a host path the variable is left as it was.
        if (!host.empty()) testsupport::SetEnvironment("XDG_DATA_HOME", (host + "/data").c_str());
    }
    void TearDown() override {
        // googletest calls TearDown even when SetUp failed or skipped, so this also runs when the
        // variable was not set above.
        testsupport::SetEnvironment("XDG_DATA_HOME", nullptr);
        WindowTest::TearDown();
    }

    // Maps each set's name to its files; an empty FileMap makes an empty set. The folders are
    // written before Start, so the program finds them when it first reads the game folder.
    void StartWith(const std::map<std::string, FileMap>& sets) {
        for (const auto& [set, files] : sets) {
            fs::create_directories(SetFolder(set));
            for (const auto& [name, bytes] : files) AddFile(set + "/" + name, bytes);
        }
        WriteKelCfg("kt", kGame, 0);
        // A failed ASSERT leaves only the function it stands in. The helpers here are therefore
        // wrapped in this macro by their callers, or a test would go on without a window, a menu
        // or a prompt.
        ASSERT_NO_FATAL_FAILURE(Start());
    }

    FileMap Contents(const std::string& set) const {
        return testsupport::FileContents(SetFolder(set));
    }

    // Opens the set list's menu with the right button on `set`.
    void OpenSetMenu(const std::string& set) {
        HWND list = C(IDC_FL1);
        std::vector<std::string> items;
        // The result of the wait is not needed: items keeps what the last poll read, and the
        // search after it decides whether the set was there.
        WaitUntil(
            [&] {
                items = ListViewItems(list);
                return std::find(items.begin(), items.end(), set) != items.end();
            },
            3s);
        const auto at = std::find(items.begin(), items.end(), set);
        ASSERT_NE(at, items.end()) << set << " is not in the set list";
        // The position in the list of names is also the row in the list view, so the third name
        // gives row 2.
        const auto rect = ListViewItemRect(list, static_cast<int>(at - items.begin()));
        ASSERT_TRUE(rect);
        MoveMouse(ScreenPoint(list, *rect));
        Press(Button::Right);
        Release(Button::Right);
        // The menu comes up in the other process some time after the click, so keys sent before it
        // is seen could go to the list instead.
        ASSERT_TRUE(WaitUntil([&] { return PopupMenu(app_->id()) != nullptr; }, 3s))
            << "no menu on the set list";
        Settle(main_);
    }

    // Picks the `n`-th item of the open popup with the keys; `right` opens
    // its sub-menu and takes the first of it.
    void Choose(int n, bool right = false) {
        // The menu opens with nothing highlighted, so the first Down lands on item 1 and the n-th
        // on item n. This is why SetItem counts from 1.
        for (int i = 0; i < n; ++i) Key(VK_DOWN);
        if (right) {
            // Right opens the sub-menu with its first item highlighted, so the Return below takes
            // that one. The pause lets the sub-menu come up first.
            Key(VK_RIGHT);
            Settle(main_);
        }
        Key(VK_RETURN);
        // If Return did not close the menu, Esc is sent twice, once for a sub-menu and once for
        // the popup itself. The assertion fails only when the menu stays open even then; a choice
        // that did nothing shows in the caller's own checks.
        if (!WaitUntil([&] { return PopupMenu(app_->id()) == nullptr; }, 1s)) {
            Key(VK_ESCAPE);
            Key(VK_ESCAPE);
            ASSERT_TRUE(WaitUntil([&] { return PopupMenu(app_->id()) == nullptr; }));
        }
    }

    void ChooseSetItem(const std::string& set, SetItem item) {
        ASSERT_NO_FATAL_FAILURE(OpenSetMenu(set));
        ASSERT_NO_FATAL_FAILURE(Choose(static_cast<int>(item)));
    }

    // Opens the file list's popup on `file`, selected first.
    void OpenFileMenu(const std::string& file) {
        // The click selects the file first, because the menu's commands act on the selected
        // replay.
        ASSERT_NO_FATAL_FAILURE(ClickFile(file));
        auto point = FilePoint(file);
        ASSERT_TRUE(point);
        MoveMouse(*point);
        Press(Button::Right);
        // The outcome is kept and the button let go before the assertion, so a menu that does not
        // open cannot leave the right button held down for what follows.
        const bool opened = WaitUntil([&] { return PopupMenu(app_->id()) != nullptr; }, 3s);
        Release(Button::Right);
        ASSERT_TRUE(opened) << "no popup menu on the file list";
        Settle(main_);
    }

    // Waits until the prompt is visible and not merely created, since keys are typed into it next.
    // Gives nullptr when there is no prompt window at the end of the wait, which callers must
    // check.
    HWND WaitPrompt() {
        HWND prompt = nullptr;
        WaitUntil([&] {
            auto windows = TopWindows(app_->id(), KEL_PROMPT_CLASS);
            prompt = windows.empty() ? nullptr : windows.front();
            return prompt != nullptr && IsWindowVisible(prompt);
        });
        return prompt;
    }

    // Types `text` into the name prompt, whose box starts as `initial`, and
    // presses Enter.
    void AnswerPrompt(const std::string& initial, const std::wstring& text,
                      const char* shot = nullptr) {
        HWND prompt = WaitPrompt();
        ASSERT_NE(prompt, nullptr) << "no name prompt";
        HWND edit = Control(prompt, IDC_PROMPT_EDIT);
        ASSERT_NE(edit, nullptr);
        // The checks on text, label and focus do not stop the helper, so the prompt is still
        // answered and closed when one of them fails.
        EXPECT_EQ(Text(edit), initial);
        EXPECT_EQ(Text(Control(prompt, IDC_PROMPT_LABEL)), Said(TextId::PromptLabel));
        // Typed keys go to whatever has the focus, so the box must have it before Type starts.
        EXPECT_TRUE(WaitUntil([&] { return FocusIn(prompt) == edit; }, 2s))
            << "the box has no focus";
        Type(text);  // over the name, which starts selected
        if (shot) {
            Settle(prompt);
            EXPECT_TRUE(SaveWholeWindowScreenshot(prompt, ScreenshotFolder() / shot));
        }
        Key(VK_RETURN);
    }

    // Waits for the prompt to close instead of looking once, as it closes in the other process
    // after the key was sent.
    bool PromptGone() {
        return WaitUntil([&] { return TopWindows(app_->id(), KEL_PROMPT_CLASS).empty(); }, 3s);
    }

    // Reads the list as it stands now, without waiting. Tests that expect a change call it inside
    // WaitUntil.
    std::vector<std::string> ListedSets() { return ListViewItems(C(IDC_FL1)); }

    // Presses the left button on `file` and moves it, in steps, over the set
    // at `setIndex` of the set list, the button still down.
    void DragFileOverSet(const std::string& file, int setIndex) {
        auto from = FilePoint(file);
        ASSERT_TRUE(from);
        HWND list = C(IDC_FL1);
        const auto to = ListViewItemRect(list, setIndex);
        ASSERT_TRUE(to);
        // Each step multiplies before it divides, so rounding does not add up and step 8 lands
        // exactly on the target. From x = 300 to x = 100 the steps give 275, 250 and so on down to
        // 100.
        const POINT target = ScreenPoint(list, *to);
        MoveMouse(*from);
        Press(Button::Left);
        // Out of the drag rectangle, then across to the set in steps.
        for (int step = 1; step <= 8; ++step)
            MoveMouse(POINT{from->x + (target.x - from->x) * step / 8,
                            from->y + (target.y - from->y) * step / 8});
        // The left button is still down on return. The caller decides how the drag ends and has to
        // release it.
        Settle(main_);
    }

    // The window with its open menus, as the screen shows them.
    void ShotWithMenus(const char* name) {
        Settle(main_);
        RECT all{};
        GetClientRect(main_, &all);
        POINT origin{0, 0};
        ClientToScreen(main_, &origin);
        // The client rectangle starts at 0,0, so it is shifted to its place on the screen before
        // the menus' rectangles, which are screen coordinates already, are joined to it.
        OffsetRect(&all, origin.x, origin.y);
        // #32768 is the system's window class for menus. A menu can reach beyond the window: a
        // client area from 100,50 to 500,350 and a menu from 450,100 to 550,200 give a picture
        // from 100,50 to 550,350.
        for (HWND menu : TopWindows(app_->id(), L"#32768")) {
            RECT rect{};
            GetWindowRect(menu, &rect);
            UnionRect(&all, &all, &rect);
        }
        EXPECT_TRUE(SaveScreenRect(all, ScreenshotFolder() / name));
    }

    // Set in SetUp. Deleted sets and replays are looked for in its files folder.
    fs::path trash_;
};

// ---- The set list's menu ----

TEST_F(SetMenu, NamesItsCommandsOnTheRightButtonAndTheKeys) {
    ASSERT_NO_FATAL_FAILURE(StartWith({{"＠A", {{"th08_01.rpy", "T8RP a"}}}, {"＠B", {}}}));
    ASSERT_NO_FATAL_FAILURE(OpenSetMenu("＠B"));
    // ＠A is row 0 and ＠B row 1, so row 1 shows that the right click moved the selection as well as
    // opening the menu.
    EXPECT_EQ(ListViewSelection(C(IDC_FL1)), 1) << "the right button chose the set under it";
    const auto items = PopupMenuItems(PopupMenu(app_->id()));
    ASSERT_TRUE(items) << "the menu's items cannot be read";
    // The order matters as much as the texts: Choose counts key presses, so an item added or moved
    // here shifts the numbers in SetItem.
    EXPECT_EQ(*items,
              (std::vector<std::string>{Said(TextId::SetMenuNew), Said(TextId::SetMenuRename),
                                        Said(TextId::SetMenuOpen), Said(TextId::SetMenuDelete), "",
                                        Said(TextId::SetMenuBrowser)}));
    ShotWithMenus("set-menu.png");
    Key(VK_ESCAPE);
    ASSERT_TRUE(WaitUntil([&] { return PopupMenu(app_->id()) == nullptr; }));

    // Shift+F10 on the focused list opens it too.
    SetForegroundWindow(main_);
    // Shift+F10 goes to the control with the focus, so the click puts it on the set list first.
    ClickSet("＠A");
    KeyWith(VK_SHIFT, VK_F10);
    EXPECT_TRUE(WaitUntil([&] { return PopupMenu(app_->id()) != nullptr; }, 3s))
        << "no menu on Shift+F10";
    Key(VK_ESCAPE);
    EXPECT_TRUE(WaitUntil([&] { return PopupMenu(app_->id()) == nullptr; }));
}

// A case has either made or refusal. The test looks at refusal first and then returns early, so
// made is read only for names that are accepted. The values fill in the refusal's text.
struct NewSetCase {
    const char* name;
    std::wstring typed;
    std::optional<std::string> made;   // the set made, selected afterwards
    std::optional<MessageId> refusal;  // told, and the prompt asked again
    std::vector<std::string> values = {};
    // googletest finds this by its name and uses it to print the parameter in its reports.
    friend void PrintTo(const NewSetCase& c, std::ostream* out) { *out << c.name; }
};

// Takes WithParamInterface rather than TestWithParam because SetMenu already brings in
// googletest's Test class as a base.
class NewSets : public SetMenu, public ::testing::WithParamInterface<NewSetCase> {};

TEST_P(NewSets, MakeTheSetTypedOrSayWhyNot) {
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartWith({{"＠A", {{"th08_01.rpy", "T8RP a"}}}}));
    ASSERT_NO_FATAL_FAILURE(ChooseSetItem("＠A", SetItem::New));
    ASSERT_NO_FATAL_FAILURE(AnswerPrompt("", c.typed, c.made ? "name-prompt.png" : nullptr));
    if (c.refusal) {
        EXPECT_EQ(TakeMessage(Icon::Exclamation), Said(*c.refusal, c.values));
        // Asked again with the name as typed; Esc gives up.
        HWND prompt = WaitPrompt();
        ASSERT_NE(prompt, nullptr) << "the prompt did not come back";
        // The box keeps the name as typed, without the mark the message shows: A is refused as ＠A,
        // yet the box still says A.
        EXPECT_EQ(WinDLL::ToWide(Text(Control(prompt, IDC_PROMPT_EDIT))), c.typed);
        Key(VK_ESCAPE);
        EXPECT_TRUE(PromptGone());
        EXPECT_EQ(Sorted(ListedSets()), (std::vector<std::string>{"＠A"}));
        EXPECT_TRUE(NoMessage());
        return;
    }
    EXPECT_TRUE(PromptGone());
    EXPECT_TRUE(NoMessage());
    ASSERT_TRUE(c.made);
    EXPECT_TRUE(fs::is_directory(SetFolder(*c.made)));
    // The folder can exist before the list shows it, so the list is polled until it holds both the
    // old and the new set.
    ASSERT_TRUE(WaitUntil([&] { return ListedSets().size() == 2; }, 3s));
    const auto sets = ListedSets();
    const int selected = ListViewSelection(C(IDC_FL1));
    // A negative row, meaning nothing is selected, would turn into a huge index in the cast below,
    // so it has to end the test here.
    ASSERT_GE(selected, 0);
    EXPECT_EQ(sets[static_cast<std::size_t>(selected)], *c.made) << "the new set is chosen";
    EXPECT_TRUE(ListBoxItems(C(IDC_FILE1)).empty()) << "the file list shows the new, empty set";
}

// The mark is put in front before the name is checked: A becomes ＠A and is taken, and x/y is
// refused as ＠x/y. A name that already has the mark gets no second one, and ＠a counts as taken
// because case is ignored.
INSTANTIATE_TEST_SUITE_P(
    Names, NewSets,
    ::testing::Values(
        NewSetCase{"MarkPutInFront", L"慧音", "＠慧音", std::nullopt},
        NewSetCase{"TakenName", L"A", std::nullopt, MessageId::SetNameTaken, {"＠A"}},
        NewSetCase{"TakenInAnotherCase", L"＠a", std::nullopt, MessageId::SetNameTaken, {"＠a"}},
        NewSetCase{"Slash", L"x/y", std::nullopt, MessageId::SetNameNotAllowed, {"＠x/y"}},
        NewSetCase{"Nothing", L"", std::nullopt, MessageId::SetNameEmpty}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetMenu, RenameSetKeepsItsReplays) {
    const FileMap a = {{"th08_01.rpy", "T8RP a"}, {"th08_02.rpy", "T8RP a2"}};
    ASSERT_NO_FATAL_FAILURE(StartWith({{"＠A", a}, {"＠B", {}}}));
    ASSERT_NO_FATAL_FAILURE(ChooseSetItem("＠A", SetItem::Rename));
    // The box starts with the full name, mark included. The new name is typed without it, and the
    // folder still comes out as ＠改名.
    ASSERT_NO_FATAL_FAILURE(AnswerPrompt("＠A", L"改名"));
    EXPECT_TRUE(PromptGone());
    EXPECT_TRUE(NoMessage());
    EXPECT_FALSE(fs::exists(SetFolder("＠A")));
    EXPECT_EQ(Contents("＠改名"), a);
    // Waits for both names at once, so a list that is still being refilled is not taken for the
    // result. It is sorted because the order is not what this test is about.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto sets = Sorted(ListedSets());
            return sets == std::vector<std::string>{"＠B", "＠改名"};
        },
        3s));
    const auto sets = ListedSets();
    // The selection follows the set to its new name, and the file list below still shows its
    // replays.
    EXPECT_EQ(sets[static_cast<std::size_t>(ListViewSelection(C(IDC_FL1)))], "＠改名");
    EXPECT_EQ(Sorted(ListBoxItems(C(IDC_FILE1))),
              (std::vector<std::string>{"th08_01.rpy", "th08_02.rpy"}));
}

TEST_F(SetMenu, DeleteSetAsksNamingItsReplaysThenBinsIt) {
    const FileMap a = {{"th08_01.rpy", "T8RP a"}, {"th08_02.rpy", "T8RP a2"}};
    ASSERT_NO_FATAL_FAILURE(StartWith({{"＠A", a}, {"＠B", {{"th08_03.rpy", "T8RP b"}}}}));

    // Cancelled: nothing happens.
    ASSERT_NO_FATAL_FAILURE(ChooseSetItem("＠A", SetItem::Delete));
    // The box is only read here, not answered, so that Esc can cancel it. The 2 in its text is the
    // number of replays in ＠A.
    auto box = WaitMessageBox(app_->id(), main_);
    ASSERT_TRUE(box) << "no confirmation";
    EXPECT_EQ(box->text, Said(MessageId::ConfirmDeleteSet, {"＠A", "2"}));
    EXPECT_EQ(box->title, "Err");
    Key(VK_ESCAPE);
    EXPECT_TRUE(NoMessage());
    // A refused confirmation must leave the folder as it was, which also gives the second round
    // below the same start.
    EXPECT_EQ(Contents("＠A"), a);

    // The same command again, this time confirmed: the question comes first, then a report with
    // the same name and count.
    ASSERT_NO_FATAL_FAILURE(ChooseSetItem("＠A", SetItem::Delete));
    EXPECT_EQ(TakeMessage(Icon::Exclamation), Said(MessageId::ConfirmDeleteSet, {"＠A", "2"}));
    EXPECT_EQ(TakeMessage(Icon::Information), Said(MessageId::SetDeleted, {"＠A", "2"}));
    EXPECT_FALSE(fs::exists(SetFolder("＠A")));
    EXPECT_EQ(testsupport::FileContents(trash_ / "files" / U8("＠A")), a) << "in the bin whole";
    EXPECT_TRUE(WaitUntil([&] { return ListedSets() == std::vector<std::string>{"＠B"}; }, 3s));
    // With ＠A gone the file list shows the replays of the set that is left.
    EXPECT_EQ(ListBoxItems(C(IDC_FILE1)), (std::vector<std::string>{"th08_03.rpy"}));
}

// A delete the bin cannot take leaves the set and says so.
TEST_F(SetMenu, DeleteSetWithoutABinKeepsIt) {
    const FileMap a = {{"th08_01.rpy", "T8RP a"}};
    // A plain file takes the name of the folder that would hold the trash, so no trash folder can
    // be made below it. It has to be there before the program tries to delete.
    testsupport::WriteFile(tempFolder() / "data", "a file where the trash would go");
    ASSERT_NO_FATAL_FAILURE(StartWith({{"＠A", a}}));
    ASSERT_NO_FATAL_FAILURE(ChooseSetItem("＠A", SetItem::Delete));
    EXPECT_EQ(TakeMessage(Icon::Exclamation), Said(MessageId::ConfirmDeleteSet, {"＠A", "1"}));
    // The confirmation still comes first, as the failure shows only on the attempt. The cause is
    // itself a message, put into the second one as a value.
    EXPECT_EQ(TakeMessage(Icon::Exclamation),
              Said(MessageId::SetNotDeleted, {"＠A", Said(MessageId::CauseNoRecycleBin)}));
    EXPECT_EQ(Contents("＠A"), a);
    EXPECT_TRUE(WaitUntil([&] { return ListedSets() == std::vector<std::string>{"＠A"}; }, 3s));
}

// ---- The file list's new items ----

struct FileCase {
    const char* name;
    FileItem item;
    FileMap a, b;                 // before
    FileMap aAfter, bAfter;       // after
    std::vector<MessageId> told;  // the boxes, in order (Enter on each)
    // values[i] fills in told[i], so both lists need the same length.
    std::vector<std::vector<std::string>> values;
    // Names the first box says changed, as they were and as the set has them.
    std::vector<std::vector<std::string>> renamed = {};
    friend void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }
};

class FileItems : public SetMenu, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileItems, ActOnTheSelectedReplay) {
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartWith({{"＠A", c.a}, {"＠B", c.b}}));
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    ASSERT_NO_FATAL_FAILURE(OpenFileMenu("th08_01.rpy"));
    // Copy and move open a sub-menu of the other sets. With only two sets, its first item is ＠B,
    // the one Choose takes.
    const bool sub = c.item == FileItem::CopyTo || c.item == FileItem::MoveTo;
    ASSERT_NO_FATAL_FAILURE(Choose(static_cast<int>(c.item), sub));
    for (std::size_t i = 0; i < c.told.size(); ++i) {
        const MessageId id = c.told[i];
        const Icon icon =
            MessageOf(id).kind == MessageKind::Information ? Icon::Information : Icon::Exclamation;
        std::string text = Said(id, c.values[i]);
        // Changed names are told in the first box only, as a heading line and then one line for
        // each pair. A copy of th08_01.rpy that had to become th08_02.rpy adds two lines to the
        // text.
        if (i == 0 && !c.renamed.empty()) {
            text += "\n" + Said(MessageId::SetNamesChanged);
            for (const auto& names : c.renamed)
                text += "\n" + Said(MessageId::SetNameChange, names);
        }
        EXPECT_EQ(TakeMessage(icon), text);
    }
    EXPECT_TRUE(NoMessage());
    EXPECT_EQ(Contents("＠A"), c.aAfter);
    EXPECT_EQ(Contents("＠B"), c.bAfter);
    // The names are taken in the map's own order, so the comparison with the sorted list box
    // relies on FileMap being ordered by name.
    std::vector<std::string> listed;
    for (const auto& [name, bytes] : c.aAfter) listed.push_back(name);
    EXPECT_TRUE(WaitUntil([&] { return Sorted(ListBoxItems(C(IDC_FILE1))) == listed; }, 3s))
        << "the file list shows ＠A as it is now";
    if (c.item == FileItem::Delete) {
        // A single replay lies in the bin under its own file name, not inside a folder named after
        // its set.
        EXPECT_EQ(testsupport::ReadFile(trash_ / "files" / "th08_01.rpy"), c.a.at("th08_01.rpy"));
    }
}

// The two replays differ in content, so a test can tell if the wrong one was copied, moved or
// deleted.
const FileMap kA = {{"th08_01.rpy", "T8RP a1"}, {"th08_02.rpy", "T8RP a2"}};

// In the second case ＠B already has a th08_01.rpy, so the copy goes in as th08_02.rpy and the
// replay already there keeps its bytes. That ＠A has its own th08_02.rpy plays no part, as only
// names in ＠B can clash.
INSTANTIATE_TEST_SUITE_P(
    Commands, FileItems,
    ::testing::Values(FileCase{"CopyToSet",
                               FileItem::CopyTo,
                               kA,
                               {},
                               kA,
                               {{"th08_01.rpy", "T8RP a1"}},
                               {MessageId::SetCopied},
                               {{"1", "＠B"}}},
                      FileCase{"CopyToSetTakesTheNextSlot",
                               FileItem::CopyTo,
                               kA,
                               {{"th08_01.rpy", "T8RP b1"}},
                               kA,
                               {{"th08_01.rpy", "T8RP b1"}, {"th08_02.rpy", "T8RP a1"}},
                               {MessageId::SetCopied},
                               {{"1", "＠B"}},
                               {{"th08_01.rpy", "th08_02.rpy"}}},
                      FileCase{"MoveToSet",
                               FileItem::MoveTo,
                               kA,
                               {},
                               {{"th08_02.rpy", "T8RP a2"}},
                               {{"th08_01.rpy", "T8RP a1"}},
                               {MessageId::SetMoved},
                               {{"1", "＠B"}}},
                      FileCase{"DeleteIntoTheBin",
                               FileItem::Delete,
                               kA,
                               {},
                               {{"th08_02.rpy", "T8RP a2"}},
                               {},
                               {MessageId::ConfirmDeleteReplay, MessageId::ReplaysDeleted},
                               {{"th08_01.rpy", "＠A"}, {"1"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetMenu, FileMenuShowsTheOtherSets) {
    ASSERT_NO_FATAL_FAILURE(StartWith({{"＠A", kA}, {"＠B", {}}, {"＠C", {}}}));
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    ASSERT_NO_FATAL_FAILURE(OpenFileMenu("th08_01.rpy"));
    // Walks to the item as Choose does, but stops with the sub-menu open so that it can be read.
    for (int i = 0; i < static_cast<int>(FileItem::CopyTo); ++i) Key(VK_DOWN);
    Key(VK_RIGHT);
    ASSERT_TRUE(WaitUntil([&] { return TopWindows(app_->id(), L"#32768").size() == 2; }, 3s))
        << "no sub-menu";
    Settle(main_);
    std::optional<std::vector<std::string>> sub;
    for (HWND menu : TopWindows(app_->id(), L"#32768")) {
        auto items = PopupMenuItems(menu);
        // The two menu windows are told apart by their number of items: three sets leave two to
        // choose from, and the file menu itself has more. Another number of sets in this test
        // needs another number here.
        if (items && items->size() == 2) sub = items;
    }
    ASSERT_TRUE(sub) << "the sub-menu's items cannot be read";
    EXPECT_EQ(Sorted(*sub), (std::vector<std::string>{"＠B", "＠C"})) << "all sets but its own";
    ShotWithMenus("file-menu.png");
    Key(VK_ESCAPE);
    Key(VK_ESCAPE);
    EXPECT_TRUE(WaitUntil([&] { return PopupMenu(app_->id()) == nullptr; }));
}

// A visible window of another program than kel.exe whose title names
// `text`, or nullptr.
HWND OtherWindowNaming(DWORD kel, const std::string& text) {
    // Carries the search terms in and the window found out through the one LPARAM that EnumWindows
    // passes on, as a lambda with captures cannot serve as its callback. It can live on the stack
    // because EnumWindows returns only when the search is over.
    struct Search {
        DWORD kel;
        std::wstring text;
        HWND found = nullptr;
    } search{kel, WinDLL::ToWide(text)};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            wchar_t title[512] = {};
            GetWindowTextW(window, title, 512);
            // The test's own process is left out too, so that a window of the test run, such as a
            // console naming the set, is not taken for the shell's.
            if (pid != s.kel && pid != GetCurrentProcessId() && IsWindowVisible(window) &&
                std::wstring(title).find(s.text) != std::wstring::npos) {
                s.found = window;
                // FALSE ends the enumeration, so the first match is the one kept.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Open folder asks the shell to open the set's folder: under Wine its file
// manager comes up showing it, and the test ends it again. From the set
// list (false) and from the file list (true).
class OpenFolder : public SetMenu, public ::testing::WithParamInterface<bool> {};

TEST_P(OpenFolder, AsksTheShell) {
    ASSERT_NO_FATAL_FAILURE(StartWith({{"＠A", kA}}));
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    if (GetParam()) {
        ASSERT_NO_FATAL_FAILURE(OpenFileMenu("th08_01.rpy"));
        ASSERT_NO_FATAL_FAILURE(Choose(static_cast<int>(FileItem::Open)));
    } else {
        ASSERT_NO_FATAL_FAILURE(ChooseSetItem("＠A", SetItem::Open));
    }
    HWND shown = nullptr;
    // The wait is long because another program has to start and show its window. The assignment
    // inside the condition keeps the window for the clean-up below.
    EXPECT_TRUE(
        WaitUntil([&] { return (shown = OtherWindowNaming(app_->id(), "＠A")) != nullptr; }, 15s))
        << "no window of the shell shows ＠A";
    if (shown) {
        // The shell's file manager, which this test made come: ended.
        DWORD pid = 0;
        GetWindowThreadProcessId(shown, &pid);
        // Asks only for the rights to end the process and to wait for it. If it cannot be opened,
        // the window is left alone and the test goes on.
        const ScopedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (process) {
            TerminateProcess(process.get(), 0);
            // TerminateProcess returns before the process is gone, so this waits up to five
            // seconds for its end before the folder is checked and torn down.
            WaitForSingleObject(process.get(), 5000);
        }
    }
    EXPECT_TRUE(NoMessage());
    EXPECT_EQ(Contents("＠A"), kA);
}

INSTANTIATE_TEST_SUITE_P(From, OpenFolder, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "FileList" : "SetList"; });

// ---- While a launch runs ----

// While a launch of the game folder from the command line plays its game,
// every change the menus ask for is refused with the launch's own message
// and changes nothing.
TEST_F(SetMenu, NothingChangesWhileAnotherLaunchRuns) {
    // The game writes first.txt to show that it runs, then stays up while the menus are tried. The
    // refusals below must all be asked for before it ends.
    InstallGame("touch first.txt\nsleep 15000\n");
    ASSERT_NO_FATAL_FAILURE(StartWith({{"＠A", kA}, {"＠B", {}}}));
    testsupport::ChildProcess launch(kel_, "＠A");
    ASSERT_TRUE(launch.started());
    // Until the marker file exists the launch may not have reached its game, and a change asked
    // for too early might be let through.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(game() / "first.txt"); }, 15s))
        << "the other launch's game did not start";
    // Starting another program can take the foreground away, and the keys sent below need this
    // window to have it.
    BringToFront(main_);
    const std::string refused = Said(MessageId::AnotherLaunchRunning);

    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    ASSERT_NO_FATAL_FAILURE(OpenFileMenu("th08_01.rpy"));
    ASSERT_NO_FATAL_FAILURE(Choose(static_cast<int>(FileItem::MoveTo), true));
    EXPECT_EQ(TakeMessage(Icon::Exclamation), refused) << "move to set";
    ASSERT_NO_FATAL_FAILURE(ChooseSetItem("＠A", SetItem::Delete));
    // Deleting still asks first. The refusal comes only once the question is answered, so two
    // boxes are taken here but one for the move.
    EXPECT_EQ(TakeMessage(Icon::Exclamation), Said(MessageId::ConfirmDeleteSet, {"＠A", "2"}));
    EXPECT_EQ(TakeMessage(Icon::Exclamation), refused) << "delete set";
    ASSERT_NO_FATAL_FAILURE(ChooseSetItem("＠A", SetItem::New));
    ASSERT_NO_FATAL_FAILURE(AnswerPrompt("", L"C"));
    EXPECT_EQ(TakeMessage(Icon::Exclamation), refused) << "new set";
    // Unlike a name that is not allowed, this refusal does not bring the prompt back.
    EXPECT_TRUE(PromptGone());
    EXPECT_TRUE(NoMessage());

    EXPECT_EQ(Contents("＠A"), kA);
    EXPECT_TRUE(Contents("＠B").empty());
    EXPECT_FALSE(fs::exists(SetFolder("＠C")));
    // The launch has to end by itself with code 0, which shows that the refused changes did not
    // disturb it.
    EXPECT_EQ(launch.Wait(30s), 0);
}

// ---- Dragging a replay onto a set ----

struct DragCase {
    const char* name;
    // Whether Shift is held at the drop, which turns the copy into a move.
    bool shift;
    FileMap aAfter, bAfter;
    MessageId told;
    friend void PrintTo(const DragCase& c, std::ostream* out) { *out << c.name; }
};

class Drags : public SetMenu, public ::testing::WithParamInterface<DragCase> {};

TEST_P(Drags, CopyOrWithShiftMove) {
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartWith({{"＠A", kA}, {"＠B", {}}}));
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    // Row 1 is ＠B, as the sets are listed in the order ＠A, ＠B.
    ASSERT_NO_FATAL_FAILURE(DragFileOverSet("th08_01.rpy", 1));
    HWND list = C(IDC_FL1);
    // Shift goes down only after the file is over the set and stays down across the release, so
    // the test shows that the key's state at the drop decides, not its state when the drag began.
    if (c.shift) HoldKey(VK_SHIFT, true);
    Release(Button::Left);
    if (c.shift) HoldKey(VK_SHIFT, false);
    EXPECT_EQ(TakeMessage(Icon::Information), Said(c.told, {"1", "＠B"}));
    EXPECT_TRUE(NoMessage());
    EXPECT_EQ(Contents("＠A"), c.aAfter);
    EXPECT_EQ(Contents("＠B"), c.bAfter);
    // Row 0 is ＠A, the set the replay came from. Dropping on a row must not select it as a click
    // would.
    EXPECT_EQ(ListViewSelection(list), 0) << "the drop chose no other set";
}

INSTANTIATE_TEST_SUITE_P(
    Onto, Drags,
    ::testing::Values(
        DragCase{"Copy", false, kA, {{"th08_01.rpy", "T8RP a1"}}, MessageId::SetCopied},
        DragCase{"ShiftMoves",
                 true,
                 {{"th08_02.rpy", "T8RP a2"}},
                 {{"th08_01.rpy", "T8RP a1"}},
                 MessageId::SetMoved}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetMenu, EscCancelsADrag) {
    ASSERT_NO_FATAL_FAILURE(StartWith({{"＠A", kA}, {"＠B", {}}}));
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    ASSERT_NO_FATAL_FAILURE(DragFileOverSet("th08_01.rpy", 1));
    // Esc comes while the button is still down over ＠B. The release after it would otherwise be a
    // drop, so it must neither copy anything nor bring up a message.
    Key(VK_ESCAPE);
    Release(Button::Left);
    EXPECT_TRUE(NoMessage());
    EXPECT_EQ(Contents("＠A"), kA);
    EXPECT_TRUE(Contents("＠B").empty());
}

}  // namespace
