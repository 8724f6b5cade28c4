#include "SetCopy.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_set>

#include "Holdings.h"
#include "OwnFiles.h"
#include "ReplayName.h"

namespace {

constexpr int kStandardSlots = 25;
// Far more user-data names than a set ever holds; past them a copy fails
// rather than search for ever.
constexpr int kUserDataTries = 9999;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = Lower(c);
    return lower;
}

std::string StandardName(int slot) {
    char name[16];
    std::snprintf(name, sizeof name, "th08_%02d.rpy", slot);
    return name;
}

// A file of the target set that may hold the bytes of a copy.
struct HeldFile {
    std::string name;
    std::uintmax_t size = 0;
};

// The target set as the copies go on: the keys its names take (files,
// folders, anything) and its files.
struct Target {
    std::filesystem::path folder;
    std::unordered_set<std::string> takenKeys;
    std::vector<HeldFile> files;

    bool Takes(const std::string& name) const { return takenKeys.contains(WinDLL::NameKey(name)); }
    void Add(const std::string& name, std::uintmax_t size) {
        takenKeys.insert(WinDLL::NameKey(name));
        files.push_back({name, size});
    }
};

std::optional<Target> ListTarget(const std::filesystem::path& folder) {
    auto entries = ListEntries(folder);
    if (!entries) return std::nullopt;
    Target target{folder, {}, {}};
    for (const auto& entry : *entries) {
        target.takenKeys.insert(WinDLL::NameKey(entry.name));
        // A link is a name, not data: it holds nothing, whatever it leads to.
        if (!entry.isDirectory && !entry.isSpecial && !entry.isLink &&
            IsCarriedFileName(entry.name))
            target.files.push_back({entry.name, entry.size});
    }
    return target;
}

// True when `name` of `folder` is a file with data of its own. Asked only of
// a file whose bytes matched, as Wine lists a host link as what it leads to.
bool IsOwnData(const std::filesystem::path& folder, const std::string& name) {
    if (WinDLL::ListingsShowEveryLink()) return true;
    const auto facts = WinDLL::LinksOf(folder, {name});
    return !facts.empty() && facts.front() && !facts.front()->leadsElsewhere;
}

// The name in the set that holds the bytes of `source`, if one does.
std::optional<std::string> HolderOf(const Target& target, const std::filesystem::path& source,
                                    std::uintmax_t size) {
    for (const auto& file : target.files)
        if (file.size == size && SameBytes(source, Join(target.folder, file.name)) &&
            IsOwnData(target.folder, file.name))
            return file.name;
    return std::nullopt;
}

// True when `file` holds exactly `bytes`.
bool FileHolds(const std::filesystem::path& file, std::string_view bytes) {
    WinDLL::FileReader reader(file);
    if (!reader) return false;
    static constexpr std::size_t kChunk = 1 << 16;
    std::vector<char> buffer(kChunk);
    std::size_t at = 0;
    for (;;) {
        const std::int64_t n = reader.Read(buffer.data(), kChunk);
        if (n < 0) return false;
        if (n == 0) return at == bytes.size();
        const auto got = static_cast<std::size_t>(n);
        if (got > bytes.size() - at || !std::equal(buffer.begin(), buffer.begin() + n,
                                                   bytes.begin() + static_cast<std::ptrdiff_t>(at)))
            return false;
        at += got;
    }
}

std::optional<std::string> HolderOf(const Target& target, std::string_view bytes) {
    for (const auto& file : target.files)
        if (file.size == bytes.size() && FileHolds(Join(target.folder, file.name), bytes) &&
            IsOwnData(target.folder, file.name))
            return file.name;
    return std::nullopt;
}

// A free name of the user-data form with `userTag`, or nullopt.
std::optional<std::string> FreeUserDataName(const Target& target, std::string_view userTag) {
    for (int n = 1; n <= kUserDataTries; ++n) {
        auto name = ConvertReplayName(StandardName(n), ReplayNameForm::UserData, userTag);
        if (name.outcome != NameConversionOutcome::Converted) return std::nullopt;
        if (!target.Takes(name.newName)) return name.newName;
    }
    return std::nullopt;
}

// The name a copy of `name` takes in the set: its own when the game lists it
// and it is free, else the next free standard slot, else a user-data name.
std::optional<std::string> NameInSet(const Target& target, const std::string& name,
                                     std::string_view userTag, bool& notListed) {
    notListed = !IsListedReplayName(name);
    if (notListed) return FreeUserDataName(target, userTag);
    if (!target.Takes(name)) return name;
    for (int slot = 1; slot <= kStandardSlots; ++slot)
        if (!target.Takes(StandardName(slot))) return StandardName(slot);
    return FreeUserDataName(target, userTag);
}

SetCopyFile FailedCopy(const std::string& name, WinDLL::FileFailure cause) {
    SetCopyFile file;
    file.name = name;
    file.cause = cause;
    return file;
}

// Writes `bytes` as the new file `name` of `folder` through a temporary
// name; a file of that name is never replaced.
bool WriteNewReplay(const std::filesystem::path& folder, const std::string& name,
                    std::string_view bytes, WinDLL::FileFailure& why) {
    const auto temporary = Join(folder, TemporaryName());
    if (WinDLL::WriteNewFile(temporary, bytes, {.durable = true}) &&
        WinDLL::RenameNoReplace(temporary, Join(folder, name)))
        return true;
    why = WinDLL::LastFailure();
    RemoveOwnFileIfThere(temporary);
    return false;
}

}  // namespace

struct SetCopier::State {
    std::string userTag;
    LaunchRefusal refused = LaunchRefusal::None;
    WinDLL::LaunchLock lock;
    std::optional<WinDLL::FileIdentity> toIdentity;
    std::optional<Target> target;
    // The last source folder and whether it is the set itself.
    std::filesystem::path fromFolder;
    bool fromIsTarget = false;
};

SetCopier::SetCopier(const std::filesystem::path& programFolder, std::string_view toSet,
                     std::string_view userTag)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.userTag = userTag;
    if (!IsAcceptableSetName(toSet)) {
        s.refused = LaunchRefusal::BadSetName;
        return;
    }
    const auto program = WinDLL::LongPath(programFolder);
    // Nothing moves while a launch switches or plays: the launch would
    // mirror back over what was moved.
    s.lock = WinDLL::LockLaunch(program);
    if (s.lock.state != WinDLL::LockState::Held) {
        s.refused = s.lock.state == WinDLL::LockState::Busy ? LaunchRefusal::AnotherLaunchRunning
                                                            : LaunchRefusal::NoLock;
        return;
    }
    const auto toFolder = Join(program, SetNameAsOpened(toSet));
    s.toIdentity = WinDLL::IdentityOf(toFolder);
    if (s.toIdentity && s.toIdentity == WinDLL::IdentityOf(Join(program, kReplayFolderName))) {
        s.refused = LaunchRefusal::SetIsReplayFolder;
        return;
    }
    s.target = ListTarget(toFolder);
}

SetCopier::~SetCopier() = default;

LaunchRefusal SetCopier::Refused() const { return state_->refused; }

SetCopyFile SetCopier::CopyFile(const std::filesystem::path& fromFolder, const std::string& name,
                                bool move) {
    State& s = *state_;
    if (s.refused != LaunchRefusal::None || !s.target)
        return FailedCopy(name, WinDLL::FileFailure::NotFound);
    if (fromFolder != s.fromFolder) {
        s.fromFolder = fromFolder;
        s.fromIsTarget = s.toIdentity && s.toIdentity == WinDLL::IdentityOf(fromFolder);
    }
    if (s.fromIsTarget) {
        // Into its own set a replay is there already; a move removes
        // nothing, since no other folder holds it.
        auto file = FailedCopy(name, WinDLL::FileFailure::NotFound);
        if (EntryExists(Join(fromFolder, name))) {
            file.outcome = SetCopyOutcome::AlreadyThere;
            file.newName = name;
            file.cause = WinDLL::FileFailure::None;
        }
        return file;
    }
    Target& target = *s.target;
    SetCopyFile result = FailedCopy(name, WinDLL::FileFailure::None);
    const auto source = Join(fromFolder, name);
    const auto entry = WinDLL::StatFile(source);
    if (!entry || entry->isDirectory || entry->isSpecial) {
        result.cause = entry ? WinDLL::FileFailure::NotAFile : WinDLL::FileFailure::NotFound;
        return result;
    }
    if (auto holder = HolderOf(target, source, entry->size)) {
        result.outcome = SetCopyOutcome::AlreadyThere;
        result.newName = *holder;
    } else {
        auto newName = NameInSet(target, name, s.userTag, result.notListed);
        if (!newName) {
            result.cause = WinDLL::FileFailure::Other;
            return result;
        }
        WinDLL::FileFailure why = WinDLL::FileFailure::Other;
        if (!CopyReplay(fromFolder, name, target.folder, *newName, false, &why)) {
            result.cause = why;
            return result;
        }
        const auto copy = Join(target.folder, *newName);
        // A copy that does not read back as its original is no copy: it goes,
        // and the original stays.
        if (move && !SameBytes(source, copy)) {
            RemoveOwnFileIfThere(copy);
            result.cause = WinDLL::FileFailure::Other;
            return result;
        }
        target.Add(*newName, entry->size);
        result.outcome = SetCopyOutcome::Copied;
        result.newName = *newName;
    }
    if (move) {
        // The set holds the same bytes now, so the original may go; a
        // read-only original is kept, as its mark asks.
        result.originalRemoved = WinDLL::RemoveFile(source);
        if (!result.originalRemoved) result.removalCause = WinDLL::LastFailure();
    }
    return result;
}

SetCopyFile SetCopier::CopyBytes(const std::string& name, std::string_view bytes) {
    State& s = *state_;
    if (s.refused != LaunchRefusal::None || !s.target)
        return FailedCopy(name, WinDLL::FileFailure::NotFound);
    Target& target = *s.target;
    SetCopyFile result = FailedCopy(name, WinDLL::FileFailure::None);
    if (auto holder = HolderOf(target, bytes)) {
        result.outcome = SetCopyOutcome::AlreadyThere;
        result.newName = *holder;
        return result;
    }
    auto newName = NameInSet(target, name, s.userTag, result.notListed);
    if (!newName) {
        result.cause = WinDLL::FileFailure::Other;
        return result;
    }
    WinDLL::FileFailure why = WinDLL::FileFailure::Other;
    if (!WriteNewReplay(target.folder, *newName, bytes, why)) {
        result.cause = why;
        return result;
    }
    target.Add(*newName, bytes.size());
    result.outcome = SetCopyOutcome::Copied;
    result.newName = *newName;
    return result;
}

namespace {

SetCopyReport CopyOrMove(const std::filesystem::path& programFolder,
                         const std::filesystem::path& fromFolder,
                         const std::vector<std::string>& names, std::string_view toSet,
                         std::string_view userTag, bool move) {
    SetCopyReport report;
    SetCopier copier(programFolder, toSet, userTag);
    report.refused = copier.Refused();
    if (report.refused != LaunchRefusal::None) return report;
    for (const auto& name : names) report.files.push_back(copier.CopyFile(fromFolder, name, move));
    return report;
}

}  // namespace

bool IsListedReplayName(std::string_view name) {
    const std::string lower = LowerAscii(name);
    if (!lower.starts_with("th08_") || !lower.ends_with(".rpy")) return false;
    const std::string_view middle = std::string_view(lower).substr(5, lower.size() - 9);
    if (middle.starts_with("ud")) return middle.find_first_of("\\/:") == middle.npos;
    if (middle.size() != 2 || middle[0] < '0' || middle[0] > '9' || middle[1] < '0' ||
        middle[1] > '9')
        return false;
    const int slot = (middle[0] - '0') * 10 + (middle[1] - '0');
    return slot >= 1 && slot <= kStandardSlots;
}

SetCopyReport CopyReplaysToSet(const std::filesystem::path& programFolder,
                               const std::filesystem::path& fromFolder,
                               const std::vector<std::string>& names, std::string_view toSet,
                               std::string_view userTag) {
    return CopyOrMove(programFolder, fromFolder, names, toSet, userTag, false);
}

SetCopyReport MoveReplaysToSet(const std::filesystem::path& programFolder,
                               const std::filesystem::path& fromFolder,
                               const std::vector<std::string>& names, std::string_view toSet,
                               std::string_view userTag) {
    return CopyOrMove(programFolder, fromFolder, names, toSet, userTag, true);
}
