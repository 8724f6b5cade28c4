// Every text kel shows has its glyphs in the font it is drawn with: the set
// names and a replay's text are Japanese in every language, and a Wine prefix
// booted under an English locale gives a message font without Japanese (run
// there by en-prefix.sh, in all three languages).
#include <filesystem>
#include <string>

#include "window_fixture.h"

namespace uitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kRescueSet[] = "＠退避 2026-12-31 18.40.07";

class Glyphs : public WindowTest {
protected:
    // Checks every text of `window` and says which ones lack glyphs.
    void ExpectAllGlyphs(HWND window, const std::string& what) {
        const auto check = MissingGlyphs(window);
        ASSERT_TRUE(check) << "the glyph probe did not answer for " << what;
        EXPECT_GT(check->texts, 0) << what << ": no text was checked";
        std::string lines;
        for (const std::string& line : check->missing) lines += "\n  " + line;
        EXPECT_TRUE(check->missing.empty()) << what << " shows boxes:" << lines;
    }

    // The message box that must come now: its glyphs, optionally a
    // screenshot, and closed with Enter.
    void ExpectMessageGlyphs(const std::string& what, const char* shot = nullptr,
                             std::chrono::milliseconds limit = kWaitLimit) {
        auto box = WaitMessageBox(app_->id(), main_, limit);
        ASSERT_TRUE(box) << "no message box: " << what;
        EXPECT_EQ(box->title, "Err");
        ExpectAllGlyphs(box->window, what + " (" + box->text + ")");
        if (shot) {
            EXPECT_TRUE(SaveWholeWindowScreenshot(
                box->window, ScreenshotFolder() / (std::string(shot) + ".png")));
        }
        EXPECT_TRUE(DismissWithEnter(*box)) << "Enter did not close " << box->text;
    }
};

TEST_F(Glyphs, EveryControlListItemAndMessageHasItsGlyphs) {
    AddFile("＠慧音タソ/th08_01.rpy",
            MarkedReplay("プレイヤー名\t慧音\r\nキャラ名\t霊夢＆紫\r\n難易度\tLunatic\r\n",
                         "最終ステージ 6A 永夜抄"));
    AddFile("＠Lunatic練習/th08_02.rpy", MarkedReplay("x", "y"));
    AddFile(std::string(kRescueSet) + "/th08_03.rpy", "T8RP");
    // The player's own replay in the replay folder: the launch keeps it aside
    // and says so.
    AddFile("replay/th08_05.rpy", "T8RP mine");
    WriteKelCfg("", "", 0);
    InstallGame("touch started.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠慧音タソ"));
    ASSERT_NO_FATAL_FAILURE(ClickFile("th08_01.rpy"));
    ASSERT_TRUE(WaitUntil([&] { return !Text(C(IDC_TEXT3)).empty(); }, 3s));
    Settle(main_);
    ExpectAllGlyphs(main_, "the main window");
    EXPECT_TRUE(SaveScreenshot(main_, ScreenshotFolder() / "main-window-en-prefix.png"));

    Click(C(IDC_IMAGE1));
    HWND about = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        for (HWND w : TopWindows(app_->id(), KEL_FRMABOUT_CLASS)) about = w;
        return about != nullptr;
    })) << "no usage window after clicking the picture";
    Settle(about);
    ExpectAllGlyphs(about, "the usage window");
    ASSERT_TRUE(BringToFront(about));
    Key(VK_RETURN);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(about); })) << "Enter left the usage window open";

    // A refusal of the menu, the check of the launcher box, then a launch
    // whose rescue message names the new set.
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup("th08_01.rpy", MenuItem::ToStandard));
    ASSERT_NO_FATAL_FAILURE(ExpectMessageGlyphs("the standard-name refusal"));
    ClickButton(IDC_COMMAND3);
    ASSERT_NO_FATAL_FAILURE(ExpectMessageGlyphs("the launcher check"));
    ASSERT_TRUE(ReplaceText(C(IDC_TEXT2), kGame));
    ClickButton(IDC_COMMAND1);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(game() / "started.txt"); }, 30s))
        << "the game did not run";
    ASSERT_NO_FATAL_FAILURE(
        ExpectMessageGlyphs("the rescue message", "message-rescued-en-prefix", 30s));
    // The new rescue set is in the list now.
    Settle(main_);
    ExpectAllGlyphs(main_, "the main window after the launch");
}

// A set name with a character no font has (one beyond the BMP, which the
// glyph check never finds) shows as a box, and only it: the window keeps a
// font with Japanese.
TEST_F(Glyphs, ASetNameNoFontShowsLeavesTheOthersReadable) {
    AddFile("＠慧音タソ/th08_01.rpy", "T8RP");
    AddFile("＠\xF0\x9F\x8E\xAE/th08_01.rpy", "T8RP");  // U+1F3AE
    ASSERT_NO_FATAL_FAILURE(Start());
    Settle(main_);
    const auto check = MissingGlyphs(main_);
    ASSERT_TRUE(check) << "the glyph probe did not answer";
    ASSERT_EQ(check->missing.size(), 1u) << "only the set named with U+1F3AE shows a box:\n"
                                         << ::testing::PrintToString(check->missing);
    EXPECT_NE(check->missing[0].find("\"＠\xF0\x9F\x8E\xAE\""), std::string::npos)
        << check->missing[0];
}

// The message with a set name in it, whichever box shows it: the system's,
// or kel's own where the system's font has no Japanese, answers the same keys.
TEST_F(Glyphs, TheBoxOfASetNameClosesWithEnterEscAndSpace) {
    ASSERT_NO_FATAL_FAILURE(Start());  // no sets
    for (const WORD key : {VK_RETURN, VK_ESCAPE, VK_SPACE}) {
        ClickButton(IDC_COMMAND1);
        auto box = WaitMessageBox(app_->id(), main_);
        ASSERT_TRUE(box) << "no message for the missing sets";
        EXPECT_EQ(box->title, "Err");
        EXPECT_EQ(box->text, Said(MessageId::NoSets));
        EXPECT_EQ(box->icon, Icon::Information);
        EXPECT_FALSE(IsWindowEnabled(main_)) << "the box is modal";
        ExpectAllGlyphs(box->window, "the message for the missing sets");
        ASSERT_TRUE(BringToFront(box->window));
        Key(key);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box->window); }))
            << "key " << key << " left the box open";
        EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(main_) != FALSE; }));
    }
}

}  // namespace
}  // namespace uitest
