// The one rule of every launch: a replay is removed or overwritten only where
// another folder of the game folder holds the same bytes. Whatever else would
// go is first copied into a new rescue set ("＠退避 …").
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CopyRecord.h"
#include "OwnFiles.h"
#include "WinDLL.h"

// The copies the other folders hold, listed lazily: a folder is listed only
// when a file is not found in those listed so far, and at most once.
struct Holdings {
    std::filesystem::path programFolder;
    std::optional<WinDLL::FileIdentity> replayIdentity;
    bool foldersFound = false;
    std::vector<std::filesystem::path> unlisted;  // the chosen set first
    std::size_t foldersListed = 0;
    std::vector<std::filesystem::path> folders;  // of the copies below
    struct Copy {
        std::uint32_t folder;  // index into `folders`
        CarriedFile file;
    };
    // Every copy of the listed folders and every copy the launch made, by
    // the hash of its name's key (for the check by name, size and time) and
    // by size (the candidates whose bytes are compared).
    std::vector<Copy> copies;
    std::unordered_multimap<std::size_t, std::uint32_t> byName;
    std::unordered_multimap<std::uintmax_t, std::uint32_t> bySize;
    // The digest of every file read so far, by path (none when it could not
    // be read): a launch reads each file at most once to tell it apart.
    std::unordered_map<std::filesystem::path::string_type, std::optional<std::uint64_t>> digests;
    // The copies the program made and the pairs it found equal: only these
    // stand for the same bytes by name and stamp. None: every pair is read.
    CopyRecord* record = nullptr;
    // Folders of these names hold nothing here (the one-off sets, while
    // they are emptied: each may hold what another is about to lose).
    bool (*holdsNothing)(std::string_view folderName) = nullptr;
};

// Holdings for the program folder, whose replay folder has `replayIdentity`.
// `firstFolder`, when given, is listed first (the chosen set).
// `firstFiles`, when given, is its listing, so it is not listed again.
Holdings MakeHoldings(const std::filesystem::path& programFolder,
                      std::optional<WinDLL::FileIdentity> replayIdentity,
                      const std::filesystem::path& firstFolder = {},
                      const std::vector<CarriedFile>* firstFiles = nullptr);

// True when a folder other than the replay folder holds `file` (in `folder`):
// a regular file of its own (no link, which holds no data of its own) of the
// same name that the record vouches for, or one of any name whose bytes
// compare equal. Size and time alone never stand for the bytes: unrelated
// replays often share both. Names, sizes and times of every folder are
// looked at before any bytes are read.
bool IsHeldElsewhere(Holdings& holdings, const std::filesystem::path& folder,
                     const CarriedFile& file);

// True when the two files are regular files of the same bytes.
bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b);

// Adds a copy the launch has just made (`name` in `folder`, with `stamp`),
// so it counts without a listing (its bytes are read when asked).
void AddHeldCopy(Holdings& holdings, const std::filesystem::path& folder, const std::string& name,
                 const FileStamp& stamp);
// The same for a copy of `source` (in `sourceFolder`), which the record
// keeps as a pair of the same bytes, with both files as they are now.
void AddHeldCopy(Holdings& holdings, const std::filesystem::path& sourceFolder,
                 const CarriedFile& source, const std::filesystem::path& folder,
                 const std::string& name);

// Why a replay went into the rescue set.
enum class RescueReason {
    OnlyInReplayFolder,  // no folder held it (the player's own, a game run
                         // without kel)
    SetHadAnother,       // the set had another file of that name
    SavedWhileWatching,  // the game saved it while a replay was watched
    LeftByWatch,         // in the one-off set of a watch that was cut off
};

// The rescue set of one launch: made when first needed, at most one.
struct Rescue {
    std::string setName;  // empty until made
    std::filesystem::path folder;
    std::vector<std::string> names;  // what it received
    std::size_t onlyInReplayFolder = 0;
    std::size_t setHadAnother = 0;
    std::size_t savedWhileWatching = 0;
    std::size_t leftByWatch = 0;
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
