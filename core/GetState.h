// The text a th08 replay carries at its end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kDetailsSeparator = "<SP>";

// The details text of a replay: the block after the last line end near the
// file's end, decoded from CP932, NULs removed, cut at the "USER" marker and
// joined with "<SP>". Empty for anything that is not a th08 replay.
std::string ReadReplayInfo(const std::filesystem::path& path);

// The details text split at every "<SP>".
std::vector<std::string> SplitDetails(std::string_view details);
