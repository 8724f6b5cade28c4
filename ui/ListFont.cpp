#include "ListFont.h"

#include <cwchar>
#include <initializer_list>
#include <string>
#include <string_view>

#include "FontChoice.h"
#include "WinDLL.h"

namespace {

// Whether `font` leaves any ink for "_": drawn black on white into a bitmap
// of its own, as the lists draw it.
bool DrawsUnderscore(HDC dc, HFONT font) {
    ScopedSelect select(dc, font);
    TEXTMETRICW metrics{};
    SIZE extent{};
    if (!GetTextMetricsW(dc, &metrics) || !GetTextExtentPoint32W(dc, L"_", 1, &extent))
        return false;
    // Two spare pixels on each side, matching the text origin of 2, 2: an extent of 8 by 16 gives
    // a bitmap of 12 by 20.
    const int width = extent.cx + 4, height = metrics.tmHeight + 4;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    ScopedGdiObject bitmap(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap) return false;
    ScopedSelect selectBitmap(dc, bitmap.get());
    RECT all{0, 0, width, height};
    SetBkColor(dc, RGB(255, 255, 255));
    SetTextColor(dc, RGB(0, 0, 0));
    ExtTextOutW(dc, 2, 2, ETO_OPAQUE, &all, L"_", 1, nullptr);
    // GDI may batch the drawing, so it must be flushed before the bits are read directly.
    GdiFlush();
    const auto* pixels = static_cast<const DWORD*>(bits);
    // At 32 bits a pixel the rows have no padding, so one run covers the bitmap. The mask drops
    // the unused top byte; a grey smoothed edge counts as ink too.
    for (int i = 0; i < width * height; ++i)
        if ((pixels[i] & 0xFFFFFF) != 0xFFFFFF) return true;
    return false;
}

// Set names are Japanese: a font without their glyphs would show boxes.
bool HasJapaneseGlyphs(HDC dc, HFONT font) {
    ScopedSelect select(dc, font);
    constexpr std::wstring_view sample = L"＠あア退避慧音";
    WORD glyphs[sample.size()];
    if (GetGlyphIndicesW(dc, sample.data(), static_cast<int>(sample.size()), glyphs,
                         GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
        return false;
    for (WORD glyph : glyphs)
        if (glyph == 0xFFFF) return false;
    return true;
}

}  // namespace

ScopedGdiObject ListFontFor(HFONT font) {
    ScopedMemoryDC dc(CreateCompatibleDC(nullptr));
    if (!dc || !font || DrawsUnderscore(dc.get(), font)) return {};
    LOGFONTW shape{};
    if (!GetObjectW(font, sizeof shape, &shape)) return {};
    // The window font's candidates for Japanese, which set names are.
    for (const char* name : FontCandidates(Language::Japanese)) {
        const std::wstring face = WinDLL::ToWide(name);
        LOGFONTW candidate = shape;
        // wcsncpy adds no terminator when the name fills the count, hence the explicit one below.
        wcsncpy(candidate.lfFaceName, face.c_str(), LF_FACESIZE - 1);
        candidate.lfFaceName[LF_FACESIZE - 1] = L'\0';
        ScopedGdiObject made(CreateFontIndirectW(&candidate));
        const auto madeFont = static_cast<HFONT>(made.get());
        // Windows substitutes another font for a face that is not installed, so the font actually
        // made is tested, not its name.
        if (made && DrawsUnderscore(dc.get(), madeFont) && HasJapaneseGlyphs(dc.get(), madeFont))
            return made;
    }
    return {};
}
