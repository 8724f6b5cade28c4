// The one rule of the program, checked on what a game folder holds: every
// replay a test knows of is still somewhere unless the player removed it, and
// no set holds one that belongs elsewhere. The replay folder, the rescue sets
// and the program's own folders (a rescue set cut off before its rename, the
// one-off set of a watch) may hold any replay. Without GoogleTest: the
// reliability campaigns count what it finds.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

// What a test knows of one replay's bytes.
struct KnownReplay {
    std::string from;               // where it came from, for the messages
    std::set<std::string> mayBeIn;  // the sets that may hold it
    std::string name;               // the name it keeps in them; empty: any
    bool removedByPlayer = false;   // gone on purpose (removed, saved over)
};
// Bytes -> what the test knows of them.
using KnownReplays = std::map<std::string, KnownReplay>;

// One replay as a folder of the game folder holds it.
struct FoundReplay {
    std::string folder;
    std::string name;
    std::string bytes;
};

// Every replay directly in the folders directly in `gameFolder` (links
// followed), the replay folder and the rescue sets too; the program's own
// files and folders are left out, and so is a file that cannot be read.
std::vector<FoundReplay> FindReplays(const std::filesystem::path& gameFolder);

// True for a folder that may hold any replay.
bool HoldsAnyReplay(const std::string& folder);

struct RuleBreak {
    enum class Kind {
        Lost,          // known bytes no folder holds, not removed by the player
        UnknownBytes,  // a folder holds bytes no replay had
        OtherSet,      // a set holds a replay that belongs elsewhere
        Renamed,       // a set holds its own replay under another name
    };
    Kind kind;
    std::string bytes;
    std::string path;  // "folder/name" where it was found; empty when lost
};

// Every break of the rule, lost replays first, in the order of their bytes,
// then the found ones in the order given. Bytes no replay had are a break
// only with `unknownBytesBreak`.
std::vector<RuleBreak> CheckReplayRule(const KnownReplays& known,
                                       const std::vector<FoundReplay>& found,
                                       bool unknownBytesBreak = true);

}  // namespace testsupport
