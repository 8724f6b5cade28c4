// Replays brought in from outside the game folder: replay files dropped from
// anywhere and .zip packs of them go into a set by the rules of SetCopy (no
// overwriting, the same bytes not twice, names the game lists). Whatever is
// not brought in is named with its cause.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "SetCopy.h"
#include "ZipReader.h"

// One dropped file, or one entry of a dropped archive.
struct ImportedReplay {
    std::string file;   // the dropped file's name (without its folder)
    std::string entry;  // the path inside that archive; empty for a dropped replay
    // Why it was left out before any copy: a dropped file that is neither a
    // replay nor an archive is NotAReplay; an archive that could not be read
    // as a whole is one item with an empty `entry`.
    ZipProblem leftOut = ZipProblem::None;
    WinDLL::FileFailure cause = WinDLL::FileFailure::None;  // for Unreadable
    SetCopyFile copy;  // what the copy did, when it was tried (leftOut None)

    bool Tried() const { return leftOut == ZipProblem::None; }
};

struct ImportReport {
    // As SetCopyReport's: when set, nothing was read or copied.
    LaunchRefusal refused = LaunchRefusal::None;
    std::vector<ImportedReplay> replays;  // in the order dropped, entries in archive order
};

// True for a name the import reads as a .zip pack.
bool IsZipName(std::string_view name);

// Copies the replays of `sources` (replay files named "*.rpy", and .zip
// packs of them) into the set `toSet` of `programFolder`, user-data names
// taking `userTag`. Refused, with nothing done, while a launch runs.
ImportReport ImportReplaysToSet(const std::filesystem::path& programFolder,
                                const std::vector<std::filesystem::path>& sources,
                                std::string_view toSet, std::string_view userTag,
                                const ZipLimits& limits = {});
