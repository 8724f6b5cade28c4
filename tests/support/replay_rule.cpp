/*
 * Reads the replays out of a game folder and compares them with what a test knows. FindReplays
 * turns the folders into a flat list, and CheckReplayRule matches that list with the known replays
 * by their bytes, not by name or place. HoldsAnyReplay exempts some folders from the checks on set
 * and name, but not from the check for unknown bytes.
 */
#include "replay_rule.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_set>

#include "OneOffSet.h"
#include "OwnFiles.h"
#include "WinDLL.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

bool IsOwn(const std::string& name) { return name.starts_with(kOwnPrefix); }

}  // namespace

std::vector<FoundReplay> FindReplays(const fs::path& gameFolder) {
    std::vector<FoundReplay> all;
    std::error_code ec;
    for (const auto& folder : fs::directory_iterator(gameFolder, ec)) {
        const std::string folderName = WinDLL::PathUtf8(folder.path().filename());
        if (IsOwn(folderName) || !folder.is_directory(ec)) continue;
        // An error code of its own: a folder that cannot be opened for listing yields no files,
        // and the outer walk goes on.
        std::error_code listed;
        for (const auto& file : fs::directory_iterator(folder.path(), listed)) {
            const std::string name = WinDLL::PathUtf8(file.path().filename());
            if (IsOwn(name) || !file.is_regular_file(listed)) continue;
            // As named: on Windows "x." would open "x".
            std::ifstream in(WinDLL::ExactPath(file.path()), std::ios::binary);
            if (in)
                all.push_back(
                    {folderName, name, std::string(std::istreambuf_iterator<char>(in), {})});
        }
    }
    return all;
}

bool HoldsAnyReplay(const std::string& folder) {
    // A watch's one-off set is the program's own, like a rescue set.
    return folder == kReplayFolderName || folder.starts_with(kRescueSetPrefix) || IsOwn(folder) ||
           IsOneOffSetName(folder);
}

std::vector<RuleBreak> CheckReplayRule(const KnownReplays& known,
                                       const std::vector<FoundReplay>& found,
                                       bool unknownBytesBreak) {
    std::vector<RuleBreak> breaks;
    std::unordered_set<std::string> present;
    // One copy anywhere is enough, so a replay that was moved or renamed does not count as lost.
    for (const auto& replay : found) present.insert(replay.bytes);
    for (const auto& [bytes, replay] : known)
        if (!present.count(bytes) && !replay.removedByPlayer)
            breaks.push_back({RuleBreak::Kind::Lost, bytes, {}});
    for (const auto& replay : found) {
        const std::string path = replay.folder + "/" + replay.name;
        const auto k = known.find(replay.bytes);
        if (k == known.end()) {
            if (unknownBytesBreak)
                breaks.push_back({RuleBreak::Kind::UnknownBytes, replay.bytes, path});
            continue;
        }
        if (HoldsAnyReplay(replay.folder)) continue;
        // At most one break per file. With a replay known as "1.rpy" in set "A", "B/1.rpy" and
        // "B/2.rpy" are both OtherSet, and only "A/2.rpy" is Renamed.
        if (!k->second.mayBeIn.count(replay.folder))
            breaks.push_back({RuleBreak::Kind::OtherSet, replay.bytes, path});
        else if (!k->second.name.empty() && k->second.name != replay.name)
            breaks.push_back({RuleBreak::Kind::Renamed, replay.bytes, path});
    }
    return breaks;
}

}  // namespace testsupport
