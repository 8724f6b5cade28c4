// The font of the two lists: the window's, unless it leaves out the "_" of
// the names they show. Wine's IPAGothic draws no underscore at 12 and at
// 16 to 20 pixels, so "th08_01.rpy" would read "th08 01.rpy".
#pragma once

#include <windows.h>

#include "ScopedWin.h"

// Empty where `font` draws "_"; else `font` in the first of a few Japanese
// UI fonts that draws it and has the glyphs of set names, or empty where
// none is installed.
ScopedGdiObject ListFontFor(HFONT font);
