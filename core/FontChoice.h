// Which font the windows and message boxes take: the system's message font
// where it has a glyph for everything they show, else the first installed of
// a short list of UI fonts that has them. Set names and a replay's text are
// Japanese in every language, so every language needs Japanese glyphs too.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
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

// How many characters of TextsToShow (and what else is shown) a font lacks
// glyphs for; nullopt for a font that is not installed.
using MissingGlyphCount = std::function<std::optional<std::size_t>(std::string_view face)>;

// The face to use: "" for the system's message font when it lacks no glyph;
// else the first candidate that lacks none; else, where every font lacks
// some (a set named with an emoji), the one that lacks the fewest, the
// system's on a tie. `missing("")` asks about the system's font, any other
// name about an installed font of exactly that name.
std::string ChooseFontFace(Language language, const MissingGlyphCount& missing);
