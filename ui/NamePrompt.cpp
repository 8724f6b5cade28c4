/*
 * Asks for a name in a small modal window and returns it as UTF-8, or nullopt if the user cancels
 * or the window can't be created. Ask creates the window, fills the edit box and calls
 * RunUntilClosed, which pumps messages through RunModal. HandleMessage never destroys the window:
 * it stores the answer and sets `closed_`, which ends the loop, and RunModal then does the
 * destroying.
 */
#include "NamePrompt.h"

#include <commctrl.h>

#include "ControlIds.h"
#include "ModalLoop.h"
#include "WinDLL.h"
#include "WindowLayout.h"

namespace {

const ControlRow kControls[] = {
    {IDC_PROMPT_LABEL, WC_STATICW, TextId::PromptLabel, SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, 120,
     120, 5160, 240},
    {IDC_PROMPT_EDIT, WC_EDITW, kNoText, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 120, 420,
     5160, 300},
    {IDOK, WC_BUTTONW, TextId::PromptOK, WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 2880, 900, 1140, 375},
    {IDCANCEL, WC_BUTTONW, TextId::PromptCancel, WS_TABSTOP | BS_PUSHBUTTON, 0, 4140, 900, 1140,
     375},
};

// Owned and without WS_EX_APPWINDOW, as the usage window: out of the task bar.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
// Both purposes share one layout and differ in the caption only, so a change to the controls or
// the size affects both.
constexpr WindowDesign PromptDesign(TextId caption) {
    return {.className = KEL_PROMPT_CLASS,
            .caption = caption,
            .icon = nullptr,
            .style = kStyle,
            .exStyle = WS_EX_DLGMODALFRAME,
            .clientWidth = 5400,
            .clientHeight = 1395,
            .controls = kControls};
}
const WindowDesign kNewDesign = PromptDesign(TextId::PromptNewCaption);
const WindowDesign kRenameDesign = PromptDesign(TextId::PromptRenameCaption);

}  // namespace

NamePrompt::NamePrompt(Purpose purpose)
    : BaseWindow(purpose == Purpose::NewSet ? kNewDesign : kRenameDesign) {}

std::optional<std::string> NamePrompt::Ask(HWND owner, Purpose purpose,
                                           const std::string& initial) {
    NamePrompt prompt(purpose);
    prompt.owner_ = owner;
    RECT ownerRect{};
    GetWindowRect(owner, &ownerRect);
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE));
    if (!prompt.Create(instance, owner, ownerRect)) return std::nullopt;
    const std::wstring text = WinDLL::ToWide(initial);
    // A set's name may need a font that has its glyphs.
    prompt.ShowsAlso(text);
    HWND edit = prompt.Control(IDC_PROMPT_EDIT);
    SetWindowTextW(edit, text.c_str());
    // Selects the whole initial name, so that typing replaces it.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    prompt.RunUntilClosed();
    return prompt.answer_;
}

void NamePrompt::RunUntilClosed() {
    // Done here because RunModal only enables the owner again; the two calls must stay paired.
    EnableWindow(owner_, FALSE);
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    SetFocus(Control(IDC_PROMPT_EDIT));

    RunModal(hwnd_, owner_, closed_);
}

LRESULT NamePrompt::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COMMAND:
            // Enter in the box is IDOK, Esc IDCANCEL, as in a dialog.
            if (LOWORD(wParam) == IDOK) {
                HWND edit = Control(IDC_PROMPT_EDIT);
                // Room for the terminator, which the resize then drops: "abc" needs 4 characters,
                // and GetWindowTextW returns 3.
                std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
                text.resize(static_cast<std::size_t>(
                    GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
                // Set on OK alone, even for an empty box, so the caller can tell an empty name
                // from a cancelled prompt.
                answer_ = WinDLL::ToUtf8(text);
                closed_ = true;
            } else if (LOWORD(wParam) == IDCANCEL) {
                closed_ = true;
            }
            return 0;
        case WM_CLOSE:
            // Not passed to DefWindowProcW, which would destroy the window at once.
            closed_ = true;
            return 0;
        // IsDialogMessageW asks this to learn which button Enter presses. DefWindowProcW gives no
        // such answer for a window that is not a dialog.
        case DM_GETDEFID:
            return MAKELRESULT(IDOK, DC_HASDEFID);
    }
    return DefWindowProcW(hwnd_, msg, wParam, lParam);
}
