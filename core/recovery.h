// Which set the replay folder belongs to while a launch runs. A launch that is
// cut off (the program killed, a crash, a power cut) leaves this note behind,
// and the next launch first saves the replay folder into that set, so that
// its switch-in cannot discard the replays the game recorded.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The note's name in the replay folder. Transfers neither copy nor remove it.
inline constexpr std::string_view kReplayOwnerFileName = ".kel-owner";

struct ReplayOwner {
    std::string setName;         // UTF-8, a name the set-name guard accepts
    std::set<std::string> keep;  // names the switch-in could not place or
                                 // could not remove: the set's own files of
                                 // those names stay as they are
};

// True for the note's name, in the file system's own letter case rules.
bool IsReplayOwnerFileName(std::string_view name);

// True for the name of a file that transfers carry as a replay: not "." or
// "..", not a cut-off copy (kTransferTempPrefix), not the note.
bool IsCarriedFileName(std::string_view name);

// Removes a file of the program's own (a temporary, the note) even when it is
// read-only; a replay's read-only mark is never cleared this way.
bool RemoveOwnFile(const std::filesystem::path& file);

// The note's text: UTF-8 lines, control characters and "%" as %XX.
std::string FormatReplayOwner(const ReplayOwner& owner);

// nullopt for anything but a complete note naming an acceptable set.
std::optional<ReplayOwner> ParseReplayOwner(std::string_view text);

// Writes the note through a temporary name, so it is either whole or absent.
[[nodiscard]] bool WriteReplayOwner(const std::filesystem::path& replayFolder,
                                    const ReplayOwner& owner);

// The note in the replay folder; nullopt when there is none or it cannot be
// read or understood.
std::optional<ReplayOwner> ReadReplayOwner(const std::filesystem::path& replayFolder);

// True when every replay in the replay folder, apart from the names in
// `keep`, is also in the set folder with the same bytes.
bool ReplaysAreSavedIn(const std::filesystem::path& replayFolder,
                       const std::filesystem::path& setFolder,
                       const std::set<std::string>& keep = {});

// Removes the note once the replay folder is saved in the set. Returns true
// when no note is left.
bool ReleaseReplayFolder(const std::filesystem::path& replayFolder,
                         const std::filesystem::path& setFolder, const ReplayOwner& owner);

// Completes the switch-out a cut-off launch left pending: copies the replay
// folder into the noted set (made again if it was removed), adding and
// replacing only. Returns true when the replay folder holds nothing that is
// not also in a set, so a switch-in may replace its files; false leaves the
// note for the next attempt.
[[nodiscard]] bool RecoverInterruptedLaunch(const std::filesystem::path& programFolder);
