// The program's own names in the game folder, and the few file helpers every
// launch step shares: the replay folder's name, the temporaries, the note of
// a running launch, and which files a transfer carries as replays.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "WinDLL.h"

inline constexpr std::string_view kReplayFolderName = "replay";
// Everything the program itself writes into the game folder starts so; a
// player's replay never does.
inline constexpr std::string_view kOwnPrefix = ".kel-";
// Temporary names of copies and of a rescue set being made: the prefix and a
// short random part, never the prefix and a replay's name, which could pass
// the longest name the system allows.
inline constexpr std::string_view kTransferTempPrefix = ".kel-part-";
// The note of the running launch, in the replay folder.
inline constexpr std::string_view kReplayOwnerFileName = ".kel-owner";
// Names the note that belongs to the running launch, in the program folder.
inline constexpr std::string_view kLaunchTokenFileName = ".kel-launch";
// The launch lock, in the program folder; named by the layer that takes it,
// and one of the program's own names, so no transfer carries it.
using WinDLL::kLaunchLockFileName;
static_assert(kLaunchLockFileName.starts_with(kOwnPrefix));
// Sets that keep replays the program would otherwise have had to remove or
// overwrite: "＠退避 YYYY-MM-DD hh.mm.ss".
inline constexpr std::string_view kRescueSetPrefix = "＠退避 ";

// Size and last-write time of a file, as a folder listing gives them.
struct FileStamp {
    std::uintmax_t size = 0;
    std::int64_t lastWrite = 0;
    bool operator==(const FileStamp&) const = default;
};

// A temporary name of its own for one copy or write; `kind` after the prefix
// tells what is being made (a rescue set: "rescue-").
std::string TemporaryName(std::string_view kind = {});

// True for a name TemporaryName gives (a copy or a rescue set being made), in the
// file system's own letter case rules.
bool IsTemporaryName(std::string_view name);

// True when something has that name: a file, a folder, or a link whatever
// it leads to (a link is not followed).
bool EntryExists(const std::filesystem::path& path);

// Text before the first NUL, or all of it when there is none.
std::string CutAtNull(std::string_view text);

// One listing of `folder` as WinDLL::ListFolder gives it, each name cut at
// its first NUL and without "." and ".."; nullopt when it cannot be listed.
std::optional<std::vector<WinDLL::FolderEntry>> ListEntries(
    const std::filesystem::path& folder, WinDLL::FolderDetail detail = WinDLL::FolderDetail::Full);

// The set name as Windows opens it: one trailing separator, then trailing
// blanks and periods dropped.
std::string SetNameAsOpened(std::string_view setName);

// True when `setName` (as opened) is a single folder name inside the program
// folder that is not the replay folder itself.
bool IsAcceptableSetName(std::string_view setName);

// Plain text joining: a name never replaces the folder it is joined to. A
// name with trailing periods or blanks is kept as it is (WinDLL::ExactPath),
// so it opens its own file, not its twin without them.
std::filesystem::path Join(const std::filesystem::path& folder, std::string_view name);

// True for the name of a file that transfers carry as a replay: not "." or
// "..", nothing of the program's own (temporaries, the note).
bool IsCarriedFileName(std::string_view name);

// True for the note's name, in the file system's own letter case rules.
bool IsReplayOwnerFileName(std::string_view name);

// Removes a file of the program's own (a temporary, the note) even when it is
// read-only; a replay's read-only mark is never cleared this way.
bool RemoveOwnFile(const std::filesystem::path& file);
// The same where the file may not be there (a temporary a failed step may
// not have made): true when the name is free afterwards.
bool RemoveOwnFileIfThere(const std::filesystem::path& file);

// A replay file of a folder listing: the name cut at its first NUL, the key
// it is compared by, and its stamp.
struct CarriedFile {
    std::string name;
    std::string key;
    FileStamp stamp;
    bool isReadOnly = false;
    // A link, or a file with other names too (a hard link): writing to it
    // would change another folder. Known only from a Links listing, and on
    // POSIX from any full one.
    bool linked = false;
    // A symbolic link, junction or host link itself: a name, not data.
    bool isLink = false;
    // A FIFO, socket, device or the like, which is never opened.
    bool isSpecial = false;
    // What no tool sets back (0: not known): see WinDLL::FolderEntry.
    std::int64_t changeTime = 0;
    std::uint64_t fileNumber = 0;
};

// One listing of a folder as a launch uses it.
struct ReplayListing {
    bool found = false;                    // the folder could be listed
    std::vector<CarriedFile> files;        // its carried files
    std::vector<std::string> folderKeys;   // keys of the names its folders take
    std::optional<FileStamp> note;         // the launch note, when there is one
    std::vector<std::string> temporaries;  // cut-off copies of the program's there
};
ReplayListing ListReplays(const std::filesystem::path& folder,
                          WinDLL::FolderDetail detail = WinDLL::FolderDetail::Full);

// The files of a listing by their keys, pointing into `files`.
std::unordered_map<std::string, const CarriedFile*> ByKey(const std::vector<CarriedFile>& files);

// A replay that a step could not copy, and why.
struct FailedFile {
    std::string name;
    WinDLL::FileFailure cause = WinDLL::FileFailure::Other;
    bool operator==(const FailedFile&) const = default;
};

// The carried files directly in `folder`; false when it cannot be listed.
// `ownNote`, when given, receives the stamp of the launch note found there.
bool ListCarriedFiles(const std::filesystem::path& folder, std::vector<CarriedFile>& files,
                      std::optional<FileStamp>* ownNote = nullptr);

// Copies `name` of `sourceFolder` to `targetName` in `targetFolder` through a
// temporary name, keeping its time; the copy reaches the disk before it takes
// the name. A file of that name is replaced only with `replace`. `why`, when
// given, receives the cause of a failure.
[[nodiscard]] bool CopyReplay(const std::filesystem::path& sourceFolder, const std::string& name,
                              const std::filesystem::path& targetFolder,
                              const std::string& targetName, bool replace,
                              WinDLL::FileFailure* why = nullptr);

// Writes `bytes` as the whole file `name` of `folder`: under a temporary name
// of its own, flushed, then renamed into place, so a cut-off write leaves the
// old file or the new one, never a cut one, and nothing else is replaced.
// Without `durable`, nothing waits for the disk: after a power cut the file
// may be the old one, the new one or damaged (only for what may be lost).
[[nodiscard]] bool WriteWholeFile(const std::filesystem::path& folder, std::string_view name,
                                  std::string_view bytes, bool durable = true);

// Removes the program's cut-off copies (".kel-part-" files) from a folder.
// Each is a copy of a file that still exists under its own name elsewhere.
void RemoveStaleTemporaries(const std::filesystem::path& folder);
// The same for those a listing of `folder` found.
void RemoveStaleTemporaries(const std::filesystem::path& folder, const ReplayListing& listing);
