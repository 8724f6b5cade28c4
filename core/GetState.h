// The text a th08 replay carries at its end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kDetailsSeparator = "<SP>";

// The details text of a replay: the last bytes of the file, from a fixed
// distance before its last line-end pair, decoded from CP932, NULs removed,
// cut at the "USER" marker and joined with "<SP>". Empty for anything that is
// not a th08 replay or whose block would begin before the file does.
std::string ReadReplayInfo(const std::filesystem::path& path);

// The details text split at every "<SP>".
std::vector<std::string> SplitDetails(std::string_view details);
