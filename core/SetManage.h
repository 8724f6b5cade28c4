// Making, renaming and deleting sets, and deleting replays. Nothing is
// deleted but into the Recycle Bin, which holds what it takes, and nothing
// changes while a launch of the game folder runs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "WinDLL.h"
#include "mains.h"

// The set name the player meant by `typed`: blanks around it dropped, "＠"
// put in front when it lacks one, and the name as Windows would open it.
std::string SetNameFromTyped(std::string_view typed);

enum class SetNameProblem {
    None,
    Empty,        // nothing typed
    NotASetName,  // the set-name guard refuses it, or Windows gives no folder such a name
    Taken,        // the game folder has that name already (in any letter case)
};

// What became of a new, renamed or deleted set.
struct SetChange {
    // AnotherLaunchRunning while a launch of the game folder runs, NoLock
    // when the lock could not be taken, BadSetName when the set asked for
    // is no set, SetIsReplayFolder for a set that leads to the replay
    // folder: nothing was done.
    LaunchRefusal refused = LaunchRefusal::None;
    SetNameProblem nameProblem = SetNameProblem::None;  // nothing was done
    std::string name;  // the set as made or renamed to (or as it would have been)
    bool done = false;
    bool noBin = false;  // a delete no Recycle Bin could take: the set stays
    WinDLL::FileFailure cause = WinDLL::FileFailure::None;  // else why it was not done
};

// Makes the empty set `typed` names in the game folder.
SetChange NewSet(const std::filesystem::path& programFolder, std::string_view typed);

// Renames the set `setName` to the one `typed` names, which must not exist
// (a change of letter case only is the same set). The copy record and a
// cut-off launch's note keep the old name: they then vouch for nothing and
// name no set, which costs the next launch reading, never a replay.
SetChange RenameSet(const std::filesystem::path& programFolder, std::string_view setName,
                    std::string_view typed);

// Moves the set `setName`, whole, into the Recycle Bin.
SetChange DeleteSet(const std::filesystem::path& programFolder, std::string_view setName);

// How many replays the set holds, as its file list shows them.
std::size_t ReplaysInSet(const std::filesystem::path& programFolder, std::string_view setName);

// One replay asked to be deleted.
struct BinnedReplay {
    std::string name;
    bool inBin = false;  // moved into the Recycle Bin, as the system confirmed
    bool noBin = false;  // no Recycle Bin takes it here: it stays
    WinDLL::FileFailure cause = WinDLL::FileFailure::None;  // else why it stays
};

struct ReplayDeletion {
    std::string setName;
    LaunchRefusal refused = LaunchRefusal::None;  // as for SetChange: nothing was done
    std::vector<BinnedReplay> files;              // in the order asked for
};

// Moves the replays `names` of the set `setName` into the Recycle Bin, each
// on its own: one that cannot go stays, and the others still go.
ReplayDeletion DeleteReplays(const std::filesystem::path& programFolder, std::string_view setName,
                             const std::vector<std::string>& names);
