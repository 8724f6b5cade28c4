/*
 * Builds a modal dialog in memory and lays it out by measuring its text, in place of the system's
 * message box. ShowOwnMessageBox makes a template without controls and passes a BoxState to
 * BoxProc through WM_INITDIALOG. OnInitDialog then creates the font and the three controls,
 * measures the text and the caption, and only after that can size the controls and the box. OK,
 * Esc and the close box all end the dialog, which lets ShowOwnMessageBox return.
 */
#include "MessageBox.h"

#include <algorithm>
#include <vector>

#include "ScopedWin.h"
#include "WindowFont.h"
#include "WindowLayout.h"

namespace {

constexpr int kIconId = 0x0014;  // the ids of the system's box
constexpr int kTextId = 0xFFFF;

// The box's design in twips, as the system lays out its own.
constexpr int kMargin = 165;
constexpr int kIconGap = 180;
constexpr int kButtonGap = 210;
constexpr int kButtonWidth = 1125;
constexpr int kButtonHeight = 345;
constexpr int kButtonPadding = 240;  // on each side of a longer caption

// Lives on the stack of ShowOwnMessageBox for as long as the dialog runs, so the text can be held
// by reference. It owns the font because WM_SETFONT hands over no ownership: the controls need it
// until they are destroyed.
struct BoxState {
    const std::wstring& text;
    MessageKind kind;
    HWND owner;
    ScopedGdiObject font;
};

const wchar_t* IconName(MessageKind kind) {
    switch (kind) {
        case MessageKind::Information:
            break;
        case MessageKind::Exclamation:
            return IDI_EXCLAMATION;
        case MessageKind::Critical:
            return IDI_HAND;
    }
    return IDI_ASTERISK;
}

// DT_CALCRECT draws nothing and only fits the rectangle to the text. With DT_WORDBREAK the text
// wraps at `maxWidth` and the height grows; a text that is narrower shrinks the width.
SIZE TextExtent(HWND window, HFONT font, const std::wstring& text, int maxWidth, UINT format) {
    ScopedGetDC dc(window);
    ScopedSelect select(dc.get(), font);
    RECT rect{0, 0, maxWidth, 0};
    DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &rect, format | DT_CALCRECT);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// The child starts with no size, as its place depends on measurements that are taken once the
// controls exist.
HWND AddChild(HWND box, const wchar_t* className, const wchar_t* text, DWORD style, int id,
              HFONT font) {
    HWND child = CreateWindowExW(
        0, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, box,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(box, GWLP_HINSTANCE)), nullptr);
    if (child && font) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return child;
}

void OnInitDialog(HWND box, BoxState& state) {
    // The owner's DPI decides, so that the box matches the window it belongs to; without an owner
    // the box's own is used.
    const UINT dpi = state.owner ? WindowDpi(state.owner) : WindowDpi(box);
    state.font = CreateWindowFont(dpi, state.text);
    const auto font = static_cast<HFONT>(state.font.get());
    auto px = [dpi](int twips) { return TwipsToPixels(twips, dpi); };

    const int iconSize = GetSystemMetrics(SM_CXICON);
    HWND icon = AddChild(box, L"Static", L"", SS_ICON, kIconId, nullptr);
    SendMessageW(icon, STM_SETICON,
                 reinterpret_cast<WPARAM>(LoadIconW(nullptr, IconName(state.kind))), 0);
    HWND text = AddChild(box, L"Static", state.text.c_str(), SS_LEFT | SS_NOPREFIX | WS_GROUP,
                         kTextId, font);
    const std::wstring caption = WideText(TextId::AboutOK);
    HWND ok = AddChild(box, L"Button", caption.c_str(), BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP,
                       IDOK, font);

    // Lines as long as the system's box allows, about five eighths of the screen.
    const RECT work = PrimaryWorkArea();
    // At 96 DPI, 2880 twips are 192 pixels. A work area 1920 wide and a 32 pixel icon give 1200 -
    // 32 = 1168, so the lower limit counts only on a very narrow screen.
    const int maxText = std::max<int>(px(2880), (work.right - work.left) * 5 / 8 - iconSize);
    const SIZE textSize = TextExtent(text, font, state.text, maxText,
                                     DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_EDITCONTROL);
    const SIZE captionSize = TextExtent(ok, font, caption, maxText, DT_SINGLELINE);
    // At 96 DPI the least width is 75 pixels and the padding 16 a side: a caption of 50 pixels
    // needs 82 and widens the button, one of 30 leaves it at 75.
    const int buttonWidth =
        std::max<int>(px(kButtonWidth), captionSize.cx + 2 * px(kButtonPadding));
    const int buttonHeight = std::max<int>(px(kButtonHeight), captionSize.cy + px(kButtonPadding));

    const int contentHeight = std::max<int>(iconSize, textSize.cy);
    const int textLeft = px(kMargin) + iconSize + px(kIconGap);
    const int clientWidth =
        std::max<int>(textLeft + textSize.cx + px(kMargin), buttonWidth + 2 * px(kMargin));
    // Stacked from the top. At 96 DPI with one line of text beside a 32 pixel icon, the button
    // starts at 11 + 32 + 14 = 57; a button 31 high then makes the client area 57 + 31 + 11 = 99
    // high.
    const int buttonTop = px(kMargin) + contentHeight + px(kButtonGap);
    const int clientHeight = buttonTop + buttonHeight + px(kMargin);

    SetWindowPos(icon, nullptr, px(kMargin), px(kMargin), iconSize, iconSize, SWP_NOZORDER);
    // A single line stands level with the middle of the icon.
    const int textTop = px(kMargin) + std::max<int>(0, (iconSize - textSize.cy) / 2);
    SetWindowPos(text, nullptr, textLeft, textTop, textSize.cx, textSize.cy, SWP_NOZORDER);
    SetWindowPos(ok, nullptr, (clientWidth - buttonWidth) / 2, buttonTop, buttonWidth, buttonHeight,
                 SWP_NOZORDER);

    // Window size less client size is what the caption and borders take; added to the wanted
    // client size, it gives the outer size.
    RECT frame{}, client{};
    GetWindowRect(box, &frame);
    GetClientRect(box, &client);
    const SIZE outer{clientWidth + (frame.right - frame.left) - client.right,
                     clientHeight + (frame.bottom - frame.top) - client.bottom};
    RECT over = work;
    // A hidden owner gives no useful place, so the box is then centred in the work area.
    if (state.owner && IsWindowVisible(state.owner)) GetWindowRect(state.owner, &over);
    MoveToCentre(box, outer, over);

    SetFocus(ok);
    if (!state.owner) SetForegroundWindow(box);
    MessageBeep(MessageIconStyle(state.kind));
}

INT_PTR CALLBACK BoxProc(HWND box, UINT msg, WPARAM wParam, LPARAM lParam) {
    try {
        switch (msg) {
            case WM_INITDIALOG:
                SetWindowLongPtrW(box, DWLP_USER, lParam);
                OnInitDialog(box, *reinterpret_cast<BoxState*>(lParam));
                return FALSE;  // the focus is set
            case WM_COMMAND:
                // One button: Esc and the close box mean OK too, as in the
                // system's box with OK alone.
                if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                    EndDialog(box, IDOK);
                    return TRUE;
                }
                break;
        }
    } catch (...) {
        // An exception must not leave a window procedure that the system calls. Ending the dialog
        // also keeps a half-built box from staying open with its owner disabled.
        EndDialog(box, IDOK);
    }
    return FALSE;
}

// An empty dialog template: no menu, the dialog class, the title; no font,
// as the font is set on each control.
std::vector<WORD> Template(const std::wstring& title, bool front) {
    // The zeroed header leaves the control count at 0, so no control entries need to follow the
    // title.
    DLGTEMPLATE header{};
    header.style =
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | (front ? DS_SETFOREGROUND : 0);
    header.dwExtendedStyle = WS_EX_DLGMODALFRAME;
    // The header's 18 bytes make 9 words, and the variable part must follow them directly, in the
    // order menu, class, title.
    std::vector<WORD> words(sizeof header / sizeof(WORD));
    std::copy_n(reinterpret_cast<const WORD*>(&header), words.size(), words.begin());
    words.push_back(0);  // no menu
    words.push_back(0);  // the dialog class
    words.insert(words.end(), title.begin(), title.end());
    words.push_back(0);
    return words;
}

}  // namespace

UINT MessageIconStyle(MessageKind kind) {
    switch (kind) {
        case MessageKind::Information:
            break;
        case MessageKind::Exclamation:
            return MB_ICONEXCLAMATION;
        case MessageKind::Critical:
            return MB_ICONERROR;
    }
    return MB_ICONINFORMATION;
}

void ShowOwnMessageBox(HWND owner, const std::wstring& text, const std::wstring& title,
                       MessageKind kind) {
    // Both locals must outlive the dialog; they do, as the call below returns only after
    // EndDialog.
    BoxState state{text, kind, owner, {}};
    const std::vector<WORD> words = Template(title, owner == nullptr);
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                            reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner, &BoxProc,
                            reinterpret_cast<LPARAM>(&state));
}
