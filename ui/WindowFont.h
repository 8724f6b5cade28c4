// The font of both windows and of the message boxes kel draws itself: the
// system's message font where it has every glyph they show, else a UI font
// that has them (core/FontChoice.h), always at the message font's size.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string_view>

#include "ScopedWin.h"

// How many characters of `text` (line ends and tabs aside) `font` has no
// glyph for.
std::size_t GlyphsMissing(HFONT font, std::wstring_view text);
bool FontShows(HFONT font, std::wstring_view text);

// The font for `dpi` that shows the program's texts, Japanese, and
// `alsoShown` (set names, a replay's text).
ScopedGdiObject CreateWindowFont(UINT dpi, std::wstring_view alsoShown = {});
