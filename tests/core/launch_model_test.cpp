// Many launches on a real game folder, against a model of where each replay
// may be: random sequences of player edits, games and killed launches, with
// every replay's origin known, checked after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "OwnFiles.h"
#include "WinDLL.h"
#include "mains.h"
#include "replay_rule.h"
#include "test_support.h"

namespace fs = std::filesystem;
using testsupport::FileMap;
using testsupport::U8;

namespace {

const char* const kSetNames[] = {"＠A", "＠B", "＠C"};
const char* const kSetLetters[] = {"A", "B", "C"};
constexpr int A = 0, B = 1, C = 2;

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
Step Put(int set, std::string name) { return {Op::Put, set, std::move(name), 0, "", {}}; }
Step Delete(int set, std::string name) { return {Op::Delete, set, std::move(name), 0, "", {}}; }
// Renamed keeping its time, as the player names a replay to keep it.
Step Rename(int set, std::string from, std::string to) {
    return {Op::Rename, set, std::move(from), 0, std::move(to), {}};
}
// Copied keeping its time, over a file of that name if there is one.
Step Copy(int from, std::string name, int to) {
    return {Op::Copy, from, std::move(name), to, "", {}};
}
// A replay the player puts into the replay folder by hand: an old time.
Step Drop(std::string name) { return {Op::Drop, 0, std::move(name), 0, "", {}}; }
// The game run without kel saves a replay into the replay folder: a new time.
Step PlayAlone(std::string name) { return {Op::PlayAlone, 0, std::move(name), 0, "", {}}; }
Step Launch(int set, std::vector<GameStep> game = {}) {
    return {Op::Launch, set, "", 0, "", std::move(game)};
}
// The game saves a replay into its slot (new, or over the slot's file).
GameStep Save(std::string name) { return {GameOp::Save, std::move(name)}; }
// The game removes the replay folder and makes it again.
GameStep Remake() { return {GameOp::Remake, ""}; }
// The player writes a new replay into the launched set while the game runs.
GameStep PutInSet(std::string name) { return {GameOp::PutInSet, std::move(name)}; }
// The player drops a replay (an old time) into the replay folder meanwhile.
GameStep DropDuring(std::string name) { return {GameOp::Drop, std::move(name)}; }
// The launch is cut off: the game ends and kel with it, note and token left.
GameStep Kill() { return {GameOp::Kill, ""}; }
}  // namespace seq

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

std::string Code(const GameStep& g) {
    switch (g.op) {
        case GameOp::Save:
            return "Save(" + Quote(g.name) + ")";
        case GameOp::Remake:
            return "Remake()";
        case GameOp::PutInSet:
            return "PutInSet(" + Quote(g.name) + ")";
        case GameOp::Drop:
            return "DropDuring(" + Quote(g.name) + ")";
        case GameOp::Kill:
            return "Kill()";
    }
    return "?";
}

std::string Code(const Step& s) {
    const std::string set = kSetLetters[s.set];
    switch (s.op) {
        case Op::Put:
            return "Put(" + set + ", " + Quote(s.name) + ")";
        case Op::Delete:
            return "Delete(" + set + ", " + Quote(s.name) + ")";
        case Op::Rename:
            return "Rename(" + set + ", " + Quote(s.name) + ", " + Quote(s.name2) + ")";
        case Op::Copy:
            return "Copy(" + set + ", " + Quote(s.name) + ", " + kSetLetters[s.set2] + ")";
        case Op::Drop:
            return "Drop(" + Quote(s.name) + ")";
        case Op::PlayAlone:
            return "PlayAlone(" + Quote(s.name) + ")";
        case Op::Launch: {
            std::string text = "Launch(" + set;
            if (!s.game.empty()) {
                text += ", {";
                for (std::size_t i = 0; i < s.game.size(); ++i)
                    text += (i ? ", " : "") + Code(s.game[i]);
                text += "}";
            }
            return text + ")";
        }
    }
    return "?";
}

std::string Code(const Sequence& q) {
    std::string text = "{" + std::to_string(q.sets) + ", {";
    for (std::size_t i = 0; i < q.steps.size(); ++i)
        text += (i ? ",\n     " : "\n     ") + Code(q.steps[i]);
    return text + "}}";
}

std::string Slot(int k) { return "th08_0" + std::to_string(k) + ".rpy"; }
std::string UserDataName(int k) {
    char name[32];
    std::snprintf(name, sizeof name, "th08_ud%02d.rpy", k);
    return name;
}

// Whole seconds: every file system on both platforms keeps them exactly.
fs::file_time_type FileTime(std::chrono::sys_seconds t) {
    return std::chrono::time_point_cast<fs::file_time_type::duration>(
        std::chrono::file_clock::from_sys(t));
}

const std::chrono::sys_seconds kNow =
    std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());

// Folder name (UTF-8) to its replays; the program's own files left out.
using World = std::map<std::string, FileMap>;

bool IsOwn(const std::string& name) { return name.starts_with(kOwnPrefix); }

struct Killed {};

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
    explicit ModelRun(int sets) : program_(dir_.path() / "game"), sets_(sets) {
        for (int i = 0; i < sets; ++i) fs::create_directories(SetFolder(i));
        Rescan();
    }

    // Runs one step and checks the folders; false once a check failed.
    bool Do(const Step& s, std::size_t index) {
        step_ = "step " + std::to_string(index + 1) + " " + Code(s);
        try {
            Apply(s);
        } catch (const Killed&) {
            Fail(Check::Error, "a kill outside a game");
        } catch (const std::exception& e) {
            Fail(Check::Error, std::string("exception: ") + e.what());
        }
        return failed_ == Check::None;
    }

    Check failed() const { return failed_; }
    const std::string& failure() const { return failure_; }
    // The names of a folder as the model knows it now.
    std::vector<std::string> Names(const std::string& folder) const {
        std::vector<std::string> names;
        if (auto f = known_.find(folder); f != known_.end())
            for (const auto& [name, bytes] : f->second) names.push_back(name);
        return names;
    }
    int sets() const { return sets_; }

private:
    fs::path Folder(const std::string& name) const { return program_ / U8(name); }
    fs::path SetFolder(int i) const { return Folder(kSetNames[i]); }
    fs::path ReplayFolder() const { return Folder("replay"); }

    void Fail(Check kind, const std::string& what) {
        if (failed_ != Check::None) return;
        failed_ = kind;
        failure_ = "(" + std::string(1, static_cast<char>(kind)) + ") " + step_ + ": " + what +
                   "\nfolders:\n" + Dump();
    }

    std::string Dump() const {
        std::string text;
        for (const auto& [folder, files] : Scan()) {
            text += "  " + folder + ":";
            for (const auto& [name, bytes] : files) text += " " + name + "=" + Quote(bytes);
            text += "\n";
        }
        std::error_code ec;
        for (auto [at, label] : {std::pair{program_, ""}, std::pair{ReplayFolder(), "replay/"}})
            for (const auto& e : fs::directory_iterator(at, ec))
                if (auto name = WinDLL::PathUtf8(e.path().filename()); IsOwn(name))
                    text += "  own: " + std::string(label) + name + "\n";
        return text;
    }

    // Every folder of the game folder with the bytes of each replay.
    World Scan() const {
        World world;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(program_, ec)) {
            auto name = WinDLL::PathUtf8(e.path().filename());
            if (!e.is_directory() || IsOwn(name)) continue;
            FileMap& files = world[name];
            for (auto& [file, bytes] : testsupport::FileContents(e.path()))
                if (!IsOwn(file)) files[file] = std::move(bytes);
        }
        return world;
    }

    // After kel ran. Between launches only the model touches the folders, and
    // it keeps `known_` up to date itself.
    void Rescan() { known_ = Scan(); }

    static std::set<std::string> Present(const World& world) {
        std::set<std::string> present;
        for (const auto& [folder, files] : world)
            for (const auto& [name, bytes] : files) present.insert(bytes);
        return present;
    }

    // What the player or the game removes is gone on purpose, once no folder
    // holds it any more.
    void ByPlayer(const std::function<void()>& action) {
        const auto before = Present(known_);
        action();
        const auto after = Present(known_);
        for (const auto& bytes : before)
            if (!after.count(bytes)) gone_.insert(bytes);
    }

    // A new replay: the game's after every launch's note, a copy the player
    // brings along from long before. The game's each have a time of their
    // own; the player's come in pairs of one time under two names, as a
    // replay pack unpacked from a zip archive does.
    std::string Write(const std::string& folder, const std::string& name, const std::string& origin,
                      std::set<std::string> mayBeIn, bool old) {
        const int n = ++counter_;
        // All of one size: only the name, the time or the bytes tell two apart.
        char text[32];
        std::snprintf(text, sizeof text, "T8RP %04d", n);
        const std::string bytes = text;
        const auto file = Folder(folder) / U8(name);
        fs::create_directories(Folder(folder));
        testsupport::WriteFile(file, bytes);
        auto time = (old ? kNow - std::chrono::hours(240) : kNow + std::chrono::hours(1)) +
                    std::chrono::seconds(2 * n);
        if (old && pairedName_ && *pairedName_ != name) {
            time = pairedTime_;
            pairedName_.reset();
        } else if (old) {
            pairedName_ = name;
            pairedTime_ = time;
        }
        times_[name].insert(time);
        fs::last_write_time(file, FileTime(time));
        testsupport::KnownReplay& replay = contents_[bytes];
        replay.from = origin;
        replay.mayBeIn = std::move(mayBeIn);
        ByPlayer([&] { known_[folder][name] = bytes; });
        return bytes;
    }

    // A replay of the player's in the replay folder. While a killed launch's
    // note stands there, a game run without kel cannot be told from that
    // launch's game: its set may take what it saved. One older than the note
    // was put there by hand.
    void WritePlayerReplay(const std::string& name, bool old) {
        std::set<std::string> mayBeIn;
        if (noted_ >= 0 && !old) mayBeIn.insert(kSetNames[noted_]);
        Write("replay", name, "player-replay", std::move(mayBeIn), old);
    }

    void CheckFolders(const std::string& when) {
        testsupport::KnownReplays known = contents_;
        for (auto& [bytes, replay] : known)
            replay.removedByPlayer = gone_.count(bytes) || mayBeLost_.count(bytes);
        std::vector<testsupport::FoundReplay> found;
        for (const auto& [folder, files] : known_)
            for (const auto& [name, bytes] : files) found.push_back({folder, name, bytes});
        const auto breaks = testsupport::CheckReplayRule(known, found);
        using Kind = testsupport::RuleBreak::Kind;
        // A lost replay, or bytes none wrote, before one in the wrong set.
        for (const auto& b : breaks)
            if (b.kind == Kind::UnknownBytes)
                Fail(Check::Lost, when + ": " + b.path + " holds unknown bytes " + Quote(b.bytes));
            else if (b.kind == Kind::Lost)
                Fail(Check::Lost,
                     when + ": " + Quote(b.bytes) + " (" + known.at(b.bytes).from + ") is lost");
        for (const auto& b : breaks)
            if (b.kind == Kind::OtherSet || b.kind == Kind::Renamed)
                Fail(Check::OtherSet, when + ": " + b.path + " holds " + Quote(b.bytes) + " (" +
                                          known.at(b.bytes).from + ")");
    }

    void CheckNoOwnFiles() {
        std::error_code ec;
        for (const auto& at : {program_, ReplayFolder()})
            for (const auto& e : fs::directory_iterator(at, ec))
                if (auto name = WinDLL::PathUtf8(e.path().filename()); IsOwn(name))
                    Fail(Check::OwnFileLeft, name + " is left after the launch");
    }

    const std::string* Known(const std::string& folder, const std::string& name) const {
        auto f = known_.find(folder);
        if (f == known_.end()) return nullptr;
        auto n = f->second.find(name);
        return n == f->second.end() ? nullptr : &n->second;
    }

    void Apply(const Step& s) {
        if (s.set >= sets_ || s.set2 >= sets_) return;
        const std::string set = kSetNames[s.set];
        const auto from = SetFolder(s.set) / U8(s.name);
        switch (s.op) {
            case Op::Put:
                Write(set, s.name, "player-in-set-" + set, {set}, true);
                break;
            case Op::Delete:
                if (!Known(set, s.name)) return;
                fs::remove(from);
                ByPlayer([&] { known_[set].erase(s.name); });
                break;
            case Op::Rename:
                if (!Known(set, s.name) || Known(set, s.name2)) return;
                // Same name, size and time stand for the same bytes: no
                // player makes two replays that agree in all three.
                if (times_[s.name2].count(std::chrono::floor<std::chrono::seconds>(
                        std::chrono::file_clock::to_sys(fs::last_write_time(from)))))
                    return;
                times_[s.name2].insert(std::chrono::floor<std::chrono::seconds>(
                    std::chrono::file_clock::to_sys(fs::last_write_time(from))));
                fs::rename(from, SetFolder(s.set) / U8(s.name2));
                known_[set][s.name2] = *Known(set, s.name);
                known_[set].erase(s.name);
                break;
            case Op::Copy: {
                const std::string target = kSetNames[s.set2];
                if (s.set == s.set2 || !Known(set, s.name)) return;
                const std::string bytes = *Known(set, s.name);
                contents_[bytes].mayBeIn.insert(target);
                // Over a file of that name: MinGW's copy_file cannot replace one.
                fs::remove(Folder(target) / U8(s.name));
                testsupport::CopyKeepingTime(from, Folder(target) / U8(s.name));
                ByPlayer([&] { known_[target][s.name] = bytes; });
                break;
            }
            case Op::Drop:
            case Op::PlayAlone:
                WritePlayerReplay(s.name, s.op == Op::Drop);
                break;
            case Op::Launch:
                Launch(s);
                return;
        }
        CheckFolders("after the step");
    }

    void Launch(const Step& s) {
        const std::string set = kSetNames[s.set];
        bool started = false;
        // Slots the game saved over, with the set's replay it replaced there.
        std::map<std::string, std::string> savedOver;
        // The game's replays the set must have once the launch is done.
        FileMap forTheSet;
        auto runGame = [&] {
            started = true;
            noted_ = s.set;
            Rescan();
            CheckFolders("after the switch-in");
            const FileMap placed = known_[set];
            if (known_.count("replay") == 0 || known_["replay"] != placed)
                Fail(Check::GameSawOther, "the replay folder is not the set at the game's start");
            bool remade = false;
            std::set<std::string> saved;     // by the game
            std::set<std::string> putInSet;  // names the player wrote in the set meanwhile
            for (const auto& g : s.game) {
                switch (g.op) {
                    case GameOp::Kill:
                        throw Killed{};
                    case GameOp::Save:
                        if (auto p = placed.find(g.name); p != placed.end() && !remade)
                            savedOver.emplace(g.name, p->second);
                        saved.insert(Write("replay", g.name, set, {set}, false));
                        break;
                    case GameOp::Remake:
                        fs::remove_all(ReplayFolder());
                        fs::create_directory(ReplayFolder());
                        ByPlayer([&] { known_["replay"].clear(); });
                        remade = true;
                        noted_ = -1;
                        savedOver.clear();
                        break;
                    case GameOp::PutInSet:
                        Write(set, g.name, "player-in-set-" + set, {set}, true);
                        putInSet.insert(g.name);
                        break;
                    case GameOp::Drop:
                        WritePlayerReplay(g.name, true);
                        break;
                }
            }
            // A slot the game saved joins the set, or replaces the set's file
            // while that is as switched in; after the game made the replay
            // folder again only a name the set lacks joins.
            for (const auto& [name, bytes] : known_["replay"])
                if (saved.count(bytes) && !putInSet.count(name) && !(remade && placed.count(name)))
                    forTheSet[name] = bytes;
            // The one loss allowed: the set's replay of a slot the game saved
            // over, while the set still has it as switched in.
            for (const auto& [name, bytes] : savedOver)
                if (auto now = Known(set, name); now && *now == bytes) mayBeLost_.insert(bytes);
            return true;
        };

        LaunchReport report;
        bool killed = false;
        try {
            report = SwitchAndLaunch(program_, set, "", runGame);
        } catch (const Killed&) {
            killed = true;
        }
        if (!killed) noted_ = -1;
        if (!started) {
            Fail(Check::Refused, "no game started (refusal " +
                                     std::to_string(static_cast<int>(report.refused)) + ")");
        } else if (!killed && !report.notSaved.empty()) {
            Fail(Check::Refused, report.notSaved.front() + " was not saved");
        }
        Rescan();
        CheckFolders(killed ? "after the killed launch" : "after the launch");
        if (!killed) CheckNoOwnFiles();
        for (const auto& [name, bytes] : killed ? FileMap{} : forTheSet)
            if (auto inSet = Known(set, name); !inSet || *inSet != bytes)
                Fail(Check::NotInSet,
                     "the game's " + name + " " + Quote(bytes) + " is not in the set");
        // Past this launch a replay allowed to go is held to the rule again.
        const auto present = Present(known_);
        for (const auto& bytes : mayBeLost_)
            if (!present.count(bytes)) gone_.insert(bytes);
        mayBeLost_.clear();
    }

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

Outcome RunSequence(const Sequence& q) {
    ModelRun run(q.sets);
    for (std::size_t i = 0; i < q.steps.size(); ++i)
        if (!run.Do(q.steps[i], i)) return {run.failed(), run.failure()};
    return {};
}

class Random {
public:
    explicit Random(std::uint32_t seed) : rng_(seed) {}
    int Below(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
    const std::string& Pick(const std::vector<std::string>& v) {
        return v[Below(static_cast<int>(v.size()))];
    }
    std::string AnySlot() { return Slot(1 + Below(6)); }

private:
    std::mt19937 rng_;
};

// A step that fits what the folders hold now.
Step NextStep(Random& r, const ModelRun& run) {
    using namespace seq;
    const int set = r.Below(run.sets());
    const auto names = run.Names(kSetNames[set]);
    auto freeName = [&](bool slot) {
        for (int tries = 0; tries < 10; ++tries) {
            auto name = slot ? r.AnySlot() : UserDataName(1 + r.Below(20));
            if (std::find(names.begin(), names.end(), name) == names.end()) return name;
        }
        return UserDataName(21 + r.Below(70));
    };
    const int roll = r.Below(100);
    if (roll < 40) {
        std::vector<GameStep> game;
        for (int n = r.Below(5); n > 0; --n) {
            const int g = r.Below(100);
            if (g < 55)
                game.push_back(Save(r.AnySlot()));
            else if (g < 63)
                game.push_back(Remake());
            else if (g < 75)
                game.push_back(PutInSet(r.AnySlot()));
            else if (g < 85)
                game.push_back(DropDuring(r.AnySlot()));
            else {
                game.push_back(Kill());
                break;
            }
        }
        return Launch(set, std::move(game));
    }
    if (roll < 48) return Put(set, freeName(r.Chance(85)));
    if (names.empty() || roll < 56)
        return r.Chance(50) ? Drop(r.AnySlot()) : PlayAlone(r.AnySlot());
    const auto& name = r.Pick(names);
    if (roll < 66) return Put(set, name);
    if (roll < 74) return Delete(set, name);
    if (roll < 84) return Rename(set, name, freeName(false));
    return Copy(set, name, (set + 1 + r.Below(run.sets() - 1)) % run.sets());
}

// Sets filled and maybe the player's own replays in the replay folder, then
// `length` steps chosen as the folders are; stops at the first failure.
std::pair<Sequence, Outcome> RunRandom(std::uint32_t seed, int length) {
    Random r(seed);
    Sequence q;
    q.sets = 2 + r.Below(2);
    for (int set = 0; set < q.sets; ++set)
        for (int n = r.Below(4); n > 0; --n) q.steps.push_back(seq::Put(set, r.AnySlot()));
    if (r.Chance(30))
        for (int n = 1 + r.Below(2); n > 0; --n) q.steps.push_back(seq::Drop(r.AnySlot()));

    ModelRun run(q.sets);
    for (std::size_t i = 0; i < q.steps.size(); ++i)
        if (!run.Do(q.steps[i], i)) return {q, {run.failed(), run.failure()}};
    for (int i = 0; i < length; ++i) {
        q.steps.push_back(NextStep(r, run));
        if (!run.Do(q.steps.back(), q.steps.size() - 1)) return {q, {run.failed(), run.failure()}};
    }
    return {q, {}};
}

// The shortest sequence found by leaving out steps and game steps one at a
// time while the same check still fails.
std::pair<Sequence, Outcome> Shrink(Sequence q, Outcome outcome) {
    for (bool smaller = true; smaller;) {
        smaller = false;
        auto attempt = [&](const Sequence& candidate) {
            Outcome o = RunSequence(candidate);
            if (o.failed != outcome.failed) return false;
            q = candidate;
            outcome = o;
            smaller = true;
            return true;
        };
        for (std::size_t i = q.steps.size(); i-- > 0;) {
            Sequence candidate = q;
            candidate.steps.erase(candidate.steps.begin() + static_cast<std::ptrdiff_t>(i));
            attempt(candidate);
        }
        for (std::size_t i = q.steps.size(); i-- > 0;)
            for (std::size_t j = q.steps[i].game.size(); j-- > 0;) {
                Sequence candidate = q;
                auto& game = candidate.steps[i].game;
                game.erase(game.begin() + static_cast<std::ptrdiff_t>(j));
                attempt(candidate);
            }
        if (q.sets == 3) {
            Sequence candidate = q;
            candidate.sets = 2;
            attempt(candidate);
        }
    }
    return {q, outcome};
}

int FromEnvironment(const char* name, int otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : otherwise;
}

#ifdef _WIN32
// File operations under Wine are slower by far.
constexpr int kSequences = 150;
#else
constexpr int kSequences = 2000;
#endif
constexpr int kStepsPerSequence = 8;

// Every launch syncs its copies to the disk, which costs more than all else
// the model does: on Linux its game folders go to memory when it can.
class InMemoryTemporaries {
public:
    InMemoryTemporaries() {
#ifndef _WIN32
        std::error_code ec;
        if (!fs::is_directory("/dev/shm", ec)) return;
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        setenv("TMPDIR", "/dev/shm", 1);
        set_ = true;
#endif
    }
    InMemoryTemporaries(const InMemoryTemporaries&) = delete;
    InMemoryTemporaries& operator=(const InMemoryTemporaries&) = delete;
    ~InMemoryTemporaries() {
#ifndef _WIN32
        if (!set_) return;
        if (old_)
            setenv("TMPDIR", old_->c_str(), 1);
        else
            unsetenv("TMPDIR");
#endif
    }

private:
    bool set_ = false;
    std::optional<std::string> old_;
};

}  // namespace

// KEL_MODEL_SEED replays one sequence (the seed a failure names);
// KEL_MODEL_SEQUENCES, KEL_MODEL_STEPS and KEL_MODEL_FIRST_SEED run more of
// them, longer ones, other ones.
TEST(LaunchModel, RandomSequencesKeepEveryReplayInItsSet) {
    InMemoryTemporaries inMemory;
    const int steps = FromEnvironment("KEL_MODEL_STEPS", kStepsPerSequence);
    const int only = FromEnvironment("KEL_MODEL_SEED", -1);
    const int first = only >= 0 ? only : FromEnvironment("KEL_MODEL_FIRST_SEED", 1);
    const int count = only >= 0 ? 1 : FromEnvironment("KEL_MODEL_SEQUENCES", kSequences);
    for (int seed = first; seed < first + count; ++seed) {
        auto [q, outcome] = RunRandom(static_cast<std::uint32_t>(seed), steps);
        if (outcome.failed == Check::None) continue;
        auto [minimal, minimalOutcome] = Shrink(q, outcome);
        FAIL() << "seed " << seed << " (KEL_MODEL_SEED=" << seed << "): " << outcome.failure
               << "\nminimal sequence:\n"
               << Code(minimal) << "\n"
               << minimalOutcome.failure;
    }
}

namespace {

struct Found {
    const char* name;
    const char* what;
    Sequence sequence;
};

void PrintTo(const Found& f, std::ostream* os) { *os << f.name; }

// Sequences the random runs found, in their shortest form.
std::vector<Found> FoundSequences() {
    using namespace seq;
    return {
        {"PlayersReplayAfterAKilledLaunch",
         "the player's replay, put into the replay folder after a killed launch, is no replay "
         "of that launch's set",
         {2, {Launch(A, {Kill()}), Drop("th08_02.rpy"), Launch(B)}}},
        {"PlayersReplayWhileTheGameMadeTheFolderAgain",
         "the player's replay, put into the replay folder while the game runs after it made the "
         "folder again, is no replay of the set",
         {2, {Launch(B, {Remake(), DropDuring("th08_03.rpy")})}}},
        {"PlayersReplayOfTheTimeOfAnotherSetsReplay",
         "the player's replay and another set's replay of another name share size and time: "
         "only the bytes tell that no set holds the player's",
         {3, {Drop("th08_06.rpy"), Put(B, "th08_04.rpy"), Launch(C)}}},
    };
}

class FoundSequence : public ::testing::TestWithParam<Found> {};

}  // namespace

TEST_P(FoundSequence, KeepsEveryReplayInItsSet) {
    InMemoryTemporaries inMemory;
    const Found& f = GetParam();
    Outcome outcome = RunSequence(f.sequence);
    EXPECT_TRUE(outcome.failed == Check::None) << f.what << "\n"
                                               << Code(f.sequence) << "\n"
                                               << outcome.failure;
}

INSTANTIATE_TEST_SUITE_P(LaunchModel, FoundSequence, ::testing::ValuesIn(FoundSequences()),
                         [](const auto& info) { return std::string(info.param.name); });
