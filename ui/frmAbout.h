// The usage window "使い方": the program's fixed help text, opened from the
// picture of the main window.
#pragma once

#include <windows.h>

#include "BaseWindow.h"
#include "ScopedWin.h"

class frmAbout : public BaseWindow<frmAbout> {
public:
    // Shows the window over `owner`, which takes no input until OK closes it.
    static void ShowModal(HWND owner);

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    friend class BaseWindow<frmAbout>;
    frmAbout() = default;

    bool Create(HWND owner);
    void RunUntilClosed();

    LRESULT OnCreate();
    void OnCommand(int id);
    void OnDpiChanged(UINT dpi, const RECT& suggested);
    void OnSettingChange(WPARAM what);

    void ApplyLayout();

    HWND owner_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    ScopedGdiObject font_;
    bool closed_ = false;
};
