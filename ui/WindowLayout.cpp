/*
 * Turns a window design given in twips into a real window at the DPI of its monitor.
 * CreateDesignedWindow and CreateControls make the window and its controls without a size, because
 * the DPI can only be asked for once a window exists. WindowDpi then supplies the value with which
 * SizeToDesign and PlaceControls convert the design to pixels, using a font from
 * CreateMessageFont. A later DPI change can go through these same sizing steps again, since they
 * compute everything from the design and not from the current pixels. The other functions centre a
 * window inside a work area and move the focus between controls.
 */
#include "WindowLayout.h"

#include "WinDLL.h"

namespace {

// Functions newer than Windows 7 are looked up when first needed, so the
// program still starts there and takes the older path instead.
template <typename Function>
Function Lookup(const wchar_t* moduleName, const char* name) {
    // Finds only a module that is already loaded and takes no reference to it, which suits
    // user32.dll in a program with windows.
    HMODULE module = GetModuleHandleW(moduleName);
    if (!module) return nullptr;
    auto any = reinterpret_cast<void (*)()>(GetProcAddress(module, name));
    return reinterpret_cast<Function>(any);
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

// Lookup would miss shcore.dll if nothing had loaded it yet, so it is loaded here. WindowDpi keeps
// the result in a static, so this runs at most once, and a null result is remembered too.
GetDpiForMonitorFn LookupGetDpiForMonitor() {
    // shcore.dll (Windows 8.1 and later) stays loaded for the program's life.
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!shcore) return nullptr;
    auto any = reinterpret_cast<void (*)()>(GetProcAddress(shcore, "GetDpiForMonitor"));
    return reinterpret_cast<GetDpiForMonitorFn>(any);
}

UINT SystemDpi() {
    ScopedGetDC screen(nullptr);
    int dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

// The extent of the control's own text in `font`.
SIZE TextSize(HWND control, HFONT font) {
    // One character more than the text, as GetWindowTextW also writes a terminating null. It
    // returns the count without it, so "abc" gets a buffer of 4 and is then cut to 3.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    SIZE size{};
    ScopedGetDC dc(control);
    // Declared after dc and so destroyed before it.
    ScopedSelect select(dc.get(), font);
    GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

}  // namespace

std::wstring WideText(TextId id) { return WinDLL::ToWide(TextOf(id)); }

UINT WindowDpi(HWND hwnd) {
    static const auto getDpiForWindow = Lookup<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
    if (getDpiForWindow) {
        // A result of 0 means the call failed, and the next way is tried.
        if (UINT dpi = getDpiForWindow(hwnd)) return dpi;
    }
    static const auto getDpiForMonitor = LookupGetDpiForMonitor();
    if (getDpiForMonitor) {
        UINT x = 0, y = 0;
        HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
        // The effective DPI is the same on both axes, so y alone will do.
        if (SUCCEEDED(getDpiForMonitor(monitor, kEffectiveDpi, &x, &y)) && y) return y;
    }
    return SystemDpi();
}

ScopedGdiObject CreateMessageFont(UINT dpi) {
    static const auto systemParametersInfoForDpi =
        Lookup<SystemParametersInfoForDpiFn>(L"user32.dll", "SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (systemParametersInfoForDpi &&
        systemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
        return ScopedGdiObject(CreateFontIndirectW(&metrics.lfMessageFont));

    // The older call answers for the system DPI; scale from there.
    LOGFONTW font{};
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        font = metrics.lfMessageFont;
    else
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    // MulDiv keeps the sign, which matters because a negative lfHeight means character height: -12
    // at a system DPI of 96 becomes -18 for 144.
    font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(SystemDpi()));
    return ScopedGdiObject(CreateFontIndirectW(&font));
}

SIZE OuterSizeForClient(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, UINT dpi) {
    static const auto adjustWindowRectExForDpi =
        Lookup<AdjustWindowRectExForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
    RECT rect{0, 0, TwipsToPixels(clientWidth, dpi), TwipsToPixels(clientHeight, dpi)};
    // Without the per-DPI call the frame is measured for the system DPI, while the client area
    // still follows `dpi`. Either call moves left and top below zero to make room for the frame,
    // hence the subtractions in the result.
    if (!adjustWindowRectExForDpi || !adjustWindowRectExForDpi(&rect, style, FALSE, exStyle, dpi))
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

HWND CreateDesignedWindow(const WindowDesign& design, WNDPROC windowProc, HINSTANCE instance,
                          HWND owner, POINT at, void* param) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    if (design.icon) {
        // LR_SHARED leaves the icons to the system, so they must not be destroyed here.
        windowClass.hIcon = static_cast<HICON>(LoadImageW(instance, design.icon, IMAGE_ICON,
                                                          GetSystemMetrics(SM_CXICON),
                                                          GetSystemMetrics(SM_CYICON), LR_SHARED));
        windowClass.hIconSm = static_cast<HICON>(
            LoadImageW(instance, design.icon, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                       GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    }
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour used as a class brush must be passed as its index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = design.className;
    RegisterClassExW(&windowClass);  // fails harmlessly from the second window on

    return CreateWindowExW(design.exStyle, design.className, WideText(design.caption).c_str(),
                           design.style, at.x, at.y, 0, 0, owner, nullptr, instance, param);
}

void SizeToDesign(HWND hwnd, const WindowDesign& design, UINT dpi) {
    const SIZE size = OuterSizeForClient(design.clientWidth, design.clientHeight, design.style,
                                         design.exStyle, dpi);
    SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CreateControls(HWND parent, HINSTANCE instance, std::span<const ControlRow> controls) {
    for (const ControlRow& c : controls) {
        const std::wstring text = c.text ? WideText(*c.text) : std::wstring();
        // For a child window the menu argument carries the control's id, by which PlaceControls
        // finds it again.
        HWND control = CreateWindowExW(
            c.exStyle, c.className, text.c_str(), WS_CHILD | WS_VISIBLE | c.style, 0, 0, 0, 0,
            parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance, nullptr);
        // Controls created before the failure stay, and go when the parent is destroyed.
        if (!control) return false;
    }
    return true;
}

void PlaceControls(HWND parent, std::span<const ControlRow> controls, UINT dpi, HFONT font) {
    for (const ControlRow& c : controls) {
        HWND control = GetDlgItem(parent, c.id);
        if (!control) continue;
        // The control uses the font without owning it, so the caller must keep it alive as long as
        // the control uses it. No redraw is asked for here because the whole parent is invalidated
        // at the end.
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        int left = TwipsToPixels(c.left, dpi);
        int width = TwipsToPixels(c.width, dpi);
        int height = TwipsToPixels(c.height, dpi);
        if (c.sizedToText) {
            SIZE text = TextSize(control, font);
            const int border = (c.style & WS_BORDER) ? 2 * GetSystemMetrics(SM_CXBORDER) : 0;
            // The designed right edge. With left 5520 and width 1845 at 96 DPI, left is 368 and
            // right 491; a label 132 pixels wide would end at 500, so growsLeft moves left to 359.
            const int right = TwipsToPixels(c.left + c.width, dpi);
            width = text.cx + border;
            height = text.cy + border;
            if (c.growsLeft && left + width > right) left = right - width;
        }
        SetWindowPos(control, nullptr, left, TwipsToPixels(c.top, dpi), width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(parent, nullptr, TRUE);
}

void MoveToCentre(HWND hwnd, SIZE size, const RECT& over) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromRect(&over, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    int x = over.left + ((over.right - over.left) - size.cx) / 2;
    int y = over.top + ((over.bottom - over.top) - size.cy) / 2;
    // Right and bottom are corrected before left and top, so a window larger than the work area
    // keeps its top left corner visible.
    if (x + size.cx > work.right) x = work.right - size.cx;
    if (y + size.cy > work.bottom) y = work.bottom - size.cy;
    if (x < work.left) x = work.left;
    if (y < work.top) y = work.top;
    SetWindowPos(hwnd, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT PrimaryWorkArea() {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    return monitor.rcWork;
}

void MoveFocusAsDialog(HWND window, WPARAM wParam, LPARAM lParam) {
    // A nonzero lParam means wParam is the window to focus. Otherwise wParam gives the direction
    // from the current focus: zero for the next tab stop, nonzero for the previous one.
    HWND target = lParam ? reinterpret_cast<HWND>(wParam)
                         : GetNextDlgTabItem(window, GetFocus(), wParam != 0);
    if (!target) return;
    SetFocus(target);
    // On a move by tab order, a control that reports DLGC_HASSETSEL gets all its text selected, as
    // in a dialog. A target named by handle keeps its selection.
    if (!lParam && (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL))
        SendMessageW(target, EM_SETSEL, 0, -1);
}
