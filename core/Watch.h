// Watching one replay file, given as a path on the command line, dropped
// onto kel.exe or onto the window: the game plays with a one-off set that
// holds only that replay, under a name the game lists; afterwards the replay
// folder holds again the set it held before, and no set has changed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "CopyRecord.h"
#include "mains.h"

// The path the argument text names when it is a replay file to watch rather
// than a set name: one pair of surrounding quotes dropped (Explorer quotes a
// dropped path), a name with a separator that ends in ".rpy" or names a
// file, or a name ending in ".rpy" that names a file. The set-name guard
// refuses the first two; a set named like a replay file beside kel is no set
// a player makes.
std::optional<std::string> WatchedPath(std::string_view argumentText);

// The name the game lists a watched replay under: its own when the game
// lists it, else the first slot.
std::string WatchedName(std::string_view fileName);

// The set whose copy the replay folder holds: a "＠" folder of the program
// folder with exactly the replay folder's names, each of the same bytes (the
// record vouches for the pair, or the bytes compare equal). Empty when the
// replay folder is empty, missing, or holds no set's copy.
std::string SetInReplayFolder(const std::filesystem::path& programFolder, const CopyRecord& record);

// Watches the replay file `replay`: one lock for the whole watch; a one-off
// set with that replay is launched, then the set found in the replay folder
// before is switched back in without a game, then the one-off set is emptied
// (what the game saved goes into the rescue set) and removed. `runGame` and
// `tellFirst` are those of SwitchAndLaunch.
LaunchReport WatchReplay(const std::filesystem::path& programFolder, std::string_view replay,
                         std::string_view launcherName, const GameRunner& runGame = {},
                         const LaunchTeller& tellFirst = {});
