#include "Holdings.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <system_error>

namespace {

struct ListedFolder {
    std::filesystem::path folder;
    std::vector<CarriedFile> files;
};

// Both multipliers are odd, so each step can be undone for a known word: two files of one length
// that differ in a single 8-byte word never get the same digest.
std::uint64_t Mix(std::uint64_t h, std::uint64_t word) {
    h ^= word * 0x9fb21c651e98df25ull;
    return std::rotl(h, 29) * 0xbf58476d1ce4e5b9ull;
}

// A digest of the file's bytes: files whose digests differ differ; equal
// digests are confirmed by comparing the bytes.
std::optional<std::uint64_t> Digest(const std::filesystem::path& file) {
    WinDLL::FileReader in(file);
    if (!in) return std::nullopt;
    static constexpr std::size_t kChunk = 1 << 16;  // a multiple of the word
    std::vector<char> buffer(kChunk);
    std::uint64_t h = 0x9e3779b97f4a7c15ull, length = 0;
    for (;;) {
        const std::int64_t read = in.Read(buffer.data(), kChunk);
        if (read < 0) return std::nullopt;
        if (read == 0) break;
        const auto n = static_cast<std::size_t>(read);
        length += n;
        std::size_t i = 0;
        for (std::uint64_t word; i + sizeof word <= n; i += sizeof word) {
            std::memcpy(&word, buffer.data() + i, sizeof word);
            h = Mix(h, word);
        }
        if (i < n) {
            std::uint64_t word = 0;
            std::memcpy(&word, buffer.data() + i, n - i);
            h = Mix(h, word);
        }
    }
    return Mix(h, length);
}

// The result is kept per path, a failed read included, so no path is read twice for its digest
// through one Holdings.
const std::optional<std::uint64_t>& DigestOf(Holdings& h, const std::filesystem::path& file) {
    auto found = h.digests.find(file.native());
    if (found == h.digests.end()) found = h.digests.emplace(file.native(), Digest(file)).first;
    return found->second;
}

std::size_t NameHash(const std::string& key) { return std::hash<std::string>{}(key); }

void FindFolders(Holdings& h) {
    if (h.foldersFound) return;
    h.foldersFound = true;
    auto first = h.unlisted.empty() ? std::nullopt : WinDLL::IdentityOf(h.unlisted.front());
    auto entries = ListEntries(h.programFolder, WinDLL::FolderDetail::Kinds);
    if (!entries) return;
    const std::string replayKey = WinDLL::NameKey(kReplayFolderName);
    for (const auto& e : *entries) {
        if (!e.isDirectory) continue;
        if (!IsCarriedFileName(e.name) || WinDLL::NameKey(e.name) == replayKey) continue;
        if (h.holdsNothing && h.holdsNothing(e.name)) continue;
        auto folder = Join(h.programFolder, e.name);
        // A link counts by the folder it leads to: one that leads to the
        // replay folder holds nothing of its own.
        auto identity = WinDLL::IdentityOf(folder);
        if (!identity || (h.replayIdentity && *identity == *h.replayIdentity)) continue;
        if (first && *identity == *first) continue;
        h.unlisted.push_back(std::move(folder));
    }
}

// Only the last folder is compared, which is enough for runs of files from one folder. A folder
// met again later gets a second index; this is harmless because lookups compare paths, not
// indexes.
std::uint32_t FolderIndex(Holdings& h, const std::filesystem::path& folder) {
    if (h.folders.empty() || h.folders.back() != folder) h.folders.push_back(folder);
    return static_cast<std::uint32_t>(h.folders.size() - 1);
}

void Add(Holdings& h, std::uint32_t folder, const CarriedFile& file) {
    // A link holds no data of its own, and a special file is never read.
    if (file.isLink || file.isSpecial) return;
    const auto index = static_cast<std::uint32_t>(h.copies.size());
    h.copies.push_back({folder, file});
    h.byName.emplace(NameHash(file.key), index);
    h.bySize.emplace(file.stamp.size, index);
}

void Index(Holdings& h, const std::filesystem::path& folder,
           const std::vector<CarriedFile>& files) {
    const std::uint32_t index = FolderIndex(h, folder);
    h.copies.reserve(h.copies.size() + files.size());
    h.byName.reserve(h.byName.size() + files.size());
    h.bySize.reserve(h.bySize.size() + files.size());
    for (const auto& f : files) Add(h, index, f);
}

// A name of its own data: a link holds nothing. Asked only of a copy about
// to count. The listing tells a link, but under Wine, which shows a host link
// as the file it leads to, with that file's number: there the copy is opened,
// unless the record vouches for the pair and the numbers differ (so the copy
// is no link to the file itself).
bool HoldsItsOwnData(const Holdings& h, const Holdings::Copy& c, const CarriedFile& file,
                     bool vouched = false) {
    if (c.file.isLink) return false;
    if (WinDLL::ListingsShowEveryLink()) return true;
    if (vouched && c.file.fileNumber != 0 && c.file.fileNumber != file.fileNumber) return true;
    return !WinDLL::LeadsElsewhere(Join(h.folders[c.folder], c.file.name));
}

// A copy of the same name in a folder listed so far that the record vouches
// for: the program's own copies, still as it made them, stand without
// reading.
bool HeldByName(const Holdings& h, const std::filesystem::path& folder, const CarriedFile& file) {
    if (!h.record) return false;
    auto [from, to] = h.byName.equal_range(NameHash(file.key));
    for (auto it = from; it != to; ++it) {
        const Holdings::Copy& c = h.copies[it->second];
        if (c.file.stamp == file.stamp && c.file.key == file.key && h.folders[c.folder] != folder &&
            Vouches(*h.record, folder, file, h.folders[c.folder], c.file) &&
            HoldsItsOwnData(h, c, file, true))
            return true;
    }
    return false;
}

// A copy of the same name, size and time that the record has no word for
// (yet): only these two files are read, before every file of the size is.
// Copies from `firstCopy` on only: those before were compared already.
bool HeldByNameAndBytes(Holdings& h, const std::filesystem::path& folder, const CarriedFile& file,
                        std::size_t firstCopy = 0) {
    if (file.isSpecial) return false;
    const auto path = Join(folder, file.name);
    auto [from, to] = h.byName.equal_range(NameHash(file.key));
    for (auto it = from; it != to; ++it) {
        if (it->second < firstCopy) continue;
        const Holdings::Copy c = h.copies[it->second];
        if (c.file.stamp != file.stamp || c.file.key != file.key || h.folders[c.folder] == folder)
            continue;
        const auto copy = Join(h.folders[c.folder], c.file.name);
        // Compared at once: each of the two is read once, no digest first.
        if (SameBytes(path, copy) && HoldsItsOwnData(h, c, file)) {
            if (h.record && !file.isLink)
                RecordPair(*h.record, folder, file, h.folders[c.folder], c.file);
            return true;
        }
    }
    return false;
}

// A copy of the same bytes under any name, at any time: one that lost its
// time (a FAT disk's rounding, a tool that does not keep it), or one the
// player renamed. Each file is read once for its digest; only a copy of
// the same digest is compared byte by byte.
bool HeldByBytes(Holdings& h, const std::filesystem::path& folder, const CarriedFile& file) {
    if (file.isSpecial) return false;
    auto [from, to] = h.bySize.equal_range(file.stamp.size);
    if (from == to) return false;
    const auto path = Join(folder, file.name);
    const std::optional<std::uint64_t> digest = DigestOf(h, path);
    if (!digest) return false;
    for (auto it = from; it != to; ++it) {
        const Holdings::Copy& c = h.copies[it->second];
        const auto copy = Join(h.folders[c.folder], c.file.name);
        if (copy == path) continue;
        if (DigestOf(h, copy) == digest && SameBytes(path, copy) && HoldsItsOwnData(h, c, file)) {
            // Found equal: from now on the pair stands by its stamps.
            if (h.record && c.file.key == file.key && !file.isLink)
                RecordPair(*h.record, folder, file, h.folders[c.folder], c.file);
            return true;
        }
    }
    return false;
}

// Lists one more folder and steps over those that can't be listed. False means that none is left.
// The program folder is searched only once the folders known so far are used up.
bool ListNextFolder(Holdings& h) {
    if (h.foldersListed >= h.unlisted.size()) FindFolders(h);
    while (h.foldersListed < h.unlisted.size()) {
        const auto folder = h.unlisted[h.foldersListed++];
        std::vector<CarriedFile> files;
        if (!ListCarriedFiles(folder, files)) continue;
        Index(h, folder, files);
        return true;
    }
    return false;
}

// Numbers go before the extension and start at 2: if "a.rpy" is taken, "a (2).rpy" is tried, then
// "a (3).rpy". A name whose only dot comes first has no extension here.
std::string UniqueName(const std::filesystem::path& folder, const std::string& name) {
    if (!EntryExists(Join(folder, name))) return name;
    auto dot = name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    for (int i = 2;; ++i) {
        std::string candidate = stem + " (" + std::to_string(i) + ")" + ext;
        if (!EntryExists(Join(folder, candidate))) return candidate;
    }
}

bool CopyInto(const std::filesystem::path& sourceFolder, const CarriedFile& file,
              const std::filesystem::path& folder, std::string& savedAs, WinDLL::FileFailure& why) {
    savedAs = UniqueName(folder, file.name);
    return CopyReplay(sourceFolder, file.name, folder, savedAs, false, &why);
}

void Count(Rescue& rescue, RescueReason reason, std::size_t n) {
    switch (reason) {
        case RescueReason::OnlyInReplayFolder:
            rescue.onlyInReplayFolder += n;
            break;
        case RescueReason::SetHadAnother:
            rescue.setHadAnother += n;
            break;
        case RescueReason::SavedWhileWatching:
            rescue.savedWhileWatching += n;
            break;
        case RescueReason::LeftByWatch:
            rescue.leftByWatch += n;
            break;
    }
}

// Gives a complete temporary folder its rescue-set name.
bool NameRescueSet(Rescue& rescue, const std::filesystem::path& programFolder,
                   const std::filesystem::path& temporary) {
    const std::time_t now = std::time(nullptr);
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string name = RescueSetName(now, attempt);
        auto folder = Join(programFolder, name);
        if (WinDLL::RenameNoReplace(temporary, folder)) {
            WinDLL::FlushFolder(programFolder);
            rescue.setName = std::move(name);
            rescue.folder = std::move(folder);
            return true;
        }
        // If the name is taken, the next attempt adds a number. If it is free, the rename failed
        // for another reason and more names would not help. On failure the rescue is unchanged and
        // the temporary folder stays for the caller to deal with.
        if (!EntryExists(folder)) return false;
    }
    return false;
}

}  // namespace

bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    WinDLL::FileReader x(a), y(b);
    if (!x || !y) return false;
    static constexpr std::size_t kChunk = 1 << 16;
    std::vector<char> bx(kChunk), by(kChunk);
    for (;;) {
        const std::int64_t nx = x.Read(bx.data(), kChunk), ny = y.Read(by.data(), kChunk);
        if (nx < 0 || ny < 0 || nx != ny) return false;
        if (!std::equal(bx.begin(), bx.begin() + nx, by.begin())) return false;
        if (nx == 0) return true;
    }
}

Holdings MakeHoldings(const std::filesystem::path& programFolder,
                      std::optional<WinDLL::FileIdentity> replayIdentity,
                      const std::filesystem::path& firstFolder,
                      const std::vector<CarriedFile>* firstFiles) {
    Holdings h;
    h.programFolder = programFolder;
    h.replayIdentity = replayIdentity;
    if (firstFolder.empty()) return h;
    h.unlisted.push_back(firstFolder);
    // Files the caller has listed already are indexed at once; without them the folder waits in
    // h.unlisted for ListNextFolder.
    if (firstFiles) {
        h.foldersListed = 1;
        Index(h, firstFolder, *firstFiles);
    }
    return h;
}

bool IsHeldElsewhere(Holdings& h, const std::filesystem::path& folder, const CarriedFile& file) {
    // Names, sizes and times of every folder first: a switch between sets
    // and a launch that changed nothing read no file.
    if (HeldByName(h, folder, file)) return true;
    // A same-name copy in the folders listed so far (the chosen set first)
    // that the record has no word for, as after a game saved over a slot,
    // costs reading two files: far less than listing every other set.
    if (HeldByNameAndBytes(h, folder, file)) return true;
    const std::size_t compared = h.copies.size();
    while (ListNextFolder(h))
        if (HeldByName(h, folder, file)) return true;
    return HeldByNameAndBytes(h, folder, file, compared) || HeldByBytes(h, folder, file);
}

void AddHeldCopy(Holdings& h, const std::filesystem::path& folder, const std::string& name,
                 const FileStamp& stamp) {
    Add(h, FolderIndex(h, folder), CarriedFile{name, WinDLL::NameKey(name), stamp});
}

void AddHeldCopy(Holdings& h, const std::filesystem::path& sourceFolder, const CarriedFile& source,
                 const std::filesystem::path& folder, const std::string& name) {
    auto copy = CarriedFileNow(folder, name);
    if (!copy) return;
    Add(h, FolderIndex(h, folder), *copy);
    if (h.record) RecordPair(*h.record, sourceFolder, source, folder, *copy);
}

std::string RescueSetName(std::time_t when, int attempt) {
    // The zeroed text leaves just the prefix if the local time can't be had. Dots stand in the
    // time because Windows allows no colon in a file name.
    char text[32] = {};
    if (const std::tm* local = std::localtime(&when))
        std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", local);
    std::string name = std::string(kRescueSetPrefix) + text;
    if (attempt > 1) name += " (" + std::to_string(attempt) + ")";
    return name;
}

bool SaveIntoRescue(Rescue& rescue, Holdings& holdings, const std::filesystem::path& sourceFolder,
                    const std::vector<CarriedFile>& files, RescueReason reason,
                    std::vector<FailedFile>* failed) {
    if (files.empty()) return true;
    std::error_code ec;
    std::vector<std::pair<const CarriedFile*, std::string>> saved;
    std::vector<FailedFile> unsaved;
    auto copyAll = [&](const std::filesystem::path& folder) {
        for (const auto& f : files) {
            std::string savedAs;
            WinDLL::FileFailure why = WinDLL::FileFailure::Other;
            if (CopyInto(sourceFolder, f, folder, savedAs, why))
                saved.emplace_back(&f, std::move(savedAs));
            else
                unsaved.push_back({f.name, why});
        }
    };
    if (rescue.folder.empty()) {
        const auto temporary = Join(holdings.programFolder, TemporaryName("rescue-"));
        if (!std::filesystem::create_directory(temporary, ec)) {
            for (const auto& f : files) unsaved.push_back({f.name, WinDLL::FailureOf(ec)});
        } else {
            copyAll(temporary);
            WinDLL::FlushFolder(temporary);
            // Only copies are in there; the originals stay where they were.
            if (saved.empty() || !NameRescueSet(rescue, holdings.programFolder, temporary)) {
                const WinDLL::FileFailure why =
                    saved.empty() ? WinDLL::FileFailure::Other : WinDLL::LastFailure();
                for (const auto& [file, as] : saved) unsaved.push_back({file->name, why});
                saved.clear();
                std::filesystem::remove_all(temporary, ec);
            }
        }
    } else {
        copyAll(rescue.folder);
    }
    for (const auto& [file, as] : saved) {
        AddHeldCopy(holdings, sourceFolder, *file, rescue.folder, as);
        rescue.names.push_back(as);
    }
    Count(rescue, reason, saved.size());
    if (failed) failed->insert(failed->end(), unsaved.begin(), unsaved.end());
    return unsaved.empty();
}

void CompleteStaleRescues(Rescue& rescue, Holdings& holdings) {
    auto entries = ListEntries(holdings.programFolder, WinDLL::FolderDetail::Kinds);
    if (!entries) return;
    for (const auto& e : *entries) {
        if (!e.isDirectory || e.isLink || !IsTemporaryName(e.name)) continue;
        const auto folder = Join(holdings.programFolder, e.name);
        // Comes before the listing, so that temporaries inside the folder are not taken for
        // rescued files.
        RemoveStaleTemporaries(folder);
        std::vector<CarriedFile> files;
        if (!ListCarriedFiles(folder, files)) continue;
        std::vector<CarriedFile> kept;
        // A file is removed only after a copy is found elsewhere, and one that can't be removed is
        // kept.
        for (const auto& f : files)
            if (!IsHeldElsewhere(holdings, folder, f) ||
                !WinDLL::RemoveFileEvenReadOnly(Join(folder, f.name)))
                kept.push_back(f);
        std::error_code ec;
        // Plain remove takes only an empty folder, so anything not listed above survives. One
        // Rescue names one set: once it has a folder, further stale folders with kept files stay
        // under their temporary names.
        if (kept.empty()) {
            std::filesystem::remove(folder, ec);
        } else if (rescue.folder.empty() && NameRescueSet(rescue, holdings.programFolder, folder)) {
            for (const auto& f : kept) {
                // Lets the next stale folder in this loop find these copies and drop its own
                // duplicates.
                AddHeldCopy(holdings, rescue.folder, f.name, f.stamp);
                rescue.names.push_back(f.name);
            }
            Count(rescue, RescueReason::OnlyInReplayFolder, kept.size());
        }
    }
}
