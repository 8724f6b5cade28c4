// Start-up and the switch-and-launch sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

// The text after the program's own name and the blanks that follow it, taken
// whole: not split, quotes kept.
std::string ArgumentText(std::string_view commandLine);

// With an argument: read kel.cfg, switch and launch the named set, return.
// Without one: call showMainWindow, which runs the window until it closes.
void Main(std::string_view argumentText, const std::filesystem::path& programFolder,
          const std::function<void()>& showMainWindow);

// True when `setName` is a single folder name inside the program folder that
// is not the replay folder itself.
bool IsAcceptableSetName(std::string_view setName);

// Switches the set in, runs the game until it and everything it started have
// ended, and switches the replay folder back out into the set.
void SwitchAndLaunch(const std::filesystem::path& programFolder, std::string_view setName,
                     std::string_view launcherName);

// Size and last-write time of a file, as a folder listing gives them.
struct FileStamp {
    std::uintmax_t size = 0;
    std::int64_t lastWrite = 0;
    bool operator==(const FileStamp&) const = default;
};

struct TransferResult {
    bool sourceFound = false;
    std::size_t copied = 0;   // files written into the target
    std::size_t skipped = 0;  // already identical in the target
    std::size_t removed = 0;
    std::set<std::string> failedNames;  // files the target could not take
    std::set<std::string> keptNames;    // names in `keep` that the source holds
    // Files a mirror had to remove from the target but could not (held open,
    // no permission), with their stamps.
    std::map<std::string, FileStamp> unremoved;
    bool Complete() const { return sourceFound && failedNames.empty(); }
};

enum class TransferMode {
    Mirror,   // the target ends up holding exactly the source's files
    AddOnly,  // copy and replace, but remove nothing
};

// Makes the target folder hold the files of the source folder. Files are
// replaced through a temporary name and extra files removed only after every
// copy was tried, so a failure part-way never loses a file. Names in `keep`
// are neither replaced nor removed in the target.
TransferResult TransferReplays(const std::filesystem::path& source,
                               const std::filesystem::path& target,
                               TransferMode mode = TransferMode::Mirror,
                               const std::set<std::string>& keep = {});

// Names (file-system keys) of the files in the replay folder that no other
// folder of the game folder holds with the same name, size and last-write
// time: before the first launch, the player's own replays.
std::set<std::string> UnsavedReplays(const std::filesystem::path& programFolder);

// Prefix of the temporary names a transfer writes; such files are never
// copied as replays.
inline constexpr std::string_view kTransferTempPrefix = ".kel-part-";
