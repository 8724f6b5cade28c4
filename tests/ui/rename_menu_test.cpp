// The file list's popup menu that renames a replay between user and
// standard data.
#include "window_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace uitest;
using testsupport::ReadFile;
using testsupport::U8;

namespace {

// ---- Renaming menu ----

struct RenameCase {
    // The name generator at the end of the instantiation returns this string as the test's name
    // suffix, and googletest takes only letters, digits and underscores there and wants each row's
    // name to be different.
    const char* name;                // also how the test output shows the row
    std::vector<std::string> files;  // in ＠A, each holding its own name
    // ToUser puts "ud" and this tag after the first underscore of the file name: "kt" turns
    // th08_01.rpy into th08_udkt01.rpy, and an empty tag gives th08_ud01.rpy.
    const char* userTag;             // typed into Text1 before the command
    // Has to be one of `files`: the test clicks it in the list, opens the popup on it, and later
    // expects the renamed file to hold this name as its contents.
    const char* selected;
    // Cast to MenuItem in the test, so the numbers must stay in step with that enum. ToStandard
    // joins "th08_" and the last six characters of the name: th08_udkt01.rpy ends in "01.rpy" and
    // becomes th08_01.rpy, while th08_udx.rpy ends in "dx.rpy" and becomes th08_dx.rpy.
    int item;                          // 1: to standard data, 2: to user data
    // The whole folder, not just the renamed file, so a stray or lost file fails the row. The test
    // sorts it before comparing, so the order here is free. A name that is not in `files` counts
    // as the result of the rename.
    std::vector<std::string> after;    // ＠A afterwards
    std::optional<MessageId> message;  // none: no message
    // Read only when `message` is set; the rows without a message carry Icon::None to fill the
    // field.
    Icon icon;
    // googletest finds this through the argument's type when it prints the parameter; without it a
    // failing row would be shown as the raw bytes of the struct.
    friend void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.name; }
};

// WindowTest is also used directly by the TEST_F tests below, so the row parameter is mixed in
// here instead of being part of that fixture.
class Renaming : public WindowTest, public ::testing::WithParamInterface<RenameCase> {};

// Runs one row against the real window: set up the folder, type the tag, select the file, choose
// the command, then compare the message, the folder, the contents and the list with the row.
TEST_P(Renaming, RenamesOnDiskOrRefuses) {
    const auto& c = GetParam();
    // A file's contents are its starting name, which stays with it through a rename and so tells
    // later which file a new name came from.
    for (const auto& f : c.files) AddFile("＠A/" + f, f);
    // The configured tag "zz" is in none of the rows. If the command took the tag from the config
    // and not from the text box, ToUser would leave th08_udzz01.rpy and fail.
    WriteKelCfg("zz", kGame, 0);
    // A fatal assertion inside a helper returns from that helper alone; the macro is what ends the
    // test here, so that the later steps don't run without a window.
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(ReplaceText(C(IDC_TEXT1), c.userTag));
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    ASSERT_NO_FATAL_FAILURE(ClickFile(c.selected));
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(c.selected, static_cast<MenuItem>(c.item)));

    // In each row with a message `after` equals `files`, so the folder check below would pass even
    // if the command had never run. The message is what proves that it ran and was refused.
    if (c.message) {
        EXPECT_EQ(TakeMessage(c.icon), Said(*c.message));
    }
    // Reads the folder afresh at each call, so the waits below see the change when kel.exe has
    // made it. The result is compared with sorted lists and must itself come in sorted order.
    const auto onDisk = [&] { return testsupport::FileNames(SetFolder("＠A")); };
    EXPECT_TRUE(WaitUntil([&] { return onDisk() == Sorted(c.after); }, 3s)) << "files on disk";
    // Asked after the wait for the new name, when the rename has been done, since a check made
    // earlier could pass before the command had any chance to answer.
    if (!c.message) {
        EXPECT_TRUE(NoMessage());
    }
    // The renamed file keeps its contents.
    for (const auto& f : c.after) {
        // Picks the names that were not there at the start. In ToUser that is th08_udkt01.rpy,
        // which must hold "th08_01.rpy"; in the rows that refuse there is none, and the loop
        // compares nothing.
        if (std::find(c.files.begin(), c.files.end(), f) == c.files.end()) {
            EXPECT_EQ(ReadFile(SetFolder("＠A") / U8(f)), c.selected);
        }
    }
    // The list shows the folder as it is now.
    EXPECT_TRUE(WaitUntil([&] { return Sorted(ListBoxItems(C(IDC_FILE1))) == onDisk(); }, 3s));
}

// The fields are named in the order RenameCase declares them, as C++ requires, so a new field
// needs the same place in both. The refusals cover three grounds: the file is already of the
// wanted kind (the "ud" test minds case, so th08_UD01.rpy is standard data), the new name is taken
// (th08_udkt01.rpy would become the existing th08_01.rpy), or the tag has a character Windows does
// not allow in a file name. A slash, backslash or colon could otherwise lead to another folder or
// a stream instead of a plain name.
INSTANTIATE_TEST_SUITE_P(Commands, Renaming,
                         ::testing::Values(RenameCase{.name = "ToUser",
                                                      .files = {"th08_01.rpy"},
                                                      .userTag = "kt",
                                                      .selected = "th08_01.rpy",
                                                      .item = 2,
                                                      .after = {"th08_udkt01.rpy"},
                                                      .message = std::nullopt,
                                                      .icon = Icon::None},
                                           RenameCase{.name = "ToStandard",
                                                      .files = {"th08_udkt01.rpy"},
                                                      .userTag = "kt",
                                                      .selected = "th08_udkt01.rpy",
                                                      .item = 1,
                                                      .after = {"th08_01.rpy"},
                                                      .message = std::nullopt,
                                                      .icon = Icon::None},
                                           RenameCase{.name = "ToUserKeepsLaterParts",
                                                      .files = {"th08_01_b.rpy"},
                                                      .userTag = "kt",
                                                      .selected = "th08_01_b.rpy",
                                                      .item = 2,
                                                      .after = {"th08_udkt01_b.rpy"},
                                                      .message = std::nullopt,
                                                      .icon = Icon::None},
                                           RenameCase{.name = "ToUserWithEmptyTag",
                                                      .files = {"th08_01.rpy"},
                                                      .userTag = "",
                                                      .selected = "th08_01.rpy",
                                                      .item = 2,
                                                      .after = {"th08_ud01.rpy"},
                                                      .message = std::nullopt,
                                                      .icon = Icon::None},
                                           RenameCase{.name = "ToStandardKeepsLastSix",
                                                      .files = {"th08_udx.rpy"},
                                                      .userTag = "kt",
                                                      .selected = "th08_udx.rpy",
                                                      .item = 1,
                                                      .after = {"th08_dx.rpy"},
                                                      .message = std::nullopt,
                                                      .icon = Icon::None},
                                           RenameCase{.name = "ToUserWithUnderscoreTag",
                                                      .files = {"th08_01.rpy"},
                                                      .userTag = "k_t",
                                                      .selected = "th08_01.rpy",
                                                      .item = 2,
                                                      .after = {"th08_udk_t01.rpy"},
                                                      .message = std::nullopt,
                                                      .icon = Icon::None},
                                           RenameCase{.name = "UserDataRefused",
                                                      .files = {"th08_ud01.rpy"},
                                                      .userTag = "kt",
                                                      .selected = "th08_ud01.rpy",
                                                      .item = 2,
                                                      .after = {"th08_ud01.rpy"},
                                                      .message = MessageId::IsUserData,
                                                      .icon = Icon::Exclamation},
                                           RenameCase{.name = "StandardDataRefused",
                                                      .files = {"th08_25.rpy"},
                                                      .userTag = "kt",
                                                      .selected = "th08_25.rpy",
                                                      .item = 1,
                                                      .after = {"th08_25.rpy"},
                                                      .message = MessageId::IsStandardData,
                                                      .icon = Icon::Exclamation},
                                           RenameCase{.name = "UpperCaseUdIsStandard",
                                                      .files = {"th08_UD01.rpy"},
                                                      .userTag = "kt",
                                                      .selected = "th08_UD01.rpy",
                                                      .item = 1,
                                                      .after = {"th08_UD01.rpy"},
                                                      .message = MessageId::IsStandardData,
                                                      .icon = Icon::Exclamation},
                                           RenameCase{.name = "Collision",
                                                      .files = {"th08_01.rpy", "th08_udkt01.rpy"},
                                                      .userTag = "kt",
                                                      .selected = "th08_udkt01.rpy",
                                                      .item = 1,
                                                      .after = {"th08_01.rpy", "th08_udkt01.rpy"},
                                                      .message = MessageId::RenameFailed,
                                                      .icon = Icon::Critical},
                                           RenameCase{.name = "SlashInTag",
                                                      .files = {"th08_01.rpy"},
                                                      .userTag = "a/b",
                                                      .selected = "th08_01.rpy",
                                                      .item = 2,
                                                      .after = {"th08_01.rpy"},
                                                      .message = MessageId::RenameFailed,
                                                      .icon = Icon::Critical},
                                           RenameCase{.name = "BackslashInTag",
                                                      .files = {"th08_01.rpy"},
                                                      .userTag = "a\\b",
                                                      .selected = "th08_01.rpy",
                                                      .item = 2,
                                                      .after = {"th08_01.rpy"},
                                                      .message = MessageId::RenameFailed,
                                                      .icon = Icon::Critical},
                                           RenameCase{.name = "ColonInTag",
                                                      .files = {"th08_01.rpy"},
                                                      .userTag = "a:b",
                                                      .selected = "th08_01.rpy",
                                                      .item = 2,
                                                      .after = {"th08_01.rpy"},
                                                      .message = MessageId::RenameFailed,
                                                      .icon = Icon::Critical},
                                           RenameCase{.name = "NameCharacterNotAllowed",
                                                      .files = {"th08_01.rpy"},
                                                      .userTag = "k*t",
                                                      .selected = "th08_01.rpy",
                                                      .item = 2,
                                                      .after = {"th08_01.rpy"},
                                                      .message = MessageId::RenameFailed,
                                                      .icon = Icon::Critical}),
                         [](const auto& info) { return std::string(info.param.name); });

// Works the mouse itself instead of using ChooseFromPopup, because the popup has to stay open to
// be read and no command may be chosen.
TEST_F(WindowTest, PopupNamesItsTwoCommands) {
    AddFile("＠A/th08_01.rpy", "T8RP");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    auto point = FilePoint("th08_01.rpy");
    ASSERT_TRUE(point);
    MoveMouse(*point);
    Press(Button::Right);
    // The popup is to appear while the button is still down, so the wait stands between the press
    // and the release.
    const bool opened = WaitUntil([&] { return PopupMenu(app_->id()) != nullptr; }, 3s);
    // Comes before the assertion, so that a failure does not leave the right button held down for
    // whatever runs next.
    Release(Button::Right);
    ASSERT_TRUE(opened) << "no popup menu while the right button is down";
    // Read while the popup is open, as its window is gone after Esc. A separator has no text and
    // is expected as the empty string in third place.
    const auto items = PopupMenuItems(PopupMenu(app_->id()));
    // Closes the popup before the assertions, which may end the test.
    Key(VK_ESCAPE);
    ASSERT_TRUE(items) << "the popup's items cannot be read";
    // The two renaming items come first; the items below the separator are
    // the set management's (set_menu_test.cpp).
    EXPECT_EQ(*items,
              (std::vector<std::string>{Said(TextId::NDataItem), Said(TextId::CUserItem), "",
                                        Said(TextId::FileMenuCopyTo), Said(TextId::FileMenuMoveTo),
                                        Said(TextId::FileMenuDelete), Said(TextId::FileMenuOpen)}));
    // No file has been selected so far, and without a selection the renaming items are disabled.
    // The file is clicked first so that the picture shows the menu with a selection.
    if (RunLanguage() != Language::Japanese) {
        ASSERT_NO_FATAL_FAILURE(ClickFile("th08_01.rpy"));
        MoveMouse(*point);
        Press(Button::Right);
        ASSERT_TRUE(WaitUntil([&] { return PopupMenu(app_->id()) != nullptr; }, 3s));
        Release(Button::Right);
        // The mouse has not moved since the press, so the release chooses nothing and the popup is
        // still there to be captured.
        SaveWholeWindowScreenshot(PopupMenu(app_->id()), ScreenshotFolder() / "popup-menu.png");
        Key(VK_ESCAPE);
    }
}

// Selects one file and opens the popup over the other. The first must be renamed; had the command
// followed the right button, th08_01.rpy and th08_udkt02.rpy would be left. The tag "kt" comes
// from the config here, as nothing is typed into the box.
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
    // The contents confirm that the new file is the former th08_01.rpy and not the other one under
    // its number.
    EXPECT_EQ(ReadFile(SetFolder("＠A") / "th08_udkt01.rpy"), "one");
}

// Both commands are tried on th08_01.rpy with nothing selected. If they acted on the file under
// the mouse, ToStandard would answer that it is standard data already and ToUser would rename it,
// so both the messages and the folder are checked.
TEST_F(WindowTest, WithoutASelectedFileBothMenuItemsDoNothing) {
    AddFile("＠A/th08_01.rpy", "T8RP");
    AddFile("＠A/th08_udkt02.rpy", "T8RP");
    WriteKelCfg("kt", kGame, 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    // -1 is the list box's answer for no selection. The test means nothing without it, so it is
    // asserted before the popup is used.
    ASSERT_EQ(ListBoxSelection(C(IDC_FILE1)), -1);
    const auto before = testsupport::FileNames(SetFolder("＠A"));
    for (MenuItem item : {MenuItem::ToStandard, MenuItem::ToUser}) {
        ASSERT_NO_FATAL_FAILURE(ChooseFromPopup("th08_01.rpy", item));
        EXPECT_TRUE(NoMessage()) << "a disabled item answered";
        EXPECT_EQ(testsupport::FileNames(SetFolder("＠A")), before);
    }
    // The same keys work once a file is selected.
    ASSERT_NO_FATAL_FAILURE(ClickFile("th08_01.rpy"));
    // The counterpart to the loop: the same call now renames the file, which shows that the
    // missing selection, and not a popup that was never reached, kept the folder unchanged above.
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup("th08_01.rpy", MenuItem::ToUser));
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(SetFolder("＠A") / "th08_udkt01.rpy"); }, 3s));
}

}  // namespace
