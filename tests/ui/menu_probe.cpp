// A hook the window tests put into kel.exe's thread to read its popup menu:
// a menu's items can be read only inside the process that made it. Asked with
// kMenuProbeMessage on the open popup, it sends the items' texts, one per
// line, as WM_COPYDATA to the window in wParam.
#include <windows.h>

#include <string>

extern "C" __declspec(dllexport) LRESULT CALLBACK
    KelMenuProbe(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT probe = RegisterWindowMessageW(L"PindrelTestReadMenu");
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call && call->message == probe) {
        constexpr UINT kGetMenu = 0x01E1;  // MN_GETHMENU
        HMENU menu = reinterpret_cast<HMENU>(SendMessageW(call->hwnd, kGetMenu, 0, 0));
        std::wstring items;
        for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
            wchar_t text[256] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
            items += text;
            items += L'\n';
        }
        COPYDATASTRUCT data{};
        data.cbData = static_cast<DWORD>(items.size() * sizeof(wchar_t));
        data.lpData = items.data();
        SendMessageW(reinterpret_cast<HWND>(call->wParam), WM_COPYDATA,
                     reinterpret_cast<WPARAM>(call->hwnd), reinterpret_cast<LPARAM>(&data));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
