// The game of the campaigns' launches by kel.exe under Wine: it starts the
// campaign game (th08.exe beside it, a host program) and ends when that game
// has ended, which it tells by AUX/exited-L. Wine starts a host program but
// gives no handle to wait on.
// With the argument --close-boxes it instead answers, until it is stopped,
// every message box kel.exe shows in its Wine prefix ("Err" boxes, closed
// with OK): a launch from the command line tells what it did in one.
#include <windows.h>

#include <string>

#include "ScopedWin.h"

namespace {

std::wstring Variable(const wchar_t* name) {
    wchar_t value[4096];
    DWORD n = GetEnvironmentVariableW(name, value, 4096);
    return n > 0 && n < 4096 ? std::wstring(value, n) : std::wstring();
}

// A host path as Wine's drive Z: shows it.
std::wstring OnDriveZ(std::wstring path) {
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return L"Z:" + path;
}

BOOL CALLBACK CloseBox(HWND window, LPARAM) {
    wchar_t title[8] = {};
    if (IsWindowVisible(window) && GetWindowTextW(window, title, 8) == 3 &&
        std::wstring(title) == L"Err")
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return TRUE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
    if (std::wstring(arguments).find(L"--close-boxes") != std::wstring::npos)
        for (;;) {
            EnumWindows(CloseBox, 0);
            Sleep(10);
        }
    const std::wstring aux = Variable(L"KEL_CAMPAIGN_AUX");
    const std::wstring launch = Variable(L"KEL_CAMPAIGN_LAUNCH");
    if (aux.empty() || launch.empty()) return 2;
    const std::wstring exited = OnDriveZ(aux) + L"\\exited-" + launch;

    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring game(self, n);
    game = game.substr(0, game.find_last_of(L'\\') + 1) + L"th08.exe";
    std::wstring commandLine = L"\"" + game + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(game.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info))
        return 3;
    const ScopedHandle thread(info.hThread), process(info.hProcess);
    // Two minutes at most: a game that never ends is the campaign's fault to
    // find, not a reason to hang.
    for (int i = 0; i < 120000 && GetFileAttributesW(exited.c_str()) == INVALID_FILE_ATTRIBUTES;
         ++i)
        Sleep(1);
    return 0;
}
