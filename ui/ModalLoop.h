// The message loop of a modal window of kel's own (the usage window, the
// name prompt).
#pragma once

#include <windows.h>

#include <functional>

// Disables `owner` and runs the thread's messages, the dialog keys going to
// `window`, until `closed` is set, `closesOn` returns true for a message (it
// sees each one first), or the program quits. Then enables the owner first,
// so that it becomes the active window again, and destroys `window`.
void RunModal(HWND window, HWND owner, const bool& closed,
              const std::function<bool(const MSG&)>& closesOn = {});
