// Form1's part in the replay browser: the command that opens it and its key.
#include "ControlIds.h"
#include "Form1.h"

namespace {

bool IsWindowOrChild(HWND window, HWND hwnd) {
    return window && hwnd && (hwnd == window || IsChild(window, hwnd));
}

// Ctrl+B alone, from whichever control has the focus.
bool IsBrowserKey(const MSG& msg) {
    return msg.message == WM_KEYDOWN && msg.wParam == 'B' && GetKeyState(VK_CONTROL) < 0 &&
           GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_MENU) >= 0;
}

}  // namespace

bool Form1::PreTranslate(MSG& msg) {
    if (IsBrowserKey(msg) &&
        (IsWindowOrChild(hwnd_, msg.hwnd) || IsWindowOrChild(browser_.Window(), msg.hwnd))) {
        SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(IDM_REPLAY_BROWSER, 1), 0);
        return true;
    }
    return browser_.TakeDialogMessage(msg);
}

void Form1::OpenReplayBrowser() {
    const std::string chosen =
        selectedSet_ >= 0 ? setNames_[static_cast<std::size_t>(selectedSet_)] : std::string();
    // A replay dragged out of the browser onto a set is copied there (Shift:
    // moved), as one dragged from the file list.
    browser_.OnDragReplay(
        [this](HWND list, const CatalogEntry& replay) { DragBrowsedReplay(list, replay); });
    // Files dropped onto it go into the chosen set, as onto the file list.
    browser_.OnDropFiles([this](HDROP drop) { OnBrowserDrop(drop); });
    browser_.Open(hwnd_, programFolder_, chosen);
}
