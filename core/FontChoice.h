// Which font the windows and message boxes take: the system's message font
// where it has a glyph for everything they show, else the first installed of
// a short list of UI fonts that has them. Set names and a replay's text are
// Japanese in every language, so every language needs Japanese glyphs too.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "Texts.h"

// The UI fonts tried after the system's, in order: Windows' own for the
// language first, then the host fonts Wine exposes.
std::span<const char* const> FontCandidates(Language language);

// Everything the windows and boxes may show in `language`, as one text: the
// program's texts in that language and in Japanese, and Japanese as set
// names and replay details hold it.
std::string TextsToShow(Language language);

// The face to use: "" for the system's message font, when it shows
// everything or when no candidate does; else the first candidate that
// `showsEverything` accepts. `showsEverything("")` asks about the system's
// font, any other name about an installed font of exactly that name.
std::string ChooseFontFace(Language language,
                           const std::function<bool(std::string_view face)>& showsEverything);
