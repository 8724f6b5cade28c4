// The replays of a set as the file list shows them, and the renaming of one
// of them between standard data and user data.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReplayName.h"
#include "WinDLL.h"

// A name that ends in ".rpy" (any letter case) after at least one character:
// what a replay brought in from outside must be named.
bool IsReplayFileName(std::string_view name);

// The files of `folder` whose names end in ".rpy" (in any letter case), but
// no hidden or system file; nullopt when the folder cannot be listed.
std::optional<std::vector<std::string>> ListReplayFiles(const std::filesystem::path& folder);

// The same files as ListReplayFiles, as a listing of `detail` gives them.
std::optional<std::vector<WinDLL::FolderEntry>> ListReplayEntries(
    const std::filesystem::path& folder, WinDLL::FolderDetail detail);

enum class RenameOutcome {
    Renamed,          // the file has the name of the form asked for now
    NotThere,         // no file of the listed name in the folder (any more)
    AlreadyUserData,  // "これはユーザーデータです"
    AlreadyStandard,  // "これは標準のデータです"
    NoSecondPart,     // the name holds no "_": nothing to convert
    Failed,           // the new name is no file name there, or the file system
                      // refused it (a file of that name is there already)
};

// Renames the file `listedName` of `folder` into the form `to`, with
// `userTag` after "ud" in user data. The name is looked up in the file
// system's letter case rules and the file renamed as it is spelt on disk; a
// file the new name already has stays as it is.
RenameOutcome RenameReplay(const std::filesystem::path& folder, std::string_view listedName,
                           ReplayNameForm to, std::string_view userTag);
