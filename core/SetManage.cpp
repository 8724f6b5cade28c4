#include "SetManage.h"

#include <optional>

#include "OwnFiles.h"
#include "ReplayFiles.h"

namespace {

constexpr std::string_view kSetMark = "＠";
// Blanks a player may type around a name: ASCII and the ideographic space.
constexpr std::string_view kIdeographicSpace = "\u3000";

std::string_view TrimBlanks(std::string_view text) {
    for (;;) {
        if (text.starts_with(' ') || text.starts_with('\t'))
            text.remove_prefix(1);
        else if (text.starts_with(kIdeographicSpace))
            text.remove_prefix(kIdeographicSpace.size());
        else if (text.ends_with(' ') || text.ends_with('\t'))
            text.remove_suffix(1);
        else if (text.ends_with(kIdeographicSpace))
            text.remove_suffix(kIdeographicSpace.size());
        else
            return text;
    }
}

// The typed name with its mark, before Windows drops anything of it.
std::string TypedWithMark(std::string_view typed) {
    const std::string_view name = TrimBlanks(typed);
    return name.starts_with(kSetMark) ? std::string(name)
                                      : std::string(kSetMark) + std::string(name);
}

// Characters Windows gives no file name, beyond the guard's own: a name the
// Windows build could not make is made by neither.
bool WindowsTakesName(std::string_view name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|') return false;
    return true;
}

// The lock of the game folder, or the refusal that stands for it.
LaunchRefusal TakeLock(const std::filesystem::path& program, WinDLL::LaunchLock& lock) {
    lock = WinDLL::LockLaunch(program);
    if (lock.state == WinDLL::LockState::Held) return LaunchRefusal::None;
    return lock.state == WinDLL::LockState::Busy ? LaunchRefusal::AnotherLaunchRunning
                                                 : LaunchRefusal::NoLock;
}

// An entry of the game folder that takes `name`'s key, by its own name.
std::optional<std::string> EntryTaking(const std::filesystem::path& program,
                                       std::string_view name) {
    const auto entries = ListEntries(program, WinDLL::FolderDetail::Kinds);
    if (!entries) return std::nullopt;
    const std::string key = WinDLL::NameKey(name);
    for (const auto& entry : *entries)
        if (WinDLL::NameKey(entry.name) == key) return entry.name;
    return std::nullopt;
}

// Why `name` cannot be a new name of a set; `keep` is a set whose own name
// it may take (a rename that changes letter case only).
SetNameProblem ProblemOf(const std::filesystem::path& program, std::string_view typed,
                         const std::string& name, std::string_view keep = {}) {
    if (TrimBlanks(typed).empty()) return SetNameProblem::Empty;
    // The guard sees the name as typed: a separator at its end is no
    // shell's completion here.
    if (!IsAcceptableSetName(TypedWithMark(typed)) || !IsAcceptableSetName(name) ||
        !WindowsTakesName(name))
        return SetNameProblem::NotASetName;
    const auto taken = EntryTaking(program, name);
    if (!taken) return SetNameProblem::None;
    if (!keep.empty() && *taken == keep) {
        // Its own name in another case: the new name is free where names
        // keep their case, and the same folder where they do not.
        const auto a = WinDLL::IdentityOf(Join(program, keep));
        const auto b = WinDLL::IdentityOf(Join(program, name));
        if (!EntryExists(Join(program, name)) || (a && a == b)) return SetNameProblem::None;
    }
    return SetNameProblem::Taken;
}

// The set's folder, or the refusal that says why it is none to change.
LaunchRefusal CheckSet(const std::filesystem::path& program, std::string_view setName) {
    if (!IsAcceptableSetName(setName) || SetNameAsOpened(setName) != setName)
        return LaunchRefusal::BadSetName;
    const auto identity = WinDLL::IdentityOf(Join(program, setName));
    if (identity && identity == WinDLL::IdentityOf(Join(program, kReplayFolderName)))
        return LaunchRefusal::SetIsReplayFolder;
    return LaunchRefusal::None;
}

}  // namespace

std::string SetNameFromTyped(std::string_view typed) {
    return SetNameAsOpened(TypedWithMark(typed));
}

SetChange NewSet(const std::filesystem::path& programFolder, std::string_view typed) {
    SetChange change;
    change.name = SetNameFromTyped(typed);
    const auto program = WinDLL::LongPath(programFolder);
    WinDLL::LaunchLock lock;
    if ((change.refused = TakeLock(program, lock)) != LaunchRefusal::None) return change;
    if ((change.nameProblem = ProblemOf(program, typed, change.name)) != SetNameProblem::None)
        return change;
    std::error_code error;
    change.done = std::filesystem::create_directory(Join(program, change.name), error);
    if (!change.done) change.cause = error ? WinDLL::FailureOf(error) : WinDLL::FileFailure::Other;
    return change;
}

SetChange RenameSet(const std::filesystem::path& programFolder, std::string_view setName,
                    std::string_view typed) {
    SetChange change;
    change.name = SetNameFromTyped(typed);
    const auto program = WinDLL::LongPath(programFolder);
    WinDLL::LaunchLock lock;
    if ((change.refused = TakeLock(program, lock)) != LaunchRefusal::None) return change;
    if ((change.refused = CheckSet(program, setName)) != LaunchRefusal::None) return change;
    if (change.name == setName) {
        change.done = true;  // the name it has already
        return change;
    }
    if ((change.nameProblem = ProblemOf(program, typed, change.name, setName)) !=
        SetNameProblem::None)
        return change;
    const auto from = Join(program, setName);
    if (!EntryExists(from)) {
        change.cause = WinDLL::FileFailure::NotFound;
        return change;
    }
    const auto to = Join(program, change.name);
    if (WinDLL::NameKey(change.name) != WinDLL::NameKey(setName)) {
        change.done = WinDLL::RenameNoReplace(from, to);
        if (!change.done) change.cause = WinDLL::LastFailure();
        return change;
    }
    // A change of letter case only, which a system that ignores case may
    // take for no change: through a name of a rescue set being made, so one
    // cut off in between is completed by the next launch as a rescue set.
    const auto between = Join(program, TemporaryName("rescue-"));
    change.done = WinDLL::RenameNoReplace(from, between);
    if (change.done && !(change.done = WinDLL::RenameNoReplace(between, to))) {
        change.cause = WinDLL::LastFailure();
        (void)WinDLL::RenameNoReplace(between, from);
    } else if (!change.done) {
        change.cause = WinDLL::LastFailure();
    }
    return change;
}

SetChange DeleteSet(const std::filesystem::path& programFolder, std::string_view setName) {
    SetChange change;
    change.name = std::string(setName);
    const auto program = WinDLL::LongPath(programFolder);
    WinDLL::LaunchLock lock;
    if ((change.refused = TakeLock(program, lock)) != LaunchRefusal::None) return change;
    if ((change.refused = CheckSet(program, setName)) != LaunchRefusal::None) return change;
    const auto folder = Join(program, setName);
    if (!EntryExists(folder)) {
        change.cause = WinDLL::FileFailure::NotFound;
        return change;
    }
    const WinDLL::BinResult binned = WinDLL::MoveToBin(folder);
    change.done = binned.inBin;
    change.noBin = binned.noBin;
    change.cause = binned.cause;
    return change;
}

std::size_t ReplaysInSet(const std::filesystem::path& programFolder, std::string_view setName) {
    const auto names = ListReplayFiles(Join(WinDLL::LongPath(programFolder), setName));
    return names ? names->size() : 0;
}

ReplayDeletion DeleteReplays(const std::filesystem::path& programFolder, std::string_view setName,
                             const std::vector<std::string>& names) {
    ReplayDeletion deletion;
    deletion.setName = std::string(setName);
    const auto program = WinDLL::LongPath(programFolder);
    WinDLL::LaunchLock lock;
    if ((deletion.refused = TakeLock(program, lock)) != LaunchRefusal::None) return deletion;
    if ((deletion.refused = CheckSet(program, setName)) != LaunchRefusal::None) return deletion;
    const auto folder = Join(program, setName);
    for (const auto& name : names) {
        BinnedReplay file{name};
        const auto entry = WinDLL::StatFile(Join(folder, name));
        if (!entry) {
            file.cause = WinDLL::FileFailure::NotFound;
        } else if (entry->isDirectory || entry->isSpecial) {
            file.cause = WinDLL::FileFailure::NotAFile;
        } else {
            const WinDLL::BinResult binned = WinDLL::MoveToBin(Join(folder, name));
            file.inBin = binned.inBin;
            file.noBin = binned.noBin;
            file.cause = binned.cause;
        }
        deletion.files.push_back(file);
    }
    return deletion;
}
