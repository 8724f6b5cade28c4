// The note of a running launch. Once the set is switched in and before the
// game starts, the replay folder gets a note of the set and of each of its
// files as placed; the program folder gets the note's token. The switch-out
// merges with the note as its base, and a launch that was cut off (the
// program killed, a crash, a power cut) is completed from it by the next one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OwnFiles.h"
#include "WinDLL.h"

struct NotedFile {
    std::string name;       // as the set holds it, byte for byte
    FileStamp setStamp;     // the set's file at the switch-in
    bool placed = false;    // it reached the replay folder
    FileStamp placedStamp;  // the replay folder's copy as listed then
    bool operator==(const NotedFile&) const = default;
};

struct LaunchNote {
    std::string token;    // 32 hex digits, also in the token file
    std::string setName;  // as given, a name the set-name guard accepts
    WinDLL::FileIdentity setIdentity;
    WinDLL::FileIdentity replayIdentity;
    std::vector<NotedFile> files;
    bool operator==(const LaunchNote&) const = default;
};

// The note's text: UTF-8 lines; control characters, "%" and the bytes of a
// name that are not UTF-8 as %XX, so every name comes back exactly.
std::string FormatLaunchNote(const LaunchNote& note);

// nullopt for anything but a complete note naming an acceptable set. A file
// line it cannot read is left out: only that entry is void.
std::optional<LaunchNote> ParseLaunchNote(std::string_view text);

// Writes the note into the replay folder and its token beside it, each
// whole and flushed to the disk. False when either could not be written
// (then neither is left).
[[nodiscard]] bool WriteLaunchNote(const std::filesystem::path& programFolder,
                                   const LaunchNote& note);

// The note in the replay folder, when its token is the one the token file
// names: a note brought back with an old copy of the replay folder is none.
// `present` tells whether a note file was there at all.
std::optional<LaunchNote> ReadLaunchNote(const std::filesystem::path& programFolder,
                                         bool* present = nullptr);

// Removes the token file and then the note. True when neither is left.
bool RemoveLaunchNote(const std::filesystem::path& programFolder);
