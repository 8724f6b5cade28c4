#include "LabelTips.h"

#include <windowsx.h>

#include "ScopedWin.h"

namespace {

constexpr UINT_PTR kSubclassId = 0x4C54;  // "LT"
constexpr UINT_PTR kToolId = 1;

// Room the list leaves between an entry's edges and its text: a text that
// needs more than the entry's width less this is taken as cut. Counted
// generously, as a tip over a whole name does no harm.
int TextMargin() { return 3 * GetSystemMetrics(SM_CXEDGE); }

std::wstring ListViewText(HWND list, int index) {
    std::wstring text(256, L'\0');
    for (;;) {
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = text.data();
        item.cchTextMax = static_cast<int>(text.size());
        const auto copied = static_cast<std::size_t>(SendMessageW(
            list, LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
        if (copied + 1 < text.size()) {
            text.resize(copied);
            return text;
        }
        text.resize(text.size() * 2);
    }
}

std::wstring ListBoxText(HWND list, int index) {
    const auto length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const auto copied = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index),
                                     reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied == LB_ERR ? 0 : static_cast<std::size_t>(copied));
    return text;
}

// The width of `text` in the list's own font.
int TextWidth(HWND list, const std::wstring& text) {
    ScopedGetDC dc(list);
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0));
    ScopedSelect select(dc.get(), font ? font : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

}  // namespace

bool LabelTips::Attach(HWND owner, HWND setList, HWND fileList) {
    // Transparent for the mouse: laid over the entry, the tip must not take
    // the click that selects it.
    tip_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TRANSPARENT, TOOLTIPS_CLASSW, nullptr,
                           WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                           reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE)),
                           nullptr);
    if (!tip_) return false;
    return AddTool(setTool_, setList, Kind::ListView) &&
           AddTool(fileTool_, fileList, Kind::ListBox);
}

void LabelTips::SetFont(HFONT font) {
    if (!tip_) return;
    SendMessageW(tip_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The entries have new places in the new font: the next move finds its
    // entry anew.
    setTool_.hot = fileTool_.hot = -1;
}

bool LabelTips::AddTool(Tool& tool, HWND list, Kind kind) {
    tool = Tool{this, list, kind, -1, {}};
    // The tool covers the entry under the pointer only (none yet), so that
    // moving to another entry ends one tip and starts the next.
    TTTOOLINFOW info{};
    info.cbSize = sizeof info;
    info.uFlags = TTF_TRANSPARENT;
    info.hwnd = list;
    info.uId = kToolId;
    info.lpszText = LPSTR_TEXTCALLBACKW;
    if (!SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info))) return false;
    return SetWindowSubclass(list, &LabelTips::ListProc, kSubclassId,
                             reinterpret_cast<DWORD_PTR>(&tool)) != FALSE;
}

void LabelTips::OnMouse(Tool& tool, const MSG& msg) {
    if (msg.message == WM_MOUSEMOVE) {
        const POINT at{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        int index = -1;
        RECT entry{};
        if (tool.kind == Kind::ListView) {
            LVHITTESTINFO hit{};
            hit.pt = at;
            index = static_cast<int>(
                SendMessageW(tool.list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
            if (index >= 0 && !(hit.flags & LVHT_ONITEM)) index = -1;
            if (index >= 0) {
                entry.left = LVIR_LABEL;
                SendMessageW(tool.list, LVM_GETITEMRECT, static_cast<WPARAM>(index),
                             reinterpret_cast<LPARAM>(&entry));
            }
        } else {
            const auto found = SendMessageW(tool.list, LB_ITEMFROMPOINT, 0, MAKELPARAM(at.x, at.y));
            index = HIWORD(found) ? -1 : static_cast<int>(LOWORD(found));
            if (index >= 0 && SendMessageW(tool.list, LB_GETITEMRECT, static_cast<WPARAM>(index),
                                           reinterpret_cast<LPARAM>(&entry)) == LB_ERR)
                index = -1;
        }
        if (index != tool.hot) {
            tool.hot = index;
            SendMessageW(tip_, TTM_POP, 0, 0);
            TTTOOLINFOW info{};
            info.cbSize = sizeof info;
            info.hwnd = tool.list;
            info.uId = kToolId;
            info.rect = index >= 0 ? entry : RECT{};
            SendMessageW(tip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
        }
    }
    MSG relayed = msg;
    SendMessageW(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

void LabelTips::OnGetText(Tool& tool, NMTTDISPINFOW& info) {
    tool.text.clear();
    if (tool.hot >= 0) {
        RECT entry{};
        std::wstring text;
        if (tool.kind == Kind::ListView) {
            entry.left = LVIR_LABEL;
            if (SendMessageW(tool.list, LVM_GETITEMRECT, static_cast<WPARAM>(tool.hot),
                             reinterpret_cast<LPARAM>(&entry)))
                text = ListViewText(tool.list, tool.hot);
        } else if (SendMessageW(tool.list, LB_GETITEMRECT, static_cast<WPARAM>(tool.hot),
                                reinterpret_cast<LPARAM>(&entry)) != LB_ERR) {
            text = ListBoxText(tool.list, tool.hot);
        }
        // Only a cut text: one the list shows whole needs no tip.
        if (!text.empty() &&
            TextWidth(tool.list, text) + 2 * TextMargin() > entry.right - entry.left)
            tool.text = std::move(text);
    }
    // An empty text shows no tip.
    info.lpszText = tool.text.data();
    info.hinst = nullptr;
}

bool LabelTips::OnShow(Tool& tool) {
    if (tool.hot < 0 || tool.text.empty()) return false;
    RECT entry{};
    if (tool.kind == Kind::ListView) {
        entry.left = LVIR_LABEL;
        SendMessageW(tool.list, LVM_GETITEMRECT, static_cast<WPARAM>(tool.hot),
                     reinterpret_cast<LPARAM>(&entry));
    } else {
        SendMessageW(tool.list, LB_GETITEMRECT, static_cast<WPARAM>(tool.hot),
                     reinterpret_cast<LPARAM>(&entry));
    }
    // Over the entry, its text where the list's text begins, as if the entry
    // had grown to show all of it.
    MapWindowPoints(tool.list, nullptr, reinterpret_cast<POINT*>(&entry), 2);
    entry.left += GetSystemMetrics(SM_CXEDGE);
    SendMessageW(tip_, TTM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&entry));
    SetWindowPos(tip_, nullptr, entry.left, entry.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

LRESULT CALLBACK LabelTips::ListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                     DWORD_PTR data) {
    auto& tool = *reinterpret_cast<Tool*>(data);
    LabelTips& tips = *tool.tips;
    try {
        switch (msg) {
            case WM_MOUSEMOVE:
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP:
            case WM_RBUTTONDOWN:
            case WM_RBUTTONUP:
            case WM_MBUTTONDOWN:
            case WM_MBUTTONUP: {
                MSG relayed{hwnd, msg, wParam, lParam, static_cast<DWORD>(GetMessageTime()), {}};
                const DWORD at = GetMessagePos();
                relayed.pt = POINT{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
                tips.OnMouse(tool, relayed);
                break;
            }
            case WM_MOUSEWHEEL:
            case WM_VSCROLL:
            case WM_HSCROLL:
                // The entries move under the pointer: the next move finds its entry anew.
                tool.hot = -1;
                SendMessageW(tips.tip_, TTM_POP, 0, 0);
                break;
            case WM_NOTIFY: {
                auto& header = *reinterpret_cast<NMHDR*>(lParam);
                if (header.hwndFrom != tips.tip_) break;
                if (header.code == TTN_GETDISPINFOW) {
                    tips.OnGetText(tool, reinterpret_cast<NMTTDISPINFOW&>(header));
                    return 0;
                }
                if (header.code == TTN_SHOW) return tips.OnShow(tool) ? TRUE : FALSE;
                return 0;
            }
            case WM_NCDESTROY:
                RemoveWindowSubclass(hwnd, &LabelTips::ListProc, kSubclassId);
                break;
        }
    } catch (...) {
        return 0;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}
