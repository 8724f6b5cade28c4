// The text forms of the program's own files (the launch note, the copy
// record): names kept byte for byte, and a small file read whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// A name is kept byte for byte, whatever its bytes (a Japanese replay pack
// unzipped on Linux gives Shift-JIS names): control characters, "%" and
// every byte that is not part of well-formed UTF-8 become %XX, so the text
// stays UTF-8 and every name reads back exactly.
// True when every byte is part of well-formed UTF-8 (no overlong forms,
// surrogates or code points past U+10FFFF).
bool IsWellFormedUtf8(std::string_view text);

std::string EscapeText(std::string_view text);
// The same, appended to `out`.
void AppendEscaped(std::string& out, std::string_view text);
// Only the form EscapeText writes is accepted, so every text has one spelling.
std::optional<std::string> UnescapeText(std::string_view text);

// The whole regular file, nullopt when it is not one, cannot be read or is
// larger than `maxBytes`.
std::optional<std::string> ReadOwnFile(const std::filesystem::path& file, std::uintmax_t maxBytes);
