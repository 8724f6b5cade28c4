#include "window_driver.h"

#include <commctrl.h>
#include <tlhelp32.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "ControlIds.h"
#include "ScopedWin.h"
#include "WinDLL.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace uitest {

namespace {

// Every message to the program goes with a time limit: a blocked kel.exe
// (waiting for the game) must fail a test, not hang it.
constexpr UINT kSendLimitMs = 5000;

std::optional<LRESULT> Ask(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendLimitMs,
                             &result))
        return std::nullopt;
    return static_cast<LRESULT>(result);
}

bool IsExtendedKey(WORD vk) {
    switch (vk) {
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
        case VK_HOME:
        case VK_END:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_INSERT:
        case VK_DELETE:
            return true;
        default:
            return false;
    }
}

INPUT KeyInput(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (IsExtendedKey(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
    return input;
}

void SendInputs(std::vector<INPUT> inputs) {
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void MouseButton(Button button, bool up) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    if (button == Button::Left)
        input.mi.dwFlags = up ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
    else
        input.mi.dwFlags = up ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_RIGHTDOWN;
    SendInputs({input});
}

// Memory lent inside another process, for the list view messages whose
// arguments are pointers that the system does not carry across processes.
class RemoteBlock {
public:
    RemoteBlock(HWND window, std::size_t size) : size_(size) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        process_ =
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_)
            base_ =
                VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;
    ~RemoteBlock() {
        if (base_) VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
        if (process_) CloseHandle(process_);
    }
    bool ok() const { return base_ != nullptr; }
    char* at(std::size_t offset) const { return static_cast<char*>(base_) + offset; }
    bool Write(std::size_t offset, const void* data, std::size_t n) const {
        SIZE_T done = 0;
        return offset + n <= size_ && WriteProcessMemory(process_, at(offset), data, n, &done) &&
               done == n;
    }
    bool Read(std::size_t offset, void* data, std::size_t n) const {
        SIZE_T done = 0;
        return offset + n <= size_ && ReadProcessMemory(process_, at(offset), data, n, &done) &&
               done == n;
    }

private:
    HANDLE process_ = nullptr;
    void* base_ = nullptr;
    std::size_t size_;
};

// ---- PNG, uncompressed: enough for screenshots, no library needed ----

std::uint32_t Crc32(const unsigned char* data, std::size_t n, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PutBig32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void Chunk(std::string& out, const char* type, const std::string& data) {
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    PutBig32(out, Crc32(reinterpret_cast<const unsigned char*>(body.data()), body.size()));
}

// `rgb` holds height rows of width pixels, 3 bytes each.
std::string EncodePng(int width, int height, const std::string& rgb) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0');  // filter: none
        raw.append(rgb, static_cast<std::size_t>(y) * width * 3,
                   static_cast<std::size_t>(width) * 3);
    }
    std::string zlib = "\x78\x01";
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        zlib.push_back(last ? '\1' : '\0');
        zlib.push_back(static_cast<char>(n & 0xFF));
        zlib.push_back(static_cast<char>(n >> 8));
        zlib.push_back(static_cast<char>(~n & 0xFF));
        zlib.push_back(static_cast<char>((~n >> 8) & 0xFF));
        zlib.append(raw, at, n);
        at += n;
        if (last) break;
    }
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(zlib, (b << 16) | a);

    std::string header;
    PutBig32(header, static_cast<std::uint32_t>(width));
    PutBig32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", zlib);
    Chunk(png, "IEND", "");
    return png;
}

// 32-bit top-down DIB pixels (B, G, R, unused) as packed RGB.
std::string RgbFromBgra(const void* bits, int pixels) {
    const auto* px = static_cast<const unsigned char*>(bits);
    std::string rgb;
    rgb.reserve(static_cast<std::size_t>(pixels) * 3);
    for (int i = 0; i < pixels; ++i) {
        rgb.push_back(static_cast<char>(px[4 * i + 2]));
        rgb.push_back(static_cast<char>(px[4 * i + 1]));
        rgb.push_back(static_cast<char>(px[4 * i + 0]));
    }
    return rgb;
}

// What `draw` paints into a `width` x `height` bitmap (given the bitmap's DC
// and the screen's), 3 bytes a pixel, RGB; empty when the bitmap cannot be
// made or `draw` fails.
std::string RenderRgb(int width, int height, const std::function<bool(HDC, HDC)>& draw) {
    if (width <= 0 || height <= 0) return {};
    ScopedGetDC screen(nullptr);
    ScopedMemoryDC memory(CreateCompatibleDC(screen.get()));
    if (!memory) return {};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    ScopedGdiObject bitmap(
        CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap) return {};
    ScopedSelect selected(memory.get(), bitmap.get());
    if (!draw(memory.get(), screen.get())) return {};
    GdiFlush();
    return RgbFromBgra(bits, width * height);
}

// The screen's pixels in `rect` (screen coordinates), 3 bytes each, RGB.
std::string CaptureScreen(const RECT& rect) {
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    return RenderRgb(width, height, [&](HDC memory, HDC screen) {
        return BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top,
                      SRCCOPY | CAPTUREBLT) != FALSE;
    });
}

// `icon` drawn at `width` x `height` over a background of `background`, RGB.
std::string DrawIcon(HICON icon, int width, int height, COLORREF background) {
    return RenderRgb(width, height, [&](HDC memory, HDC) {
        RECT all{0, 0, width, height};
        ScopedGdiObject brush(CreateSolidBrush(background));
        FillRect(memory, &all, static_cast<HBRUSH>(brush.get()));
        return DrawIconEx(memory, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL) != FALSE;
    });
}

std::size_t DifferentPixels(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return static_cast<std::size_t>(-1);
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < a.size(); i += 3) {
        for (int c = 0; c < 3; ++c) {
            int d = static_cast<unsigned char>(a[i + c]) - static_cast<unsigned char>(b[i + c]);
            if (std::abs(d) > 40) {
                ++n;
                break;
            }
        }
    }
    return n;
}

// Which standard icon the message box shows. Where the system shares its
// icon handles (Windows) the handle says it; otherwise (Wine, where each
// process loads its own) the pixels on the screen are compared with each
// candidate drawn the same size.
Icon IconOf(HWND box) {
    HWND iconControl = nullptr;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM found) -> BOOL {
            if (ClassName(child) == "Static" &&
                (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
                IsWindowVisible(child)) {
                *reinterpret_cast<HWND*>(found) = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&iconControl));
    if (!iconControl) return Icon::None;

    const std::array<std::pair<Icon, HICON>, 3> candidates{{
        {Icon::Information, LoadIconW(nullptr, IDI_ASTERISK)},
        {Icon::Exclamation, LoadIconW(nullptr, IDI_EXCLAMATION)},
        {Icon::Critical, LoadIconW(nullptr, IDI_HAND)},
    }};
    if (auto shown = Ask(iconControl, STM_GETICON))
        for (const auto& [icon, handle] : candidates)
            if (reinterpret_cast<HICON>(*shown) == handle) return icon;

    RECT rect{};
    GetWindowRect(iconControl, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const std::string shown = CaptureScreen(rect);
    if (shown.size() < 3) return Icon::Other;
    // The corner pixel is the box's own background around the icon.
    const COLORREF background =
        RGB(static_cast<unsigned char>(shown[0]), static_cast<unsigned char>(shown[1]),
            static_cast<unsigned char>(shown[2]));
    Icon best = Icon::Other;
    std::size_t bestDiff = static_cast<std::size_t>(-1);
    for (const auto& [icon, handle] : candidates) {
        std::size_t diff = DifferentPixels(shown, DrawIcon(handle, width, height, background));
        if (diff < bestDiff) {
            bestDiff = diff;
            best = icon;
        }
    }
    // A match leaves at most a few stray pixels of anti-aliasing.
    return bestDiff <= static_cast<std::size_t>(width * height / 20) ? best : Icon::Other;
}

bool SameOrInside(const std::wstring& path, const std::wstring& folder) {
    if (path.size() <= folder.size()) return false;
    return CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL &&
           (path[folder.size()] == L'\\' || path[folder.size()] == L'/');
}

}  // namespace

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
}

std::string MissingDisplayReason() {
    if (!UnderWine()) return {};
    wchar_t display[256];
    if (GetEnvironmentVariableW(L"DISPLAY", display, 256) == 0)
        return "no X display (DISPLAY is not set); start Xvfb and set DISPLAY to run the window "
               "tests";
    HWND probe =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!probe) return "Wine cannot open the X display; check DISPLAY";
    DestroyWindow(probe);
    return {};
}

// ---- Windows and controls ----

std::vector<HWND> TopWindows(DWORD pid, const wchar_t* className) {
    struct Search {
        DWORD pid;
        std::wstring className;
        std::vector<HWND> found;
    } search{pid, className, {}};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[256];
            if (owner == s.pid && IsWindowVisible(window) && GetClassNameW(window, name, 256) &&
                CompareStringOrdinal(name, -1, s.className.c_str(), -1, TRUE) == CSTR_EQUAL)
                s.found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string DescribeWindows(DWORD pid) {
    struct Search {
        DWORD pid;
        std::string text;
    } search{pid, {}};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s.pid)
                s.text += ClassName(window) + " \"" + Text(window) + "\"" +
                          (IsWindowVisible(window) ? " visible" : " hidden") + "\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.text.empty() ? "no windows" : search.text;
}

HWND Control(HWND parent, int id) {
    struct Search {
        int id;
        HWND found = nullptr;
    } search{id};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            if (GetDlgCtrlID(child) == s.id) {
                s.found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string ClassName(HWND window) {
    wchar_t name[256];
    int n = GetClassNameW(window, name, 256);
    return WinDLL::ToUtf8(std::wstring_view(name, n > 0 ? n : 0));
}

std::string Text(HWND window) {
    auto length = Ask(window, WM_GETTEXTLENGTH);
    if (!length || *length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(*length) + 1, L'\0');
    auto copied = Ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied && *copied > 0 ? static_cast<std::size_t>(*copied) : 0);
    return WinDLL::ToUtf8(text);
}

int CheckState(HWND checkBox) { return static_cast<int>(Ask(checkBox, BM_GETCHECK).value_or(-1)); }

std::vector<std::string> ListBoxItems(HWND listBox) {
    std::vector<std::string> items;
    const auto count = Ask(listBox, LB_GETCOUNT).value_or(0);
    for (LRESULT i = 0; i < count; ++i) {
        auto length = Ask(listBox, LB_GETTEXTLEN, i);
        if (!length || *length < 0) break;
        std::wstring text(static_cast<std::size_t>(*length) + 1, L'\0');
        auto copied = Ask(listBox, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(copied && *copied > 0 ? static_cast<std::size_t>(*copied) : 0);
        items.push_back(WinDLL::ToUtf8(text));
    }
    return items;
}

int ListBoxSelection(HWND listBox) {
    auto selected = Ask(listBox, LB_GETCURSEL);
    return selected && *selected >= 0 ? static_cast<int>(*selected) : -1;
}

std::optional<RECT> ListBoxItemRect(HWND listBox, int index) {
    RECT rect{};
    auto ok = Ask(listBox, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rect));
    if (ok && *ok != LB_ERR && rect.bottom > rect.top) return rect;
    // Where the rectangle does not come back across processes, the rows are
    // all as high as the first.
    auto height = Ask(listBox, LB_GETITEMHEIGHT, 0);
    auto top = Ask(listBox, LB_GETTOPINDEX);
    if (!height || !top || *height <= 0) return std::nullopt;
    RECT client{};
    GetClientRect(listBox, &client);
    const int y = static_cast<int>((index - *top) * *height);
    return RECT{0, y, client.right, y + static_cast<int>(*height)};
}

std::vector<std::string> ListViewItems(HWND listView) {
    std::vector<std::string> items;
    constexpr int kChars = 512;
    RemoteBlock remote(listView, sizeof(LVITEMW) + kChars * sizeof(wchar_t));
    if (!remote.ok()) return items;
    const auto count = Ask(listView, LVM_GETITEMCOUNT).value_or(0);
    for (LRESULT i = 0; i < count; ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.iSubItem = 0;
        item.pszText = reinterpret_cast<LPWSTR>(remote.at(sizeof(LVITEMW)));
        item.cchTextMax = kChars;
        if (!remote.Write(0, &item, sizeof item)) break;
        auto length = Ask(listView, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(remote.at(0)));
        std::wstring text(kChars, L'\0');
        if (!length || !remote.Read(sizeof(LVITEMW), text.data(), kChars * sizeof(wchar_t))) break;
        text.resize(std::min<std::size_t>(static_cast<std::size_t>(*length), kChars));
        items.push_back(WinDLL::ToUtf8(text));
    }
    return items;
}

std::string ListViewHeading(HWND listView) {
    HWND header = reinterpret_cast<HWND>(Ask(listView, LVM_GETHEADER).value_or(0));
    if (!header) return {};
    constexpr int kChars = 256;
    RemoteBlock remote(header, sizeof(HDITEMW) + kChars * sizeof(wchar_t));
    HDITEMW item{};
    item.mask = HDI_TEXT;
    item.pszText = reinterpret_cast<LPWSTR>(remote.at(sizeof(HDITEMW)));
    item.cchTextMax = kChars;
    std::wstring text(kChars, L'\0');
    if (!remote.ok() || !remote.Write(0, &item, sizeof item) ||
        !Ask(header, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote.at(0))).value_or(0) ||
        !remote.Read(sizeof(HDITEMW), text.data(), kChars * sizeof(wchar_t)))
        return {};
    text.resize(text.find(L'\0'));
    return WinDLL::ToUtf8(text);
}

int ListViewColumnWidth(HWND listView) {
    return static_cast<int>(Ask(listView, LVM_GETCOLUMNWIDTH, 0).value_or(-1));
}

int ListViewSelection(HWND listView) {
    auto selected = Ask(listView, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
    return selected && *selected >= 0 ? static_cast<int>(*selected) : -1;
}

std::optional<RECT> ListViewItemRect(HWND listView, int index) {
    RemoteBlock remote(listView, sizeof(RECT));
    RECT rect{};
    rect.left = LVIR_LABEL;
    if (!remote.ok() || !remote.Write(0, &rect, sizeof rect)) return std::nullopt;
    auto ok = Ask(listView, LVM_GETITEMRECT, index, reinterpret_cast<LPARAM>(remote.at(0)));
    if (!ok || !*ok || !remote.Read(0, &rect, sizeof rect)) return std::nullopt;
    return rect;
}

// ---- Input ----

POINT ScreenPoint(HWND window, const RECT& rect) {
    POINT p{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ClientToScreen(window, &p);
    return p;
}

POINT ControlCentre(HWND control) {
    RECT client{};
    GetClientRect(control, &client);
    return ScreenPoint(control, client);
}

void MoveMouse(POINT screen) {
    SetCursorPos(screen.x, screen.y);
    // A real move event as well, so the target sees the mouse arrive.
    INPUT input{};
    input.type = INPUT_MOUSE;
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN),
              height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    input.mi.dx =
        static_cast<LONG>(((screen.x - left) * 65535LL + width / 2) / std::max(1, width - 1));
    input.mi.dy =
        static_cast<LONG>(((screen.y - top) * 65535LL + height / 2) / std::max(1, height - 1));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    SendInputs({input});
    SetCursorPos(screen.x, screen.y);
    std::this_thread::sleep_for(30ms);
}

void Press(Button button) { MouseButton(button, false); }
void Release(Button button) { MouseButton(button, true); }

void ClickAt(POINT screen, Button button) {
    // Two clicks close together in time and place would make a double click.
    static POINT lastPoint{-1000, -1000};
    static auto lastTime = std::chrono::steady_clock::time_point{};
    if (std::abs(screen.x - lastPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
        std::abs(screen.y - lastPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK))
        std::this_thread::sleep_until(lastTime +
                                      std::chrono::milliseconds(GetDoubleClickTime() + 50));
    MoveMouse(screen);
    Press(button);
    std::this_thread::sleep_for(30ms);
    Release(button);
    lastPoint = screen;
    lastTime = std::chrono::steady_clock::now();
}

void Click(HWND control, Button button) { ClickAt(ControlCentre(control), button); }

void Key(WORD virtualKey) {
    SendInputs({KeyInput(virtualKey, false), KeyInput(virtualKey, true)});
    std::this_thread::sleep_for(30ms);
}

void KeyWith(WORD modifier, WORD virtualKey) {
    SendInputs({KeyInput(modifier, false), KeyInput(virtualKey, false), KeyInput(virtualKey, true),
                KeyInput(modifier, true)});
    std::this_thread::sleep_for(30ms);
}

void Type(const std::wstring& text) {
    std::vector<INPUT> inputs;
    for (wchar_t c : text) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wScan = static_cast<WORD>(c);
        input.ki.dwFlags = KEYEVENTF_UNICODE;
        inputs.push_back(input);
        input.ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    if (!inputs.empty()) SendInputs(inputs);
    std::this_thread::sleep_for(30ms);
}

bool BringToFront(HWND window) {
    // An input event of this process first: the system lets the process that
    // sent the last input choose the foreground window.
    INPUT nudge{};
    nudge.type = INPUT_MOUSE;
    nudge.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInputs({nudge});
    SetForegroundWindow(window);
    return WaitUntil([&] { return GetForegroundWindow() == window; }, 3000ms);
}

bool ReplaceText(HWND edit, const std::string& utf8) {
    // Keys go where the focus is: type only once the box has it.
    HWND top = GetAncestor(edit, GA_ROOT);
    BringToFront(top);
    Click(edit);
    if (!WaitUntil([&] { return FocusIn(top) == edit; }, 2000ms)) return false;
    Key(VK_END);
    KeyWith(VK_SHIFT, VK_HOME);
    if (utf8.empty())
        Key(VK_DELETE);
    else
        Type(WinDLL::ToWide(utf8));
    return WaitUntil([&] { return Text(edit) == utf8; }, 3000ms);
}

HWND FocusIn(HWND topWindow) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    const DWORD thread = GetWindowThreadProcessId(topWindow, nullptr);
    return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

void Settle(HWND window) {
    Ask(window, WM_NULL);
    std::this_thread::sleep_for(300ms);
    Ask(window, WM_NULL);
}

// ---- Message boxes ----

std::optional<MessageBoxInfo> WaitMessageBox(DWORD pid, HWND owner,
                                             std::chrono::milliseconds limit) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            for (HWND box : TopWindows(pid, L"#32770"))
                if (GetWindow(box, GW_OWNER) == owner) {
                    found = box;
                    return true;
                }
            return false;
        },
        limit);
    if (!found) return std::nullopt;
    MessageBoxInfo info;
    info.window = found;
    // A program that was busy a while counts as hung until its box has
    // begun to take messages, and then gets asked nothing.
    WaitUntil([&] { return !(info.title = Text(found)).empty(); }, 5000ms);
    // The message text is the static control 0xFFFF on Windows and in Wine;
    // otherwise the longest non-icon static.
    if (HWND text = GetDlgItem(found, 0xFFFF)) {
        info.text = Text(text);
    } else {
        EnumChildWindows(
            found,
            [](HWND child, LPARAM param) -> BOOL {
                auto& i = *reinterpret_cast<MessageBoxInfo*>(param);
                if (ClassName(child) == "Static" &&
                    (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) {
                    std::string t = Text(child);
                    if (t.size() > i.text.size()) i.text = t;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&info));
    }
    // The icon is only on the screen once the box has painted.
    WaitUntil([&] { return (info.icon = IconOf(found)) != Icon::Other; }, 2000ms);
    return info;
}

bool DismissWithEnter(const MessageBoxInfo& box) {
    BringToFront(box.window);
    Key(VK_RETURN);
    return WaitUntil([&] { return !IsWindow(box.window) || !IsWindowVisible(box.window); });
}

HWND PopupMenu(DWORD pid) {
    auto menus = TopWindows(pid, L"#32768");
    return menus.empty() ? nullptr : menus.front();
}

namespace {

std::wstring receivedItems;

LRESULT CALLBACK ReceiveItems(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        receivedItems.assign(static_cast<const wchar_t*>(data->lpData),
                             data->cbData / sizeof(wchar_t));
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

std::optional<std::vector<std::string>> PopupMenuItems(HWND popup) {
    HMODULE probe = LoadLibraryW(WinDLL::ToWide(KEL_MENU_PROBE).c_str());
    auto any =
        probe ? reinterpret_cast<void (*)()>(GetProcAddress(probe, "KelMenuProbe")) : nullptr;
    if (!any) return std::nullopt;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &ReceiveItems;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"PindrelTestMenuItems";
    RegisterClassW(&windowClass);
    HWND receiver = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, instance, nullptr);
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, reinterpret_cast<HOOKPROC>(any), probe,
                                   GetWindowThreadProcessId(popup, nullptr));
    receivedItems.clear();
    bool asked = false;
    if (receiver && hook)
        asked = Ask(popup, RegisterWindowMessageW(L"PindrelTestReadMenu"),
                    reinterpret_cast<WPARAM>(receiver))
                    .has_value();
    if (hook) UnhookWindowsHookEx(hook);
    if (receiver) DestroyWindow(receiver);
    if (!asked || receivedItems.empty()) return std::nullopt;
    std::vector<std::string> items;
    for (std::size_t start = 0, end; (end = receivedItems.find(L'\n', start)) != std::wstring::npos;
         start = end + 1)
        items.push_back(WinDLL::ToUtf8(receivedItems.substr(start, end - start)));
    return items;
}

// ---- Screenshots ----

bool SaveScreenshot(HWND window, const fs::path& png) {
    BringToFront(window);
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Settle(window);
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT screen{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    const std::string rgb = CaptureScreen(screen);
    if (rgb.empty()) return false;
    std::error_code ec;
    fs::create_directories(png.parent_path(), ec);
    std::ofstream out(png, std::ios::binary | std::ios::trunc);
    const std::string bytes = EncodePng(client.right, client.bottom, rgb);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool SaveWholeWindowScreenshot(HWND window, const fs::path& png) {
    BringToFront(window);
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Settle(window);
    RECT rect{};
    GetWindowRect(window, &rect);
    // Without a window manager (Xvfb) Wine leaves title bar and frame to one
    // and shows only the client area.
    if (UnderWine()) {
        RECT client{};
        GetClientRect(window, &client);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        rect = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    }
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    std::error_code ec;
    fs::create_directories(png.parent_path(), ec);
    fs::remove(png, ec);
    // Wine's screen is the X root window, point for point.
    if (auto target = UnderWine() ? UnixPath(png) : std::nullopt) {
        const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" +
                                 std::to_string(rect.left) + "+" + std::to_string(rect.top);
        // Done once the file is there and keeps its size: the screen was
        // taken before.
        std::uintmax_t size = 0;
        if (StartHostProgram({"/usr/bin/import", "-window", "root", "-crop", crop, "+repage",
                              "png:" + *target}) &&
            WaitUntil([&] {
                std::this_thread::sleep_for(150ms);
                const std::uintmax_t before = size;
                size = fs::exists(png, ec) ? fs::file_size(png, ec) : 0;
                return size > 0 && size == before;
            }))
            return true;
    }
    const std::string rgb = CaptureScreen(rect);
    if (rgb.empty()) return false;
    std::ofstream out(png, std::ios::binary | std::ios::trunc);
    const std::string bytes = EncodePng(width, height, rgb);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// ---- The host under Wine ----

// ---- The program under test ----

KelProcess::KelProcess(const fs::path& exe, const fs::path& folder)
    : process_(exe, "", testsupport::ChildProcess::Options{{}, folder, false}), folder_(folder) {}

KelProcess::~KelProcess() {
    process_.Kill();
    // The game it may have started, and whatever that started in turn.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    const std::wstring folder = folder_.wstring();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        HANDLE other =
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                        entry.th32ProcessID);
        if (!other) continue;
        wchar_t image[MAX_PATH * 4];
        DWORD size = MAX_PATH * 4;
        if (QueryFullProcessImageNameW(other, 0, image, &size) && SameOrInside(image, folder)) {
            TerminateProcess(other, 1);
            WaitForSingleObject(other, 5000);
        }
        CloseHandle(other);
    }
    CloseHandle(snapshot);
}

HWND KelProcess::WaitMainWindow(std::chrono::milliseconds limit) {
    HWND main = nullptr;
    WaitUntil(
        [&] {
            for (HWND w : TopWindows(id(), KEL_FORM1_CLASS))
                if (Text(w) == "Pindrel") main = w;
            return main != nullptr;
        },
        limit);
    return main;
}

HWND KelProcess::FindWindowOfClass(const wchar_t* className) const {
    for (HWND w = FindWindowExW(nullptr, nullptr, className, nullptr); w;
         w = FindWindowExW(nullptr, w, className, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == id()) return w;
    }
    return nullptr;
}

std::optional<DWORD> KelProcess::WaitExit(std::chrono::milliseconds limit) {
    if (const std::optional<int> code = process_.Wait(limit)) return static_cast<DWORD>(*code);
    return std::nullopt;
}

}  // namespace uitest
