// The usage window "使い方": the program's fixed help text, opened from the
// picture of the main window.
#pragma once

#include <windows.h>

#include "BaseWindow.h"

class frmAbout : public BaseWindow<frmAbout> {
public:
    // Shows the window over `owner`, which takes no input until OK closes it.
    static void ShowModal(HWND owner);

private:
    friend class BaseWindow<frmAbout>;
    frmAbout();

    void RunUntilClosed();
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    HWND owner_ = nullptr;
    bool closed_ = false;
};
