// Starting what the launcher text names, and waiting for it.
#pragma once

#include <filesystem>
#include <string_view>

#include "WinDLL.h"
#include "mains.h"

// Starts what `launcherText` names, relative to the game folder
// `programFolder`, with `lock` passed on to its process tree, and waits for
// it and all it started. `report` gets the launcher text, whether a game
// started, and else why not.
void StartLauncher(const std::filesystem::path& programFolder, std::string_view launcherText,
                   const WinDLL::LaunchLock& lock, LaunchReport& report);
