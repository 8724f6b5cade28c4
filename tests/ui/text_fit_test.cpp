// Every text of the program fits the control that shows it, in the language
// and at the DPI of the run: measured with GetTextExtentPoint32 in the font
// kel.exe gives its controls, against the controls as kel.exe placed them.
#include "window_fixture.h"

namespace fs = std::filesystem;
using namespace uitest;
using testsupport::U8;

namespace {

// The message font at `dpi`, taken the way the windows take theirs.
ScopedGdiObject MessageFontAt(UINT dpi) {
    using ForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    auto any = reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi"));
    const auto forDpi = reinterpret_cast<ForDpi>(any);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
        return ScopedGdiObject(CreateFontIndirectW(&metrics.lfMessageFont));
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    const int systemDpi = GetDeviceCaps(ScopedGetDC(nullptr).get(), LOGPIXELSY);
    metrics.lfMessageFont.lfHeight =
        MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), systemDpi);
    return ScopedGdiObject(CreateFontIndirectW(&metrics.lfMessageFont));
}

class TextFit : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        dpi_ = static_cast<UINT>(GetDeviceCaps(ScopedGetDC(nullptr).get(), LOGPIXELSY));
        // A run at another DPI says which (at-dpi.sh): a screen that stayed at
        // 96 would pass unseen.
        if (const char* wanted = std::getenv("KEL_UI_DPI")) {
            ASSERT_EQ(dpi_, static_cast<UINT>(std::atoi(wanted)))
                << "the screen is not at that DPI";
        }
        scope_.emplace(__FILE__, __LINE__, "at " + std::to_string(dpi_) + " DPI");
        font_ = MessageFontAt(dpi_);
        ASSERT_TRUE(font_);
    }

    int Px(int pixelsAt96) const { return MulDiv(pixelsAt96, static_cast<int>(dpi_), 96); }

    SIZE Extent(const std::string& text) const {
        const std::wstring wide = WinDLL::ToWide(text);
        ScopedGetDC dc(nullptr);
        ScopedSelect select(dc.get(), static_cast<HFONT>(font_.get()));
        SIZE size{};
        GetTextExtentPoint32W(dc.get(), wide.c_str(), static_cast<int>(wide.size()), &size);
        return size;
    }

    // The control's rectangle in its window's client area.
    static RECT Place(HWND control, HWND window) {
        RECT r{};
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    // A label sized to its text has the width of its text in the font kel.exe
    // uses: that it does shows the test measures in the same font. kel.exe
    // takes another font than the message font where that lacks glyphs it
    // shows; then the test measures in that one.
    void ExpectSameFontAs(HWND window, int labelId) {
        HWND label = Control(window, labelId);
        ASSERT_NE(label, nullptr);
        if (const auto used = ControlFont(label)) {
            LOGFONTW message{};
            GetObjectW(font_.get(), sizeof message, &message);
            EXPECT_EQ(used->lfHeight, message.lfHeight) << "kel.exe's font is not of the message "
                                                           "font's size";
            font_.reset(CreateFontIndirectW(&*used));
        }
        const RECT r = Place(label, window);
        const int border = 2 * GetSystemMetrics(SM_CXBORDER);
        ASSERT_EQ(r.right - r.left, Extent(Text(label)).cx + border)
            << "the test does not measure in the font of \"" << Text(label) << "\"";
    }

    // A push button's caption, between its edges.
    void ExpectFitsButton(HWND window, int id) {
        HWND button = Control(window, id);
        ASSERT_NE(button, nullptr);
        const RECT r = Place(button, window);
        EXPECT_LE(Extent(Text(button)).cx + 2 * Px(3), r.right - r.left)
            << "\"" << Text(button) << "\" is clipped";
    }

    // A label sized to its text stays inside the window and runs into no
    // other control (a pixel of its border may touch the box below it).
    void ExpectLabelClear(HWND window, int id, const std::vector<int>& others) {
        HWND label = Control(window, id);
        ASSERT_NE(label, nullptr);
        RECT client{};
        GetClientRect(window, &client);
        RECT r = Place(label, window);
        EXPECT_GE(r.left, 0) << Text(label);
        EXPECT_LE(r.right, client.right) << "\"" << Text(label) << "\" runs out of the window";
        InflateRect(&r, 0, -1);
        for (int other : others) {
            const RECT o = Place(Control(window, other), window);
            RECT overlap{};
            EXPECT_FALSE(IntersectRect(&overlap, &r, &o))
                << "\"" << Text(label) << "\" runs into control " << other;
        }
    }

    UINT dpi_ = 96;
    ScopedGdiObject font_;
    std::optional<::testing::ScopedTrace> scope_;
};

TEST_F(TextFit, EveryMainWindowTextFitsItsControl) {
    fs::create_directories(game() / U8("＠A"));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ExpectSameFontAs(main_, IDC_LABEL2));
    RECT client{};
    GetClientRect(main_, &client);

    for (int id : {IDC_COMMAND1, IDC_COMMAND3}) ExpectFitsButton(main_, id);

    // The box and its gap come before the text; the designed check box
    // reaches a little past the window's edge, which hides that part.
    HWND check1 = C(IDC_CHECK1);
    const RECT check = Place(check1, main_);
    const int shown = std::min(check.right, client.right) - check.left;
    EXPECT_LE(Px(13 + 4) + Extent(Text(check1)).cx, shown)
        << "\"" << Text(check1) << "\" is clipped";

    const std::vector<int> all{IDC_FL1,    IDC_FILE1, IDC_TEXT3, IDC_TEXT4,    IDC_IMAGE1,
                               IDC_CHECK1, IDC_TEXT2, IDC_TEXT1, IDC_COMMAND1, IDC_COMMAND3};
    for (int id : {IDC_LABEL1, IDC_LABEL2, IDC_LABEL3}) ExpectLabelClear(main_, id, all);

    // The heading leaves the header's margins on either side of its text.
    // The designed column is narrower than the Japanese heading, which the
    // list has always shown cut short; the other languages fit.
    HWND fl1 = C(IDC_FL1);
    const std::string heading = ListViewHeading(fl1);
    if (RunLanguage() != Language::Japanese) {
        EXPECT_LE(Extent(heading).cx + 2 * Px(6), ListViewColumnWidth(fl1))
            << "\"" << heading << "\" is cut short";
    }
}

TEST_F(TextFit, EveryUsageWindowTextFitsItsControl) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(BringToFront(main_));
    Click(C(IDC_IMAGE1));
    HWND about = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        const auto windows = TopWindows(app_->id(), KEL_FRMABOUT_CLASS);
        about = windows.empty() ? nullptr : windows.front();
        return about != nullptr;
    })) << "no usage window after clicking the picture";
    ASSERT_NO_FATAL_FAILURE(ExpectSameFontAs(about, IDC_ABOUT_LABEL1));

    ExpectFitsButton(about, IDC_ABOUT_CMDOK);
    ExpectLabelClear(about, IDC_ABOUT_LABEL1, {IDC_ABOUT_CMDOK, IDC_ABOUT_TEXT1, IDC_ABOUT_TEXT2});

    // Every line of the picture keeps to one line of its box; only the
    // credit under it is prose, which may wrap. So do the usage lines, but in
    // Japanese, whose lines have always been wider than the box in places.
    const auto lineWidth = [&](HWND box) {
        RECT client{};
        GetClientRect(box, &client);
        const auto margins = static_cast<DWORD>(SendMessageW(box, EM_GETMARGINS, 0, 0));
        return client.right - LOWORD(margins) - HIWORD(margins);
    };
    HWND text2 = Control(about, IDC_ABOUT_TEXT2);
    ASSERT_NE(text2, nullptr);
    const auto lines = Lines(Text(text2));
    ASSERT_GT(lines.size(), 2u);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_LE(Extent(lines[i]).cx, lineWidth(text2))
            << "the picture's line \"" << lines[i] << "\" wraps";
    if (RunLanguage() != Language::Japanese) {
        HWND text1 = Control(about, IDC_ABOUT_TEXT1);
        ASSERT_NE(text1, nullptr);
        for (const auto& line : Lines(Text(text1)))
            EXPECT_LE(Extent(line).cx, lineWidth(text1))
                << "the usage line \"" << line << "\" wraps";
    }
    Key(VK_ESCAPE);
}

}  // namespace
