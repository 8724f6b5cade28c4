/*
 * Turns text of arbitrary bytes into a reversible %XX form and back, and reads a small file whole.
 * Utf8SequenceAt is the single decoder: the escape writer, the validity check and the shortcut in
 * UnescapeText step through the text by the lengths it gives, so they agree on where characters
 * begin. UnescapeText proves its result by escaping it again. No call leaves state behind for the
 * next.
 */
#include "OwnText.h"

#include <fstream>
#include <system_error>

namespace {

bool IsControlOrPercent(unsigned char c) { return c < 0x20 || c == 0x7F || c == '%'; }

// Length of the well-formed UTF-8 sequence at `at` (no overlong forms, no
// surrogates, nothing above U+10FFFF); 0 when the byte there starts none.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
    // `at` must lie inside the text: the byte is read unchecked, and the callers' loops stop at
    // the end.
    auto c = static_cast<unsigned char>(text[at]);
    std::size_t length;
    char32_t cp;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is ill-formed; past this test the loop can read
    // without bounds checks.
    if (at + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    // Indexed by length, the smallest code point that needs that many bytes: C0 AF decodes to
    // 0x2F, below 0x80, and is refused as overlong.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

// True when EscapeText keeps `text` as it is: well-formed UTF-8 without
// control characters or "%".
}  // namespace

bool IsWellFormedUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceAt(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

namespace {

bool NeedsNoEscape(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceAt(text, i);
        if (length == 0 || (length == 1 && IsControlOrPercent(static_cast<unsigned char>(text[i]))))
            return false;
        i += length;
    }
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceAt(text, i);
        auto c = static_cast<unsigned char>(text[i]);
        // A bad byte is stepped over alone, so the character after it survives: the byte 83
        // followed by "A" gives "%83A".
        if (length == 0 || (length == 1 && IsControlOrPercent(c))) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
}

std::string EscapeText(std::string_view text) {
    std::string out;
    AppendEscaped(out, text);
    return out;
}

std::optional<std::string> UnescapeText(std::string_view text) {
    // Most names need no escape: no second pass over them.
    if (NeedsNoEscape(text)) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // "%41" decodes to "A", which EscapeText leaves plain, so it is refused here; so is a raw
    // control character the loop copied.
    if (EscapeText(out) != text) return std::nullopt;
    return out;
}

std::optional<std::string> ReadOwnFile(const std::filesystem::path& file, std::uintmax_t maxBytes) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    auto size = std::filesystem::file_size(file, ec);
    if (ec || size > maxBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    // The size may be stale by now: a shorter file fails the read, a longer one still has a byte
    // to peek at, and neither is returned.
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return std::nullopt;
    if (in.peek() != std::ifstream::traits_type::eof()) return std::nullopt;
    return text;
}
