/*
 * Chooses a font by counting the characters each candidate has no glyph for. CreateWindowFont
 * hands ChooseFontFace a function that answers with that count, or with nullopt for a face that
 * can't be had; an empty name stands for the system's message font. The face chosen is then made
 * in the message font's size, and the message font itself is the fallback.
 */
#include "WindowFont.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "FontChoice.h"
#include "WinDLL.h"
#include "WindowLayout.h"

namespace {

// `found` carries the name sought and the flag to set. Returning 0 ends the enumeration at the
// first match; case is ignored.
int CALLBACK NoteFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM found) {
    auto& wanted = *reinterpret_cast<std::pair<const wchar_t*, bool>*>(found);
    if (CompareStringOrdinal(font->lfFaceName, -1, wanted.first, -1, TRUE) == CSTR_EQUAL) {
        wanted.second = true;
        return 0;
    }
    return 1;
}

// Asked for by name, GDI gives a stand-in for a font it lacks (under Wine a
// host font for "Yu Gothic UI"): only a font of exactly that name counts.
bool Installed(HDC dc, const std::wstring& face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // copy writes no null; the zeroed structure supplies it, as at most 31 of the 32 places are
    // filled.
    face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
    std::pair<const wchar_t*, bool> found{face.c_str(), false};
    EnumFontFamiliesExW(dc, &wanted, &NoteFamily, reinterpret_cast<LPARAM>(&found), 0);
    return found.second;
}

std::wstring FaceOf(HDC dc, HFONT font) {
    ScopedSelect select(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    const int length = GetTextFaceW(dc, LF_FACESIZE, face);
    // GetTextFaceW counts the ending null in its result.
    return std::wstring(face, length > 0 ? static_cast<std::size_t>(length - 1) : 0);
}

// The font of `face` in the message font's height, weight and quality.
ScopedGdiObject FontOfFace(const LOGFONTW& messageFont, const std::wstring& face) {
    LOGFONTW font = messageFont;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    // Cleared whole, or a shorter name would keep the tail of the message font's name.
    std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), L'\0');
    face.copy(font.lfFaceName, LF_FACESIZE - 1);
    return ScopedGdiObject(CreateFontIndirectW(&font));
}

}  // namespace

std::size_t GlyphsMissing(HFONT font, std::wstring_view text) {
    std::wstring shown;
    shown.reserve(text.size());
    for (wchar_t c : text)
        if (c >= L' ') shown += c;
    if (shown.empty()) return 0;
    std::vector<WORD> glyphs(shown.size());
    ScopedGetDC dc(nullptr);
    ScopedSelect select(dc.get(), font);
    // A failed call counts every character as missing, so such a font never passes as complete.
    if (GetGlyphIndicesW(dc.get(), shown.c_str(), static_cast<int>(shown.size()), glyphs.data(),
                         GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
        return shown.size();
    return static_cast<std::size_t>(std::count(glyphs.begin(), glyphs.end(), WORD{0xFFFF}));
}

bool FontShows(HFONT font, std::wstring_view text) { return GlyphsMissing(font, text) == 0; }

ScopedGdiObject CreateWindowFont(UINT dpi, std::wstring_view alsoShown) {
    // Built at the first call and kept for the later ones.
    static const std::wstring programTexts = WinDLL::ToWide(TextsToShow(ProgramLanguage()));
    std::wstring texts = programTexts;
    texts += alsoShown;

    ScopedGdiObject systemFont = CreateMessageFont(dpi);
    LOGFONTW messageFont{};
    GetObjectW(systemFont.get(), sizeof messageFont, &messageFont);
    ScopedGetDC dc(nullptr);
    const std::string face = ChooseFontFace(
        ProgramLanguage(), [&](std::string_view candidate) -> std::optional<std::size_t> {
            if (candidate.empty())
                return GlyphsMissing(static_cast<HFONT>(systemFont.get()), texts);
            const std::wstring name = WinDLL::ToWide(std::string(candidate));
            if (!Installed(dc.get(), name)) return std::nullopt;
            const ScopedGdiObject font = FontOfFace(messageFont, name);
            const auto handle = static_cast<HFONT>(font.get());
            // Even an installed name can be mapped to another font, so the face GDI really
            // selected is compared too.
            if (!handle || CompareStringOrdinal(FaceOf(dc.get(), handle).c_str(), -1, name.c_str(),
                                                -1, TRUE) != CSTR_EQUAL)
                return std::nullopt;
            return GlyphsMissing(handle, texts);
        });
    if (face.empty()) return systemFont;
    ScopedGdiObject chosen = FontOfFace(messageFont, WinDLL::ToWide(face));
    return chosen ? std::move(chosen) : std::move(systemFont);
}
