// Finding the replay sets: the "＠" folders anywhere below the program folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "OwnFiles.h"

// Names of every folder below `root`, breadth-first, in the order the platform
// lists each folder. A folder link is listed but not walked into.
// `afterEachFolder` runs once per visited folder (the window lets pending
// events run there).
std::vector<std::string> ScanFolders(const std::filesystem::path& root,
                                     const std::function<void()>& afterEachFolder = {});

// The names from ScanFolders whose first character is "＠" (U+FF20).
std::vector<std::string> FindReplaySets(const std::filesystem::path& programFolder,
                                        const std::function<void()>& afterEachFolder = {});
