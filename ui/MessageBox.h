// A message box of kel's own, for a system whose message font lacks glyphs
// that the message shows: a "#32770" dialog with the system box's title,
// icon, text, OK button, keys and sound, drawn in a font that has them
// (WindowFont.h). Its text is the static control 0xFFFF and its button IDOK,
// as in the system's box.
#pragma once

#include <windows.h>

#include <string>

#include "Texts.h"

// The system box's icon style for `kind` (MB_ICON…), which also names its
// sound.
UINT MessageIconStyle(MessageKind kind);

// Shows the box modally over `owner` (none: it comes to the front by itself)
// and returns once it is closed.
void ShowOwnMessageBox(HWND owner, const std::wstring& text, const std::wstring& title,
                       MessageKind kind);
