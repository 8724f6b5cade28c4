// The launch model: sequences of player edits, games and killed launches,
// spelled as the table of found sequences spells them, run on a real game
// folder by ModelRun, which knows where every replay may be and checks the
// folders after every step (launch_model.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "replay_rule.h"
#include "test_files.h"

namespace launchmodel {

namespace fs = std::filesystem;

inline constexpr const char* kSetNames[] = {"＠A", "＠B", "＠C"};
inline constexpr const char* kSetLetters[] = {"A", "B", "C"};
inline constexpr int A = 0, B = 1, C = 2;

enum class Op { Put, Delete, Rename, Copy, Drop, PlayAlone, Launch };
enum class GameOp { Save, Remake, PutInSet, Drop, Kill };

// What happens while the game of a launch runs.
struct GameStep {
    GameOp op;
    std::string name;
};

struct Step {
    Op op;
    int set = 0;        // Copy: the source
    std::string name;   // Rename: the old name
    int set2 = 0;       // Copy: the target
    std::string name2;  // Rename: the new name
    std::vector<GameStep> game;
};

struct Sequence {
    int sets = 2;
    std::vector<Step> steps;
};

// The steps as the table of found sequences spells them. A step whose file
// is not there (or whose new name is taken) does nothing, so any part of a
// sequence is a sequence.
namespace seq {
// The player writes a new replay into the set (a new name, or over one).
inline Step Put(int set, std::string name) { return {Op::Put, set, std::move(name), 0, "", {}}; }
inline Step Delete(int set, std::string name) {
    return {Op::Delete, set, std::move(name), 0, "", {}};
}
// Renamed keeping its time, as the player names a replay to keep it.
inline Step Rename(int set, std::string from, std::string to) {
    return {Op::Rename, set, std::move(from), 0, std::move(to), {}};
}
// Copied keeping its time, over a file of that name if there is one.
inline Step Copy(int from, std::string name, int to) {
    return {Op::Copy, from, std::move(name), to, "", {}};
}
// A replay the player puts into the replay folder by hand: an old time.
inline Step Drop(std::string name) { return {Op::Drop, 0, std::move(name), 0, "", {}}; }
// The game run without kel saves a replay into the replay folder: a new time.
inline Step PlayAlone(std::string name) { return {Op::PlayAlone, 0, std::move(name), 0, "", {}}; }
inline Step Launch(int set, std::vector<GameStep> game = {}) {
    return {Op::Launch, set, "", 0, "", std::move(game)};
}
// The game saves a replay into its slot (new, or over the slot's file).
inline GameStep Save(std::string name) { return {GameOp::Save, std::move(name)}; }
// The game removes the replay folder and makes it again.
inline GameStep Remake() { return {GameOp::Remake, ""}; }
// The player writes a new replay into the launched set while the game runs.
inline GameStep PutInSet(std::string name) { return {GameOp::PutInSet, std::move(name)}; }
// The player drops a replay (an old time) into the replay folder meanwhile.
inline GameStep DropDuring(std::string name) { return {GameOp::Drop, std::move(name)}; }
// The launch is cut off: the game ends and kel with it, note and token left.
inline GameStep Kill() { return {GameOp::Kill, ""}; }
}  // namespace seq

// As the table of found sequences spells it, for a failure's message.
std::string Code(const GameStep& g);
std::string Code(const Step& s);
std::string Code(const Sequence& q);

// th08_0k.rpy, a slot the game saves into; th08_udkk.rpy, a name the player gives.
std::string Slot(int k);
std::string UserDataName(int k);

// Folder name (UTF-8) to its replays; the program's own files left out.
using World = std::map<std::string, testsupport::FileMap>;

// What a step can break, by the letter its failures are shown with.
enum class Check : char {
    None = 0,
    Lost = 'a',          // a replay no folder holds any more (or bytes none wrote)
    OtherSet = 'b',      // a set holds a replay of another set's, or the player's own
    GameSawOther = 'c',  // the game's replay folder was not exactly its set
    OwnFileLeft = 'd',   // a ".kel-" file is left after a launch that was not cut off
    NotInSet = 'e',      // a replay the game saved did not join its set
    Refused = 'r',       // no game, or replays left unsaved
    Error = 'x',         // the model itself failed (an exception)
};

class ModelRun {
public:
    explicit ModelRun(int sets);

    // Runs one step and checks the folders; false once a check failed.
    bool Do(const Step& s, std::size_t index);

    Check failed() const { return failed_; }
    const std::string& failure() const { return failure_; }
    // The names of a folder as the model knows it now.
    std::vector<std::string> Names(const std::string& folder) const;
    int sets() const { return sets_; }

private:
    fs::path Folder(const std::string& name) const { return program_ / testsupport::U8(name); }
    fs::path SetFolder(int i) const { return Folder(kSetNames[i]); }
    fs::path ReplayFolder() const { return Folder("replay"); }

    void Fail(Check kind, const std::string& what);

    std::string Dump() const;

    // Every folder of the game folder with the bytes of each replay.
    World Scan() const;

    // After kel ran. Between launches only the model touches the folders, and
    // it keeps `known_` up to date itself.
    void Rescan();

    static std::set<std::string> Present(const World& world);

    // What the player or the game removes is gone on purpose, once no folder
    // holds it any more.
    void ByPlayer(const std::function<void()>& action);

    // A new replay: the game's after every launch's note, a copy the player
    // brings along from long before. The game's each have a time of their
    // own; the player's come in pairs of one time under two names, as a
    // replay pack unpacked from a zip archive does.
    std::string Write(const std::string& folder, const std::string& name, const std::string& origin,
                      std::set<std::string> mayBeIn, bool old);

    // A replay of the player's in the replay folder. While a killed launch's
    // note stands there, a game run without kel cannot be told from that
    // launch's game: its set may take what it saved. One older than the note
    // was put there by hand.
    void WritePlayerReplay(const std::string& name, bool old);

    void CheckFolders(const std::string& when);

    void CheckNoOwnFiles();

    const std::string* Known(const std::string& folder, const std::string& name) const;

    void Apply(const Step& s);

    void Launch(const Step& s);

    testsupport::TempDir dir_;
    fs::path program_;
    int sets_;
    int noted_ = -1;  // the set whose launch note the replay folder holds
    int counter_ = 0;
    // The player's replay written last whose time the next one shares.
    std::optional<std::string> pairedName_;
    std::chrono::sys_seconds pairedTime_;
    std::map<std::string, std::set<std::chrono::sys_seconds>> times_;  // by name, every time given
    // Where each replay may be, by where it came from: "＠A" (its game),
    // "player-in-set-＠A", "player-replay".
    testsupport::KnownReplays contents_;
    std::set<std::string> gone_;       // removed by the player or the game
    std::set<std::string> mayBeLost_;  // the launch may replace them
    World known_;                      // the folders as they are
    std::string step_;
    Check failed_ = Check::None;
    std::string failure_;
};

struct Outcome {
    Check failed = Check::None;
    std::string failure;
};

Outcome RunSequence(const Sequence& q);

// Every launch syncs its copies to the disk, which costs more than all else
// the model does: on Linux its game folders go to memory when it can.
class InMemoryTemporaries {
public:
    InMemoryTemporaries();
    InMemoryTemporaries(const InMemoryTemporaries&) = delete;
    InMemoryTemporaries& operator=(const InMemoryTemporaries&) = delete;
    ~InMemoryTemporaries();

private:
    bool set_ = false;
    std::optional<std::string> old_;
};

}  // namespace launchmodel
