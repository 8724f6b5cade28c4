// Drives the real kel.exe the way a user does: finds its windows by class and
// control id, clicks and types through the system's input queue, and reads the
// controls from outside the process. Works under Windows and under Wine.
// Input is in window_input.cpp, screenshots and what the screen shows in
// window_screenshots.cpp, the rest in window_driver.cpp.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_files.h"

namespace uitest {

// Long enough for a slow start under Wine; a window that never comes fails
// the test instead of hanging the run.
inline constexpr std::chrono::milliseconds kWaitLimit{10000};

// Polls `done` every few milliseconds until it holds or `limit` has passed.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit);

// Why no window can be shown here (Wine without an X display), or empty.
std::string MissingDisplayReason();

// ---- Windows and controls (read from outside the process) ----

// Visible top-level windows of process `pid` with class `className`.
std::vector<HWND> TopWindows(DWORD pid, const wchar_t* className);
// Every top-level window of process `pid`, one per line, for failure messages.
std::string DescribeWindows(DWORD pid);
// A descendant of `parent` with the control id `id`, or nullptr.
HWND Control(HWND parent, int id);
std::string ClassName(HWND window);
std::string Text(HWND window);
int CheckState(HWND checkBox);
std::vector<std::string> ListBoxItems(HWND listBox);
int ListBoxSelection(HWND listBox);  // -1 when nothing is selected
std::optional<RECT> ListBoxItemRect(HWND listBox, int index);
// The list view's entries, its selected entry (-1 when none) and an entry's
// rectangle, read through memory lent in the owning process.
std::vector<std::string> ListViewItems(HWND listView, int column = 0);
int ListViewSelection(HWND listView);
std::string ListViewHeading(HWND listView);  // first column's heading
int ListViewColumnWidth(HWND listView);      // first column, pixels
std::optional<RECT> ListViewItemRect(HWND listView, int index);
// The screen point at the middle of a column's heading.
std::optional<POINT> ListViewHeadingPoint(HWND listView, int column);

// ---- Input (real events through the system's input queue) ----

enum class Button { Left, Right };

// Screen point of the centre of `rect`, a rectangle in `window`'s client area.
POINT ScreenPoint(HWND window, const RECT& rect);
POINT ControlCentre(HWND control);
void MoveMouse(POINT screen);
void Press(Button button);
void Release(Button button);
void ClickAt(POINT screen, Button button = Button::Left);
void Click(HWND control, Button button = Button::Left);
void Key(WORD virtualKey);
void KeyWith(WORD modifier, WORD virtualKey);
// Posts WM_DROPFILES for `files`, dropped at `at` (client coordinates of
// `target`), as the shell does when they are dropped there.
bool DropFilesAt(HWND target, const std::vector<std::filesystem::path>& files, POINT at);
// Holds `virtualKey` down (Shift during a drag), or lets it go.
void HoldKey(WORD virtualKey, bool down);
void Type(const std::wstring& text);
// Makes `window` the foreground window, so that keys reach it.
bool BringToFront(HWND window);
// Selects all text of a single-line box by keys and types `text` over it.
bool ReplaceText(HWND edit, const std::string& utf8);
// The control that has the keyboard focus in `topWindow`'s thread.
HWND FocusIn(HWND topWindow);
// Waits until `window`'s thread has handled everything sent before.
void Settle(HWND window);

// ---- Message boxes ----

enum class Icon { None, Information, Exclamation, Critical, Other };

struct MessageBoxInfo {
    HWND window = nullptr;
    std::string title;
    std::string text;
    Icon icon = Icon::None;
};

// The visible message box ("#32770") of process `pid` owned by `owner`.
std::optional<MessageBoxInfo> WaitMessageBox(DWORD pid, HWND owner,
                                             std::chrono::milliseconds limit = kWaitLimit);
// Closes a message box with Enter, as a user would; false when it stays.
bool DismissWithEnter(const MessageBoxInfo& box);

// ---- Popup menus ----

// The visible popup menu window ("#32768") of process `pid`, or nullptr.
HWND PopupMenu(DWORD pid);
// The texts of the items of an open popup menu, read inside the program
// that shows it (a menu cannot be read from another process); nullopt when
// they cannot be read.
std::optional<std::vector<std::string>> PopupMenuItems(HWND popup);

// ---- Glyphs ----

struct GlyphCheck {
    int texts = 0;                     // how many texts were checked
    std::vector<std::string> missing;  // one line for each text with a missing glyph
};

// Checks, inside kel.exe, every text of `window`'s visible controls (their
// own, a list's items and headings) with the font the control uses
// (WM_GETFONT): GetGlyphIndicesW marks no glyph missing. nullopt when the
// probe cannot be asked.
std::optional<GlyphCheck> MissingGlyphs(HWND window);

// The font `control` uses (WM_GETFONT), as kel.exe made it.
std::optional<LOGFONTW> ControlFont(HWND control);

// ---- Screenshots ----

// What the screen shows in `screen` (screen coordinates), 3 bytes a pixel.
std::string ScreenPixels(const RECT& screen);

// Saves what the screen shows of `window`'s client area as a PNG file.
bool SaveScreenshot(HWND window, const std::filesystem::path& png);
// Saves the whole of `window` as the screen shows it: under Wine with
// ImageMagick's import from the X server (there without a window manager,
// so without title bar and frame), elsewhere from the screen as above.
bool SaveWholeWindowScreenshot(HWND window, const std::filesystem::path& png);
// Saves what the screen shows in `screen` (screen coordinates) as it is now,
// popup menus included, as a PNG file.
bool SaveScreenRect(const RECT& screen, const std::filesystem::path& png);

// ---- Used by the driver's own files, not by the tests ----

namespace detail {
// Sends `message` to `window` and waits a few seconds at most for the answer;
// nullopt when none comes (a blocked kel.exe fails a test, not hangs it).
std::optional<LRESULT> Ask(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Which standard icon the message box `box` shows.
Icon IconOf(HWND box);
}  // namespace detail

// ---- The host under Wine ----

// In tests/support: UnderWine, UnixPath, StartHostProgram, RunOnHost.
using testsupport::StartHostProgram;
using testsupport::UnderWine;
using testsupport::UnixPath;

// ---- The program under test ----

class KelProcess {
public:
    // Starts `exe` without arguments in `folder`, the way a double-click does.
    KelProcess(const std::filesystem::path& exe, const std::filesystem::path& folder);
    KelProcess(const KelProcess&) = delete;
    KelProcess& operator=(const KelProcess&) = delete;
    // Ends kel.exe and every program started from its folder, so a failed
    // test leaves nothing running.
    ~KelProcess();

    bool started() const { return process_.started(); }
    DWORD id() const { return process_.id(); }
    HANDLE handle() const { return process_.handle(); }
    // The main window once it is visible, or nullptr after the wait limit.
    HWND WaitMainWindow(std::chrono::milliseconds limit = kWaitLimit);
    // Any top-level window of the class, visible or not.
    HWND FindWindowOfClass(const wchar_t* className) const;
    // The exit code once the process has ended within `limit`.
    std::optional<DWORD> WaitExit(std::chrono::milliseconds limit = kWaitLimit);

private:
    // Its message boxes are the tests' to read and answer.
    testsupport::ChildProcess process_;
    std::filesystem::path folder_;
};

}  // namespace uitest
