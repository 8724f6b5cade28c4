// The one rule of every launch: a replay is removed or overwritten only where
// another folder of the game folder holds the same bytes. Whatever else would
// go is first copied into a new rescue set ("＠退避 …").
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "OwnFiles.h"
#include "WinDLL.h"

// The copies the other folders hold, listed lazily: a folder is listed only
// when a file is not found in those listed so far, and at most once.
struct Holdings {
    std::filesystem::path programFolder;
    std::optional<WinDLL::FileIdentity> replayIdentity;
    bool foldersFound = false;
    std::vector<std::filesystem::path> unlisted;  // the chosen set first
    std::vector<std::filesystem::path> folders;   // of the copies below
    struct Copy {
        std::uint32_t folder;  // index into `folders`
        std::string name;
        FileStamp stamp;
    };
    // One group per listed folder; group 0 holds the copies the launch made.
    struct Group {
        std::unordered_multimap<std::uintmax_t, Copy> bySize;
    };
    std::vector<Group> groups = std::vector<Group>(1);
    std::size_t foldersListed = 0;
};

// Holdings for the program folder, whose replay folder has `replayIdentity`.
// `firstFolder`, when given, is listed first (the chosen set).
// `firstFiles`, when given, is its listing, so it is not listed again.
Holdings MakeHoldings(const std::filesystem::path& programFolder,
                      std::optional<WinDLL::FileIdentity> replayIdentity,
                      const std::filesystem::path& firstFolder = {},
                      const std::vector<CarriedFile>* firstFiles = nullptr);

// True when a folder other than the replay folder holds `file` (in `folder`,
// with `stamp`): same size and time, or same size and bytes; under any name.
bool IsHeldElsewhere(Holdings& holdings, const std::filesystem::path& folder,
                     const CarriedFile& file);

// Records a copy the launch has just made, so it counts without a listing.
void AddHeldCopy(Holdings& holdings, const std::filesystem::path& folder, const std::string& name,
                 const FileStamp& stamp);

// Why a replay went into the rescue set.
enum class RescueReason {
    OnlyInReplayFolder,  // no folder held it (the player's own, a game run
                         // without kel)
    SetHadAnother,       // the set had another file of that name
};

// The rescue set of one launch: made when first needed, at most one.
struct Rescue {
    std::string setName;  // empty until made
    std::filesystem::path folder;
    std::vector<std::string> names;  // what it received
    std::size_t onlyInReplayFolder = 0;
    std::size_t setHadAnother = 0;
};

// The name for a rescue set made at `when` (local time).
std::string RescueSetName(std::time_t when, int attempt);

// Copies `files` of `sourceFolder` into the launch's rescue set, which is
// made under a temporary name and renamed once every copy that can be made is
// in it. Copies keep their times and reach the disk. A file that cannot be
// copied (unreadable, the disk full) keeps no other file out: each such file
// goes to `failed` with its cause, and the result is false.
[[nodiscard]] bool SaveIntoRescue(Rescue& rescue, Holdings& holdings,
                                  const std::filesystem::path& sourceFolder,
                                  const std::vector<CarriedFile>& files, RescueReason reason,
                                  std::vector<FailedFile>* failed = nullptr);

// A rescue set that a cut-off launch left under its temporary name: its
// copies that other folders hold are removed, and the rest becomes this
// launch's rescue set.
void CompleteStaleRescues(Rescue& rescue, Holdings& holdings);
