// A launch from the window: while it runs the window takes nothing (the wait
// for the game still dispatches its messages), and it is shown again however
// the launch ends.
#pragma once

#include <windows.h>

class LaunchRunning {
public:
    // `hideNow`: hidden and disabled at once (a watch), rather than when the
    // launch is about to start the game.
    LaunchRunning(HWND hwnd, bool& launching, bool hideNow = false)
        : hwnd_(hwnd), launching_(launching) {
        launching_ = true;
        if (!hideNow) return;
        ShowWindow(hwnd_, SW_HIDE);
        EnableWindow(hwnd_, FALSE);
    }
    LaunchRunning(const LaunchRunning&) = delete;
    LaunchRunning& operator=(const LaunchRunning&) = delete;
    ~LaunchRunning() {
        EnableWindow(hwnd_, TRUE);
        ShowWindow(hwnd_, SW_SHOW);
        SetForegroundWindow(hwnd_);
        launching_ = false;
    }

private:
    HWND hwnd_;
    bool& launching_;
};
