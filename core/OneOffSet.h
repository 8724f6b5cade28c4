// The one-off sets of watching a replay: a folder of the game folder that
// holds the watched replay while the game plays it. Its name is plainly the
// program's own and no "＠" set's, so the set list never shows it and no
// player's set can have it. It is a folder like any other while it lives (it
// holds what the replay folder holds of it); once the watch is over it is
// emptied and removed, and what only it held goes into the rescue set.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CopyRecord.h"
#include "Holdings.h"
#include "OwnFiles.h"

inline constexpr std::string_view kOneOffSetPrefix = "kel-watching-";

// True for a name MakeOneOffSet gives: the prefix and 16 hex digits, in the
// file system's own letter case rules.
bool IsOneOffSetName(std::string_view name);

// Makes a new, empty one-off set in the program folder; its name, or nullopt
// when no folder could be made (`why` then tells the cause).
std::optional<std::string> MakeOneOffSet(const std::filesystem::path& programFolder,
                                         WinDLL::FileFailure* why = nullptr);

// Empties the one-off set `folder` and removes it. A file of the same bytes
// as `watched` (the replay it was made for, when given) or that a folder
// other than a one-off set holds is removed; any other is first copied into
// the rescue set for `reason`. `holdings` must count no one-off set. False
// when some file stays (it could not be saved; the set stays with it, and
// `failed` names it with its cause).
bool EmptyOneOffSet(const std::filesystem::path& folder, Holdings& holdings, Rescue& rescue,
                    const std::filesystem::path& watched, RescueReason reason,
                    std::vector<FailedFile>* failed = nullptr);

// Empties and removes every one-off set of the program folder but those named
// in `keep` (the ones a running watch still uses): a watch cut off left it.
void CompleteStaleOneOffSets(const std::filesystem::path& programFolder,
                             const std::vector<std::string>& keep, Rescue& rescue,
                             CopyRecord& record);
