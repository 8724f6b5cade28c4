// The transfer: copy to temporaries, rename into place, remove extras.
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Mirror.h"
#include "WinDLL.h"
#include "mains.h"

TransferResult TransferReplays(const std::filesystem::path& source,
                               const std::filesystem::path& target, TransferMode mode,
                               const std::set<std::string>& keep, TransferTarget targetHolds) {
    const ReplayListing sourceListing = ListReplays(source);
    if (!sourceListing.found) return {};
    return MirrorListed(source, sourceListing, target, ListReplays(target), mode, keep, targetHolds,
                        nullptr);
}

namespace {

// One mirror of a listed source into a listed target, as its three phases
// share it.
struct Mirror {
    const std::filesystem::path& source;
    const std::filesystem::path& target;
    const ReplayListing& targetListing;
    const std::set<std::string>& keep;
    // The replay folder once its own replays are saved: only copies.
    bool onlyCopies;
    // The pairs of the same bytes: what is copied is added, and only what
    // it vouches for is skipped without reading. None: every pair is read.
    CopyRecord* record;
    std::unordered_map<std::string, const CarriedFile*> inTarget;
    std::unordered_set<std::string> sourceKeys;
    struct Written {
        const CarriedFile* source;
        std::string targetName, temporary;
    };
    std::vector<Written> written;  // copied to their temporary names
    TransferResult result;
};

void Fail(Mirror& m, const std::string& name, const std::string& key, WinDLL::FileFailure cause) {
    m.result.failedNames.insert(key);
    m.result.failures.emplace(key, FailedFile{name, cause});
}

void NotCleared(Mirror& m, const CarriedFile& old) {
    m.result.uncleared.insert(old.key);
    m.result.failures[old.key] = {old.name, WinDLL::LastFailure()};
}

// Only a copy is there; without the source's file the name stays empty.
void ClearName(Mirror& m, const CarriedFile& old) {
    if (!m.onlyCopies) return;
    auto file = Join(m.target, old.name);
    if (EntryExists(file) && !WinDLL::RemoveFileEvenReadOnly(file)) NotCleared(m, old);
}

// True when the target's `old` already holds the bytes of the source's `f`:
// the record vouches for the pair, or the bytes compare equal (then the
// pair is recorded). A match of name, size and time alone is no proof.
bool AlreadyThere(Mirror& m, const CarriedFile& f, const CarriedFile& old) {
    if (old.stamp != f.stamp || old.isSpecial || f.isSpecial) return false;
    if (m.record && Vouches(*m.record, m.source, f, m.target, old)) return true;
    if (!SameBytes(Join(m.source, f.name), Join(m.target, old.name))) return false;
    if (m.record) RecordPair(*m.record, m.source, f, m.target, old);
    return true;
}

// Copy and replace first. A file the target already holds with the same
// bytes is left as it is, so a switch-out costs only what the game added.
void CopyToTemporaries(Mirror& m, const std::vector<CarriedFile>& sourceFiles) {
    // Folders of the target are no files of it, but they take a name.
    const std::unordered_set<std::string> targetFolders(m.targetListing.folderKeys.begin(),
                                                        m.targetListing.folderKeys.end());
    const bool targetFound = m.targetListing.found;
    const WinDLL::WriteFlags flags{.durable = false, .dropReadOnly = m.onlyCopies};
    for (const auto& f : sourceFiles) {
        if (!m.sourceKeys.insert(f.key).second) continue;
        if (m.keep.count(f.key)) {
            m.result.keptNames.insert(f.key);
            continue;
        }
        if (!targetFound || targetFolders.count(f.key)) {
            Fail(m, f.name, f.key,
                 targetFound ? WinDLL::FileFailure::FolderInTheWay : WinDLL::FileFailure::NotFound);
            continue;
        }
        auto found = m.inTarget.find(f.key);
        const CarriedFile* old = found == m.inTarget.end() ? nullptr : found->second;
        if (old && old->isReadOnly && !m.onlyCopies) {
            Fail(m, f.name, f.key, WinDLL::FileFailure::NoPermission);
            continue;
        }
        // A link in the replay folder would let the game write into the
        // folder it leads to, or into a file another folder also names: it
        // is replaced by a copy of its own (what it leads to stays).
        if (old && !(m.onlyCopies && old->linked) && AlreadyThere(m, f, *old)) {
            ++m.result.skipped;
            continue;
        }
        // Written under a temporary name and renamed over the old file, so a
        // crash leaves either the old replay or the new one, never a cut one.
        const std::string targetName = old ? old->name : f.name;
        std::string temporaryName = TemporaryName();
        auto temporary = Join(m.target, temporaryName);
        if (WinDLL::CopyFileKeepTime(Join(m.source, f.name), temporary, flags)) {
            m.written.push_back({&f, targetName, std::move(temporaryName)});
        } else {
            Fail(m, f.name, f.key, WinDLL::LastFailure());
            RemoveOwnFileIfThere(temporary);
            if (old) ClearName(m, *old);
        }
    }
}

// All renames after all copies: a file system that holds freed inodes back
// (ext4 without a journal) otherwise searches past them on every create that
// follows a replace.
void RenameIntoPlace(Mirror& m) {
    for (const auto& w : m.written) {
        auto temporary = Join(m.target, w.temporary);
        auto final = Join(m.target, w.targetName);
        const std::string& key = w.source->key;
        auto old = m.inTarget.find(key);
        // The replay folder holds only copies, so the old one goes first: a
        // rename onto a free name costs less than one over a file (ext4
        // writes the new file out at once then), and a cut-off switch-in
        // leaves the name empty or whole, never cut.
        if (m.onlyCopies && old != m.inTarget.end())
            WinDLL::RemoveFileEvenReadOnly(Join(m.target, old->second->name));
        if (WinDLL::ReplaceFileAtomically(temporary, final, {.replaceReadOnly = m.onlyCopies})) {
            ++m.result.copied;
            // The copy's stamp after its rename, which changes its change time.
            if (m.record)
                if (auto copy = CarriedFileNow(m.target, w.targetName))
                    RecordPair(*m.record, m.source, *w.source, m.target, *copy);
        } else {
            const WinDLL::FileFailure cause = WinDLL::LastFailure();
            RemoveOwnFileIfThere(temporary);
            Fail(m, w.source->name, key, cause);
            if (old != m.inTarget.end()) ClearName(m, *old->second);
        }
    }
}

// The target's files the source lacks, and a cut-off copy too.
void RemoveExtras(Mirror& m) {
    for (const auto& f : m.targetListing.files) {
        if (m.sourceKeys.count(f.key) || m.keep.count(f.key)) continue;
        if (f.isReadOnly && !m.onlyCopies) continue;
        bool gone = m.onlyCopies ? WinDLL::RemoveFileEvenReadOnly(Join(m.target, f.name))
                                 : WinDLL::RemoveFile(Join(m.target, f.name));
        if (gone) {
            ++m.result.removed;
        } else {
            m.result.unremoved[f.key] = f.stamp;
            if (m.onlyCopies) NotCleared(m, f);
        }
    }
    RemoveStaleTemporaries(m.target, m.targetListing);
}

}  // namespace

TransferResult MirrorListed(const std::filesystem::path& source, const ReplayListing& sourceListing,
                            const std::filesystem::path& target, const ReplayListing& targetListing,
                            TransferMode mode, const std::set<std::string>& keep,
                            TransferTarget targetHolds, CopyRecord* record) {
    if (!sourceListing.found) return {};
    Mirror m{source,
             target,
             targetListing,
             keep,
             targetHolds == TransferTarget::OnlyCopies,
             record,
             ByKey(targetListing.files),
             {},
             {},
             {}};
    m.result.sourceFound = true;
    CopyToTemporaries(m, sourceListing.files);
    RenameIntoPlace(m);
    if (mode == TransferMode::Mirror && targetListing.found) RemoveExtras(m);
    return m.result;
}
