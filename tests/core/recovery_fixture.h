// The launch note as the tests of recovery_note_test.cpp (the note and its
// file) and recovery_test.cpp (the completion of a cut-off launch) write it:
// the names of the note and its token, and a whole note, line by line.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "OwnFiles.h"
#include "recovery.h"

namespace recoverytest {

inline const std::string kNote = std::string(kReplayOwnerFileName);
inline const std::string kToken = std::string(kLaunchTokenFileName);
inline const std::string kSomeToken = "0123456789abcdef0123456789abcdef";

inline LaunchNote NoteOf(const std::string& setName, std::vector<NotedFile> files = {}) {
    return {kSomeToken, setName, {2049, 131}, {2049, 77}, std::move(files)};
}

// A whole note as a launch writes it, line by line.
inline const std::vector<std::string> kNoteLines = {
    "kel launch note 2",
    "token " + kSomeToken,
    "set ＠A",
    "set-id 2049 131",
    "replay-id 2049 77",
    "file 1 8 1700000000 8 1700000000 th08_01.rpy",
    "end",
};

inline std::string NoteText(std::vector<std::string> lines, std::size_t at = std::string::npos,
                            const std::string& line = "") {
    if (at < lines.size()) lines[at] = line;
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

}  // namespace recoverytest
