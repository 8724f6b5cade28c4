// Hooks the window tests put into kel.exe's thread to read what can be read
// only inside the process: the items of its popup menu, and whether the
// fonts of its controls (a font handle is the process's own) have the
// glyphs of their texts. Each answers with WM_COPYDATA to the window in
// wParam.
#include <windows.h>
// commctrl.h needs windows.h before it.
#include <commctrl.h>

#include <string>
#include <vector>

// Asked with "PindrelTestReadMenu" on the open popup, it sends the items'
// texts, one per line.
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

namespace {

// The characters of `text` that `font` has no glyph for (line ends aside).
std::wstring MissingIn(HDC dc, HFONT font, const std::wstring& text) {
    std::wstring shown;
    for (wchar_t c : text)
        if (c >= L' ') shown += c;
    std::wstring missing;
    if (shown.empty()) return missing;
    std::wstring glyphs(shown.size(), L'\0');
    const HGDIOBJ old = SelectObject(dc, font);
    const DWORD got =
        GetGlyphIndicesW(dc, shown.c_str(), static_cast<int>(shown.size()),
                         reinterpret_cast<WORD*>(glyphs.data()), GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(dc, old);
    if (got == GDI_ERROR) return shown;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (static_cast<WORD>(glyphs[i]) == 0xFFFF) missing += shown[i];
    return missing;
}

std::wstring FaceOf(HDC dc, HFONT font) {
    const HGDIOBJ old = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    SelectObject(dc, old);
    return face;
}

// The texts a control shows: its own, and a list's items and headings.
std::vector<std::wstring> TextsOf(HWND control) {
    std::vector<std::wstring> texts;
    wchar_t name[64] = {};
    GetClassNameW(control, name, 64);
    const std::wstring className = name;
    if (className == L"SysListView32") {
        const auto count = SendMessageW(control, LVM_GETITEMCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t item[512] = {};
            LVITEMW query{};
            query.pszText = item;
            query.cchTextMax = 512;
            SendMessageW(control, LVM_GETITEMTEXTW, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(&query));
            texts.push_back(item);
        }
    } else if (className == L"SysHeader32") {
        const auto count = SendMessageW(control, HDM_GETITEMCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t item[512] = {};
            HDITEMW query{};
            query.mask = HDI_TEXT;
            query.pszText = item;
            query.cchTextMax = 512;
            SendMessageW(control, HDM_GETITEMW, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(&query));
            texts.push_back(item);
        }
    } else if (className == L"ListBox") {
        const auto count = SendMessageW(control, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            std::wstring item(
                static_cast<std::size_t>(SendMessageW(control, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
            item.resize(static_cast<std::size_t>(
                SendMessageW(control, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
            texts.push_back(item);
        }
    }
    std::wstring own(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    own.resize(static_cast<std::size_t>(
        GetWindowTextW(control, own.data(), static_cast<int>(own.size()))));
    if (!own.empty()) texts.push_back(own);
    return texts;
}

struct GlyphReport {
    HDC dc;
    int texts = 0;
    std::wstring lines;
};

BOOL CALLBACK CheckControl(HWND control, LPARAM param) {
    auto& report = *reinterpret_cast<GlyphReport*>(param);
    if (!IsWindowVisible(control)) return TRUE;
    // A control without a font of its own draws in the system font.
    auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    if (!font) font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    wchar_t name[64] = {};
    GetClassNameW(control, name, 64);
    for (const std::wstring& text : TextsOf(control)) {
        ++report.texts;
        const std::wstring missing = MissingIn(report.dc, font, text);
        if (missing.empty()) continue;
        report.lines += std::wstring(name) + L" " + std::to_wstring(GetDlgCtrlID(control)) +
                        L" in " + FaceOf(report.dc, font) + L": \"" + text + L"\" lacks \"" +
                        missing + L"\"\n";
    }
    return TRUE;
}

}  // namespace

// Asked with "PindrelTestMissingGlyphs" on a top-level window, it checks
// every text of its visible controls with the font each control uses, and
// sends "N texts" and a line for each text with missing glyphs as
// WM_COPYDATA to the window in wParam.
extern "C" __declspec(dllexport) LRESULT CALLBACK
    KelGlyphProbe(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT probe = RegisterWindowMessageW(L"PindrelTestMissingGlyphs");
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call && call->message == probe) {
        GlyphReport report{GetDC(call->hwnd), 0, {}};
        EnumChildWindows(call->hwnd, &CheckControl, reinterpret_cast<LPARAM>(&report));
        ReleaseDC(call->hwnd, report.dc);
        std::wstring answer = std::to_wstring(report.texts) + L" texts\n" + report.lines;
        COPYDATASTRUCT data{};
        data.cbData = static_cast<DWORD>(answer.size() * sizeof(wchar_t));
        data.lpData = answer.data();
        SendMessageW(reinterpret_cast<HWND>(call->wParam), WM_COPYDATA,
                     reinterpret_cast<WPARAM>(call->hwnd), reinterpret_cast<LPARAM>(&data));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Asked with "PindrelTestReadFont" on a control, it sends the LOGFONTW of the
// font the control uses.
extern "C" __declspec(dllexport) LRESULT CALLBACK
    KelFontProbe(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT probe = RegisterWindowMessageW(L"PindrelTestReadFont");
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call && call->message == probe) {
        auto font = reinterpret_cast<HFONT>(SendMessageW(call->hwnd, WM_GETFONT, 0, 0));
        if (!font) font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
        LOGFONTW logFont{};
        if (GetObjectW(font, sizeof logFont, &logFont)) {
            COPYDATASTRUCT data{};
            data.cbData = sizeof logFont;
            data.lpData = &logFont;
            SendMessageW(reinterpret_cast<HWND>(call->wParam), WM_COPYDATA,
                         reinterpret_cast<WPARAM>(call->hwnd), reinterpret_cast<LPARAM>(&data));
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
