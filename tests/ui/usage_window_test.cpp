// The usage window the picture opens.
#include "window_fixture.h"

using namespace std::chrono_literals;
using namespace uitest;

namespace {

// ---- Usage window ----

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
            if (Text(w) == Said(TextId::AboutCaption)) about = w;
        return about != nullptr;
    })) << "no window \""
        << Said(TextId::AboutCaption) << "\" after clicking the picture";
    EXPECT_EQ(GetWindow(about, GW_OWNER), main_);

    HWND text1 = Control(about, IDC_ABOUT_TEXT1);
    ASSERT_NE(text1, nullptr);
    // Line by line, so that a failure names the line that differs.
    EXPECT_EQ(Lines(TrimLineEnd(Text(text1))), Lines(TrimLineEnd(Said(TextId::UsageText))));
    HWND ok = Control(about, IDC_ABOUT_CMDOK);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(Text(ok), Said(TextId::AboutOK));
    EXPECT_TRUE(WaitUntil([&] { return FocusIn(about) == ok; }, 3s)) << "OK has the focus";
    HWND label1 = Control(about, IDC_ABOUT_LABEL1);
    ASSERT_NE(label1, nullptr);
    EXPECT_EQ(Text(label1), Said(TextId::AboutAuthor));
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
    EXPECT_EQ(TakeMessage(Icon::Information), Said(MessageId::NoSets));
}

// The last argument names each row's test after its name field, so the first one ends in /Escape.
// GoogleTest wants these names unique and made of letters and digits, which a new row has to
// respect.
INSTANTIATE_TEST_SUITE_P(Close, UsageWindow,
                         ::testing::Values(UsageCase{"Escape", CloseBy::Escape},
                                           UsageCase{"Enter", CloseBy::Enter},
                                           UsageCase{"ClickOK", CloseBy::ClickOK}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
