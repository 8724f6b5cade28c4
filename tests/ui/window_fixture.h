// The window tests' fixture: the real kel.exe in a temporary game folder,
// used through its windows as a user would: real clicks on the lists, the
// buttons and the picture, real keys in the boxes and the popup menu, the
// controls read from outside the process. The stand-in game plays the game.
#pragma once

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
#include "Texts.h"
#include "WinDLL.h"
#include "child_process.h"
#include "game_folder.h"
#include "settings.h"
#include "test_support.h"
#include "window_driver.h"

namespace uitest {

// The language kel.exe is to speak in this run: the one of the locale the
// test command has Wine start the programs with (KEL_WINE_LANG, see
// scripts/wine-run); without one the run is Japanese.
inline Language RunLanguage() {
    const char* locale = std::getenv("KEL_WINE_LANG");
    const std::string name = locale ? locale : "";
    for (const LanguageInfo& info : kLanguageList)
        if (name == info.testLocale) return info.id;
    return kLanguageList[0].id;
}

// What kel.exe is to show for the text `id` in the run's language: the
// program's table, so a change of wording is made in the table alone.
inline std::string Said(TextId id) { return TextOf(id, RunLanguage()); }
inline std::string Said(MessageId id) { return MessageTextOf(id, RunLanguage()); }

// The same for a message with values to fill in.
inline std::string Said(MessageId id, const std::vector<std::string>& values) {
    return MessageText(id, values, RunLanguage());
}

// The stand-in game's file name, as kel.cfg names it.
constexpr char kGame[] = "th08.exe";

// The screenshots of a run in another language than the first go into a
// folder of their own ("en", "zh").
inline std::filesystem::path ScreenshotFolder() {
    const std::filesystem::path folder =
        std::filesystem::absolute(testsupport::U8(KEL_SCREENSHOT_DIR));
    const std::string own = InfoOf(RunLanguage()).screenshotFolder;
    return own.empty() ? folder : folder / own;
}

inline std::string Cp932(const std::string& utf8) {
    auto bytes = WinDLL::Utf8ToCp932(utf8);
    return bytes ? *bytes : std::string();
}

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

inline std::string TrimLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

// The lines of a CR LF text file, without the line ends.
inline std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
}

// The replays named in a listing the stand-in game wrote, one per line.
inline std::vector<std::string> ReplaysIn(const std::string& listing) {
    std::vector<std::string> replays;
    std::size_t start = 0;
    for (std::size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string name = listing.substr(start, end - start);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rpy") == 0)
            replays.push_back(name);
    }
    return replays;
}

inline std::string Trim(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// A replay whose tail holds "USER" followed by U+0019 U+0001 U+0012 between
// `piece0` and `piece1`: the reader shows the two pieces in the two boxes.
// NUL filler in front keeps anything else out of the first piece.
inline std::string MarkedReplay(const std::string& piece0, const std::string& piece1) {
    const std::string tail = Cp932(piece0) + "USER\x19\x01\x12" + Cp932(piece1) + "\r\n";
    constexpr std::size_t kBlock = 210;  // what the reader takes after a CR LF
    std::string file = "T8RP" + std::string(4000, '\x5A');
    file += std::string(tail.size() < kBlock ? kBlock - tail.size() : 0, '\0');
    return file + tail;
}

// The sets in the order a breadth-first walk over the platform's own listing
// order meets them.
inline std::vector<std::string> SetsBreadthFirst(const std::filesystem::path& root) {
    std::vector<std::string> sets;
    std::deque<std::wstring> queue{root.wstring() + L"\\"};
    while (!queue.empty()) {
        const std::wstring folder = queue.front();
        queue.pop_front();
        WIN32_FIND_DATAW data;
        const ScopedFind find(FindFirstFileW((folder + L"*.*").c_str(), &data));
        if (!find) continue;
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L".." ||
                !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                continue;
            queue.push_back(folder + name + L"\\");
            if (name[0] == L'\xFF20') sets.push_back(WinDLL::ToUtf8(name));
        } while (FindNextFileW(find.get(), &data));
    }
    return sets;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = MissingDisplayReason(); !why.empty()) {
            // The CI run provides a display; there a missing one is an error.
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << why;
            GTEST_SKIP() << why;
        }
        folder_.emplace(KEL_EXE, "kel.exe");
        game_ = folder_->Path();
        kel_ = folder_->Kel();
    }

    void TearDown() override {
        app_.reset();  // ends kel.exe and the game when a test stopped half-way
    }

    const std::filesystem::path& game() const { return game_; }
    // The temporary folder around the game folder.
    const std::filesystem::path& tempFolder() const { return folder_->Outside(); }
    std::filesystem::path SetFolder(const std::string& set) const {
        return game_ / testsupport::U8(set);
    }

    void AddFile(const std::string& relative, const std::string& bytes) {
        testsupport::WriteFile(game_ / testsupport::U8(relative), bytes);
    }

    // kel.cfg as the program writes it: CP932, three CR LF lines.
    void WriteKelCfg(const std::string& tag, const std::string& launcher, int exitWithGame) {
        EXPECT_TRUE(folder_->WriteSettings(tag, launcher, exitWithGame)) << tag << ", " << launcher;
    }

    // The stand-in game as th08.exe, following `script`.
    void InstallGame(const std::string& script) {
        folder_->InstallGame(STANDIN_EXE, game_ / kGame, script);
    }

    void Start() {
        app_.reset();  // a program from before would take the new one down with it
        app_ = std::make_unique<KelProcess>(kel_, game_);
        ASSERT_TRUE(app_->started()) << "kel.exe did not start";
        main_ = app_->WaitMainWindow();
        if (!main_ && DescribeWindows(app_->id()) == "no windows") {
            // A loaded Wine now and then starts a program that never gets as
            // far as its first window: started once more, as a player would.
            app_.reset();
            app_ = std::make_unique<KelProcess>(kel_, game_);
            ASSERT_TRUE(app_->started()) << "kel.exe did not start";
            main_ = app_->WaitMainWindow();
        }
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
        ASSERT_TRUE(
            WaitUntil([&] { return ListViewSelection(list) == index; }, std::chrono::seconds(3)))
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
            std::chrono::seconds(3));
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
            std::chrono::seconds(3)))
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
        const bool opened =
            WaitUntil([&] { return PopupMenu(app_->id()) != nullptr; }, std::chrono::seconds(3));
        Release(Button::Right);
        ASSERT_TRUE(opened) << "no popup menu while the right button is down";
        Settle(main_);
        ASSERT_NE(PopupMenu(app_->id()), nullptr) << "releasing the right button closed the popup";
        for (int i = 0; i < static_cast<int>(item); ++i) Key(VK_DOWN);
        Key(VK_RETURN);
        if (!WaitUntil([&] { return PopupMenu(app_->id()) == nullptr; }, std::chrono::seconds(1))) {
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
        if (!box) {
            ADD_FAILURE() << "no message box owned by the main window";
            return {};
        }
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
        auto box = WaitMessageBox(app_->id(), main_, std::chrono::milliseconds(300));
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
        WaitUntil([&] { return WindowFromPoint(ControlCentre(button)) == button; },
                  std::chrono::milliseconds(3000));
        Click(button);
    }

    // Waits for the launch to go through the stand-in game and for the window
    // to come back.
    void WaitForGameAndWindow(const std::string& markerFile) {
        ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(game_ / markerFile); }))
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

    std::optional<testsupport::GameFolder> folder_;  // made once a window can be shown
    std::filesystem::path game_;
    std::filesystem::path kel_;
    std::unique_ptr<KelProcess> app_;
    HWND main_ = nullptr;
};

}  // namespace uitest
