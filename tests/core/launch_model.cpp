// The launch model's run of a sequence on a real game folder: each step
// applied, the launches through SwitchAndLaunch with the game's steps played
// inside them, and the folders checked against where each replay may be.
#include "launch_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "CopyRecord.h"
#include "OwnFiles.h"
#include "WinDLL.h"
#include "mains.h"

using testsupport::FileMap;
using testsupport::U8;

namespace launchmodel {

namespace {

// Adds no escapes, so a quote inside a name or its bytes would appear as it is in the message.
std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Whole seconds: every file system on both platforms keeps them exactly.
fs::file_time_type FileTime(std::chrono::sys_seconds t) {
    // The file clock's own duration may be finer or coarser than the one fs::file_time_type counts
    // in, hence the cast. Whole seconds survive it unchanged.
    return std::chrono::time_point_cast<fs::file_time_type::duration>(
        std::chrono::file_clock::from_sys(t));
}

// Read once per process and cut to whole seconds, so the times Write makes from it differ only by
// its counter and compare exactly when read back from disk.
const std::chrono::sys_seconds kNow =
    std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());

// Scan leaves these names out of the world the rule is checked on; Dump and CheckNoOwnFiles look
// for them on disk themselves.
bool IsOwn(const std::string& name) { return name.starts_with(kOwnPrefix); }

// Thrown by the game callback to leave SwitchAndLaunch in the middle of a launch. It does not
// derive from std::exception, so a handler for those does not take it; Launch catches it by type.
struct Killed {};

}  // namespace

// The text is a call of the seq helper that makes the step, so a failing sequence can be pasted
// back as code. GameOp::Drop is spelled DropDuring because Drop already names the step between
// launches.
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
    // Looked up before the switch, so set must index kSetLetters even for steps that use no set;
    // the seq helpers give those 0.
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
            // A launch without game steps prints as Launch(A), which matches the default argument
            // of seq::Launch.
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

// Two sets and one step come out as {2, { then, on a new indented line, Put(A, "th08_01.rpy")}}.
std::string Code(const Sequence& q) {
    std::string text = "{" + std::to_string(q.sets) + ", {";
    for (std::size_t i = 0; i < q.steps.size(); ++i)
        text += (i ? ",\n     " : "\n     ") + Code(q.steps[i]);
    return text + "}}";
}

// Meant for one digit: 3 gives th08_03.rpy, while 10 would give th08_010.rpy.
std::string Slot(int k) { return "th08_0" + std::to_string(k) + ".rpy"; }
std::string UserDataName(int k) {
    char name[32];
    // Padded to two digits: 7 gives th08_ud07.rpy.
    std::snprintf(name, sizeof name, "th08_ud%02d.rpy", k);
    return name;
}

// The count may not exceed the entries of kSetNames, which SetFolder indexes unchecked. The replay
// folder is not made here: it appears with the first replay written there or through a launch.
ModelRun::ModelRun(int sets) : program_(dir_.path() / "game"), sets_(sets) {
    for (int i = 0; i < sets; ++i) fs::create_directories(SetFolder(i));
    Rescan();
}

bool ModelRun::Do(const Step& s, std::size_t index) {
    // Set before the step is applied, because Fail puts it into the message of whatever breaks on
    // the way.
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

std::vector<std::string> ModelRun::Names(const std::string& folder) const {
    std::vector<std::string> names;
    // A folder the model does not know gives an empty list; the names come sorted, as the map
    // keeps them.
    if (auto f = known_.find(folder); f != known_.end())
        for (const auto& [name, bytes] : f->second) names.push_back(name);
    return names;
}

void ModelRun::Fail(Check kind, const std::string& what) {
    // The first failure stands. Later checks would run on folders already broken, and CheckFolders
    // relies on this to rank a lost replay above one in the wrong set.
    if (failed_ != Check::None) return;
    failed_ = kind;
    failure_ = "(" + std::string(1, static_cast<char>(kind)) + ") " + step_ + ": " + what +
               "\nfolders:\n" + Dump();
}

// Reads the disk afresh instead of known_, so the message shows what is really there, even where
// the model has not caught up.
std::string ModelRun::Dump() const {
    std::string text;
    for (const auto& [folder, files] : Scan()) {
        text += "  " + folder + ":";
        for (const auto& [name, bytes] : files) text += " " + name + "=" + Quote(bytes);
        text += "\n";
    }
    // With an error code a missing replay folder gives an empty iteration instead of an exception.
    std::error_code ec;
    for (auto [at, label] : {std::pair{program_, ""}, std::pair{ReplayFolder(), "replay/"}})
        for (const auto& e : fs::directory_iterator(at, ec))
            if (auto name = WinDLL::PathUtf8(e.path().filename()); IsOwn(name))
                text += "  own: " + std::string(label) + name + "\n";
    return text;
}

World ModelRun::Scan() const {
    World world;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(program_, ec)) {
        auto name = WinDLL::PathUtf8(e.path().filename());
        if (!e.is_directory() || IsOwn(name)) continue;
        // Makes the entry even when the folder holds no replay, so an empty folder can be told
        // from a missing one; Launch asks this of the replay folder.
        FileMap& files = world[name];
        for (auto& [file, bytes] : testsupport::FileContents(e.path()))
            if (!IsOwn(file)) files[file] = std::move(bytes);
    }
    return world;
}

void ModelRun::Rescan() { known_ = Scan(); }

// The bytes serve as a replay's identity, since Write never gives two replays the same ones within
// a run. Copies in several folders count once.
std::set<std::string> ModelRun::Present(const World& world) {
    std::set<std::string> present;
    for (const auto& [folder, files] : world)
        for (const auto& [name, bytes] : files) present.insert(bytes);
    return present;
}

// The action changes known_; the files themselves are changed by the caller. Comparing before and
// after catches overwriting as well as deleting. With T8RP 0001 in two sets, deleting one copy
// marks nothing; deleting the second puts it into gone_.
void ModelRun::ByPlayer(const std::function<void()>& action) {
    const auto before = Present(known_);
    action();
    const auto after = Present(known_);
    for (const auto& bytes : before)
        if (!after.count(bytes)) gone_.insert(bytes);
}

std::string ModelRun::Write(const std::string& folder, const std::string& name,
                            const std::string& origin, std::set<std::string> mayBeIn, bool old) {
    const int n = ++counter_;
    // All of one size: only the name, the time or the bytes tell two apart.
    char text[32];
    std::snprintf(text, sizeof text, "T8RP %04d", n);
    const std::string bytes = text;
    const auto file = Folder(folder) / U8(name);
    fs::create_directories(Folder(folder));
    testsupport::WriteFile(file, bytes);
    // The third replay, if new, gets kNow plus one hour and six seconds; if old, ten days before
    // kNow plus six seconds. Steps of two seconds keep the unpaired times apart.
    auto time = (old ? kNow - std::chrono::hours(240) : kNow + std::chrono::hours(1)) +
                std::chrono::seconds(2 * n);
    // The second old replay takes the first one's time and closes the pair, so a third starts
    // another. Under the same name it must not share the time, as name, size and time would then
    // all agree for different bytes; it opens a new pair instead.
    if (old && pairedName_ && *pairedName_ != name) {
        time = pairedTime_;
        pairedName_.reset();
    } else if (old) {
        pairedName_ = name;
        pairedTime_ = time;
    }
    times_[name].insert(time);
    // Must follow the writing, which sets the time to the present.
    fs::last_write_time(file, FileTime(time));
    testsupport::KnownReplay& replay = contents_[bytes];
    replay.from = origin;
    replay.mayBeIn = std::move(mayBeIn);
    // Goes through ByPlayer because the new file may replace the last copy of another replay,
    // which then counts as removed on purpose.
    ByPlayer([&] { known_[folder][name] = bytes; });
    return bytes;
}

void ModelRun::WritePlayerReplay(const std::string& name, bool old) {
    std::set<std::string> mayBeIn;
    // Only a killed launch leaves noted_ set between steps. Otherwise the list stays empty and
    // names no set for this replay.
    if (noted_ >= 0 && !old) mayBeIn.insert(kSetNames[noted_]);
    Write("replay", name, "player-replay", std::move(mayBeIn), old);
}

void ModelRun::CheckFolders(const std::string& when) {
    // A copy, because the excuse for a missing replay is worked out anew for each check: gone_
    // lasts for the rest of the run, mayBeLost_ only until the launch ends.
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

void ModelRun::CheckNoOwnFiles() {
    std::error_code ec;
    // The copy record may stay, but only in the program folder; the same name in the replay folder
    // is a failure.
    for (const auto& at : {program_, ReplayFolder()})
        for (const auto& e : fs::directory_iterator(at, ec))
            if (auto name = WinDLL::PathUtf8(e.path().filename());
                IsOwn(name) && !(at == program_ && name == kCopyRecordFileName))
                Fail(Check::OwnFileLeft, name + " is left after the launch");
}

// The pointer leads into known_, so it must not be kept across a Rescan or an erase of that entry.
const std::string* ModelRun::Known(const std::string& folder, const std::string& name) const {
    auto f = known_.find(folder);
    if (f == known_.end()) return nullptr;
    auto n = f->second.find(name);
    return n == f->second.end() ? nullptr : &n->second;
}

void ModelRun::Apply(const Step& s) {
    // A step naming a set this run does not have does nothing, so a sequence can be run with fewer
    // sets.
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
            // Read before the rename, while the old path still exists. From now on the new name
            // has carried this time too.
            times_[s.name2].insert(std::chrono::floor<std::chrono::seconds>(
                std::chrono::file_clock::to_sys(fs::last_write_time(from))));
            fs::rename(from, SetFolder(s.set) / U8(s.name2));
            // Needs no ByPlayer: the bytes stay in the set under the new name, so no replay can
            // have gone.
            known_[set][s.name2] = *Known(set, s.name);
            known_[set].erase(s.name);
            break;
        case Op::Copy: {
            const std::string target = kSetNames[s.set2];
            // Copying a set onto itself has to stop here, since the removal below would delete the
            // source.
            if (s.set == s.set2 || !Known(set, s.name)) return;
            const std::string bytes = *Known(set, s.name);
            // The player's copy widens where this replay is allowed, for the rest of the run.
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
            // Launch checks the folders itself, with its own wording, so the check below is
            // skipped.
            return;
    }
    CheckFolders("after the step");
}

void ModelRun::Launch(const Step& s) {
    const std::string set = kSetNames[s.set];
    bool started = false;
    // Slots the game saved over, with the set's replay it replaced there.
    std::map<std::string, std::string> savedOver;
    // The game's replays the set must have once the launch is done.
    FileMap forTheSet;
    // SwitchAndLaunch calls this in place of the game, after the switch-in. Since files were moved
    // behind the model's back, known_ is read again before anything is compared.
    auto runGame = [&] {
        started = true;
        noted_ = s.set;
        Rescan();
        CheckFolders("after the switch-in");
        // A copy of the set as switched in; known_ changes with the steps below, and later
        // decisions compare against this state.
        const FileMap placed = known_[set];
        if (known_.count("replay") == 0 || known_["replay"] != placed)
            Fail(Check::GameSawOther, "the replay folder is not the set at the game's start");
        bool remade = false;
        std::set<std::string> saved;     // by the game
        std::set<std::string> putInSet;  // names the player wrote in the set meanwhile
        for (const auto& g : s.game) {
            switch (g.op) {
                case GameOp::Kill:
                    // Leaves before forTheSet and mayBeLost_ are filled, so a killed launch owes
                    // the set nothing and is allowed no loss either.
                    throw Killed{};
                case GameOp::Save:
                    // After a Remake the folder started empty, so a save there replaces nothing of
                    // the set's.
                    if (auto p = placed.find(g.name); p != placed.end() && !remade)
                        savedOver.emplace(g.name, p->second);
                    saved.insert(Write("replay", g.name, set, {set}, false));
                    break;
                case GameOp::Remake:
                    fs::remove_all(ReplayFolder());
                    fs::create_directory(ReplayFolder());
                    // The set's replays are still in the set folder and so are not marked; a
                    // replay the game saved earlier and only the replay folder held is.
                    ByPlayer([&] { known_["replay"].clear(); });
                    remade = true;
                    // The launch's note went with the folder, so a later game run alone can no
                    // longer be taken for this launch's.
                    noted_ = -1;
                    savedOver.clear();
                    break;
                case GameOp::PutInSet:
                    Write(set, g.name, "player-in-set-" + set, {set}, true);
                    // The set's file of this name is no longer the one switched in, so a save by
                    // the game under it is not required to join the set.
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
        // For example, the set's th08_01 is T8RP 0001 and the game saves T8RP 0002 over it: the
        // set must then hold 0002, and 0001 may vanish.
        return true;
    };

    LaunchReport report;
    bool killed = false;
    try {
        report = SwitchAndLaunch(program_, set, "", runGame);
    } catch (const Killed&) {
        killed = true;
    }
    // After a kill the note may still lie in the replay folder, so noted_ keeps what the game
    // steps left in it.
    if (!killed) noted_ = -1;
    if (!started) {
        Fail(Check::Refused,
             "no game started (refusal " + std::to_string(static_cast<int>(report.refused)) + ")");
    } else if (!killed && !report.notSaved.empty()) {
        Fail(Check::Refused, report.notSaved.front() + " was not saved");
    }
    // Has to come before the checks, which read known_, and while mayBeLost_ still excuses the
    // replays saved over.
    Rescan();
    CheckFolders(killed ? "after the killed launch" : "after the launch");
    if (!killed) CheckNoOwnFiles();
    for (const auto& [name, bytes] : killed ? FileMap{} : forTheSet)
        if (auto inSet = Known(set, name); !inSet || *inSet != bytes)
            Fail(Check::NotInSet, "the game's " + name + " " + Quote(bytes) + " is not in the set");
    // Past this launch a replay allowed to go is held to the rule again.
    const auto present = Present(known_);
    // A replay that did go moves to gone_ for good; one still present loses its excuse and may not
    // vanish later.
    for (const auto& bytes : mayBeLost_)
        if (!present.count(bytes)) gone_.insert(bytes);
    mayBeLost_.clear();
}

Outcome RunSequence(const Sequence& q) {
    // Each sequence gets a fresh game folder and stops at its first failing step, since later ones
    // would act on broken folders.
    ModelRun run(q.sets);
    for (std::size_t i = 0; i < q.steps.size(); ++i)
        if (!run.Do(q.steps[i], i)) return {run.failed(), run.failure()};
    return {};
}

// Changes TMPDIR for the whole process, so it must exist before a ModelRun makes its temporary
// folder and should outlive it.
InMemoryTemporaries::InMemoryTemporaries() {
#ifndef _WIN32
    std::error_code ec;
    if (!fs::is_directory("/dev/shm", ec)) return;
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", "/dev/shm", 1);
    set_ = true;
#endif
}

InMemoryTemporaries::~InMemoryTemporaries() {
#ifndef _WIN32
    // Without the memory folder the constructor changed nothing, so nothing is put back.
    if (!set_) return;
    // A variable that was unset is removed again rather than left empty, which is a different
    // state.
    if (old_)
        setenv("TMPDIR", old_->c_str(), 1);
    else
        unsetenv("TMPDIR");
#endif
}

}  // namespace launchmodel
