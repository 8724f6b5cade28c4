// Input as a user gives it: real mouse and key events through the system's
// input queue, so that kel.exe sees what a click or a key press brings.
#include <windows.h>
// needs the types of windows.h above
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "ScopedWin.h"
#include "WinDLL.h"
#include "window_driver.h"

using namespace std::chrono_literals;

namespace uitest {

using detail::Ask;

namespace {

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

}  // namespace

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

void HoldKey(WORD virtualKey, bool down) {
    SendInputs({KeyInput(virtualKey, !down)});
    std::this_thread::sleep_for(50ms);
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
    // Keys go where the focus is: type only once the box has it. A loaded
    // machine now and then drops a click or a key on its way through the X
    // server: the whole replacement is tried again, as a user would.
    HWND top = GetAncestor(edit, GA_ROOT);
    for (int attempt = 0; attempt < 3; ++attempt) {
        BringToFront(top);
        Click(edit);
        if (!WaitUntil([&] { return FocusIn(top) == edit; }, 2000ms)) continue;
        Key(VK_END);
        KeyWith(VK_SHIFT, VK_HOME);
        if (utf8.empty())
            Key(VK_DELETE);
        else
            Type(WinDLL::ToWide(utf8));
        if (WaitUntil([&] { return Text(edit) == utf8; }, 3000ms)) return true;
    }
    return false;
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

// The drop's memory is made in the target's process, as the shell makes it.
bool DropFilesAt(HWND target, const std::vector<std::filesystem::path>& files, POINT at) {
    DWORD pid = 0;
    GetWindowThreadProcessId(target, &pid);
    ScopedHandle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid));
    if (!process) return false;
    // Each name ends in a NUL, and the list in one more.
    std::wstring names;
    for (const auto& file : files) names += file.wstring() + L'\0';
    std::vector<char> bytes(sizeof(DROPFILES) + (names.size() + 1) * sizeof(wchar_t), 0);
    auto* drop = reinterpret_cast<DROPFILES*>(bytes.data());
    drop->pFiles = sizeof(DROPFILES);
    drop->pt = at;
    drop->fWide = TRUE;
    std::copy(names.begin(), names.end(),
              reinterpret_cast<wchar_t*>(bytes.data() + sizeof(DROPFILES)));
    void* memory = VirtualAllocEx(process.get(), nullptr, bytes.size(), MEM_COMMIT | MEM_RESERVE,
                                  PAGE_READWRITE);
    return memory &&
           WriteProcessMemory(process.get(), memory, bytes.data(), bytes.size(), nullptr) &&
           PostMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

}  // namespace uitest
