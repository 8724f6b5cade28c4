// Small rules on text that look only at ASCII: blanks, trimming, case
// folding. Bytes of other characters (UTF-8 sequences) are left as they are.
#pragma once

#include <string>
#include <string_view>

// A blank as the command line and kel.cfg know it: a space or a tab.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline bool IsAllBlanks(std::string_view text) {
    for (char c : text)
        if (!IsBlank(c)) return false;
    return true;
}

// `text` without the blanks around it.
inline std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

inline char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = AsciiLower(c);
    return lower;
}

inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}
