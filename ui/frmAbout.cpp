#include "frmAbout.h"

#include <commctrl.h>

#include "ControlIds.h"
#include "ModalLoop.h"
#include "WindowLayout.h"

namespace {

constexpr DWORD kTextBox = WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL;
const ControlRow kControls[] = {
    {IDC_ABOUT_CMDOK, WC_BUTTONW, TextId::AboutOK, WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 7680, 4185,
     1380, 345},
    {IDC_ABOUT_TEXT1, WC_EDITW, TextId::UsageText, kTextBox, WS_EX_CLIENTEDGE, 0, 0, 5655, 3975},
    {IDC_ABOUT_TEXT2, WC_EDITW, TextId::PictureText, kTextBox, WS_EX_CLIENTEDGE, 5760, 0, 3495,
     3975},
    // Should the credit come out wider than designed (a larger message font),
    // it grows to the left, keeping its gap to OK.
    {IDC_ABOUT_LABEL1, WC_STATICW, TextId::AboutAuthor, SS_LEFTNOWORDWRAP | SS_NOPREFIX | WS_BORDER,
     0, 5520, 4200, 1845, 240, true, true},
};

// Owned and without WS_EX_APPWINDOW, so it stays out of the task bar.
const WindowDesign kDesign{.className = KEL_FRMABOUT_CLASS,
                           .caption = TextId::AboutCaption,
                           .icon = nullptr,
                           .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
                           .exStyle = WS_EX_DLGMODALFRAME,
                           .clientWidth = 9345,
                           .clientHeight = 4590,
                           .controls = kControls};

}  // namespace

frmAbout::frmAbout() : BaseWindow(kDesign) {}

void frmAbout::ShowModal(HWND owner) {
    frmAbout about;
    about.owner_ = owner;
    // Created over the owner, so it is laid out for the owner's monitor.
    RECT ownerRect{};
    GetWindowRect(owner, &ownerRect);
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE));
    if (!about.Create(instance, owner, ownerRect)) return;
    about.RunUntilClosed();
}

void frmAbout::RunUntilClosed() {
    EnableWindow(owner_, FALSE);
    ShowWindow(hwnd_, SW_SHOW);
    SetFocus(Control(IDC_ABOUT_CMDOK));

    // Enter and Esc close the window from any of its controls, also from the
    // multi-line boxes, which would otherwise take Enter as a new line.
    RunModal(hwnd_, owner_, closed_, [this](const MSG& msg) {
        return msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE) &&
               (msg.hwnd == hwnd_ || IsChild(hwnd_, msg.hwnd));
    });
}

LRESULT frmAbout::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) closed_ = true;
            return 0;
        case WM_CLOSE:
            closed_ = true;
            return 0;
        case DM_GETDEFID:
            return MAKELRESULT(IDC_ABOUT_CMDOK, DC_HASDEFID);
    }
    return DefWindowProcW(hwnd_, msg, wParam, lParam);
}
