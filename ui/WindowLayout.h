// What both windows share: their design in twips, the window's DPI, the
// message font for it, and the placing of controls from the design's table.
#pragma once

#include <windows.h>

#include <optional>
#include <span>
#include <string>

#include "ScopedWin.h"
#include "Texts.h"

// One control of a window, in the units of the design: twips (1/1440 inch)
// from the top left of the parent's client area.
struct ControlRow {
    int id;
    const wchar_t* className;
    std::optional<TextId> text;  // the program's text it shows, in the program's language
    DWORD style;                 // WS_CHILD and WS_VISIBLE are added
    DWORD exStyle;
    int left, top, width, height;
    bool sizedToText = false;  // a label exactly as large as its text and border
    bool growsLeft = false;    // a sized label wider than designed keeps its right edge
};

// A top-level window as designed: its class, frame and client size in twips,
// and its controls.
struct WindowDesign {
    const wchar_t* className;
    TextId caption;
    const wchar_t* icon;  // a resource of the program, or none
    DWORD style;
    DWORD exStyle;
    int clientWidth, clientHeight;  // twips
    std::span<const ControlRow> controls;
};

// A control of the table that shows no text of the program's.
inline constexpr std::optional<TextId> kNoText;

// The text in the program's language, for a wide call.
std::wstring WideText(TextId id);

inline constexpr int kTwipsPerInch = 1440;

inline int TwipsToPixels(int twips, UINT dpi) {
    return MulDiv(twips, static_cast<int>(dpi), kTwipsPerInch);
}

// DPI of the monitor the window is on (the system DPI where the system cannot
// tell it per window).
UINT WindowDpi(HWND hwnd);

// The system's message font at `dpi`.
ScopedGdiObject CreateMessageFont(UINT dpi);

// Outer size of a window whose client area is `clientWidth` x `clientHeight`
// twips at `dpi`.
SIZE OuterSizeForClient(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, UINT dpi);

// Registers the design's class, where not done yet, and creates the window at
// `at`, of no size yet; `param` reaches the window procedure at WM_NCCREATE.
HWND CreateDesignedWindow(const WindowDesign& design, WNDPROC windowProc, HINSTANCE instance,
                          HWND owner, POINT at, void* param);

// Gives the window the outer size for the design's client area at `dpi`.
void SizeToDesign(HWND hwnd, const WindowDesign& design, UINT dpi);

// Creates the controls in table order, which is also their focus order.
bool CreateControls(HWND parent, HINSTANCE instance, std::span<const ControlRow> controls);

// Gives every control of the table the font and its place at `dpi`.
void PlaceControls(HWND parent, std::span<const ControlRow> controls, UINT dpi, HFONT font);

// Moves `hwnd` (of outer size `size`) to the centre of `over`, kept inside the
// work area of the monitor that `over` is on.
void MoveToCentre(HWND hwnd, SIZE size, const RECT& over);

// Work area of the primary monitor.
RECT PrimaryWorkArea();

// WM_NEXTDLGCTL for a window that is not a dialog: edit controls send it to
// move the focus on Tab.
void MoveFocusAsDialog(HWND window, WPARAM wParam, LPARAM lParam);
