/*
 * Dispatches messages until `closed`, which a handler may set during dispatch, `closesOn`, WM_QUIT
 * or a GetMessageW error ends the loop; the caller must have disabled `owner` beforehand, as here
 * it is only enabled.
 */
#include "ModalLoop.h"

void RunModal(HWND window, HWND owner, const bool& closed,
              const std::function<bool(const MSG&)>& closesOn) {
    MSG msg;
    while (!closed) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // for the main loop
            break;
        }
        if (got < 0) break;
        if (closesOn && closesOn(msg)) break;
        if (IsDialogMessageW(window, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    EnableWindow(owner, TRUE);
    if (IsWindow(window)) DestroyWindow(window);
}
