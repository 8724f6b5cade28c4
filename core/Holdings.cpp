/*
 * Answers whether a file has a copy in some other folder, and saves files that have none into a
 * rescue set under the program folder. A Holdings value is the shared state: MakeHoldings starts
 * it with at most one folder, and IsHeldElsewhere lists further folders only while no match by
 * name, size and time turns up, turning to file contents last. SaveIntoRescue fills a temporary
 * folder and renames it once copied, then adds the new copies to the same Holdings so that later
 * questions find them. CompleteStaleRescues does the same for temporary folders left by an earlier
 * run, dropping what is held elsewhere.
 */
#include "Holdings.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <functional>
#include <system_error>

namespace {

struct ListedFolder {
    std::filesystem::path folder;
    std::vector<CarriedFile> files;
};

// Reads both files in step, 64 KiB at a time. Different lengths show up as different read counts,
// and a file that can't be opened or read counts as different, so true always means that every
// byte was compared.
bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    static constexpr std::size_t kChunk = 1 << 16;
    std::vector<char> bx(kChunk), by(kChunk);
    for (;;) {
        x.read(bx.data(), kChunk);
        y.read(by.data(), kChunk);
        if (x.gcount() != y.gcount()) return false;
        if (!std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin())) return false;
        // A file of exactly 65,536 bytes fills the first read without reaching its end; the second
        // read gets 0 bytes and ends the loop. A read error stops a stream without eof and so
        // gives false.
        if (!x || !y) return x.eof() && y.eof();
    }
}

// Both multipliers are odd, so each step can be undone for a known word: two files of one length
// that differ in a single 8-byte word never get the same digest.
std::uint64_t Mix(std::uint64_t h, std::uint64_t word) {
    h ^= word * 0x9fb21c651e98df25ull;
    return std::rotl(h, 29) * 0xbf58476d1ce4e5b9ull;
}

// A digest of the file's bytes: files whose digests differ differ; equal
// digests are confirmed by comparing the bytes.
std::optional<std::uint64_t> Digest(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    static constexpr std::size_t kChunk = 1 << 16;  // a multiple of the word
    std::vector<char> buffer(kChunk);
    std::uint64_t h = 0x9e3779b97f4a7c15ull, length = 0;
    for (;;) {
        in.read(buffer.data(), kChunk);
        const auto n = static_cast<std::size_t>(in.gcount());
        length += n;
        std::size_t i = 0;
        for (std::uint64_t word; i + sizeof word <= n; i += sizeof word) {
            std::memcpy(&word, buffer.data() + i, sizeof word);
            h = Mix(h, word);
        }
        // The buffer is a multiple of 8, so a part word comes only at the end of the data. A file
        // of 10 bytes gives one full word, then 2 bytes padded with six zeros.
        if (i < n) {
            std::uint64_t word = 0;
            std::memcpy(&word, buffer.data() + i, n - i);
            h = Mix(h, word);
        }
        if (!in) break;
    }
    // The loop ends on any failed read; only the end of the file makes the digest complete.
    if (!in.eof()) return std::nullopt;
    // The length tells apart files that the zero padding makes alike, such as 10 bytes and the
    // same 10 followed by a zero byte.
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

// Runs once per Holdings, even when the listing fails. It leaves out the replay folder, by name
// and by identity, and the folder MakeHoldings began with, which would otherwise be listed twice.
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

// The maps hold positions in h.copies, so copies may be appended but never removed or reordered.
void Add(Holdings& h, std::uint32_t folder, const std::string& name, const std::string& key,
         const FileStamp& stamp) {
    const auto index = static_cast<std::uint32_t>(h.copies.size());
    h.copies.push_back({folder, name, stamp});
    h.byName.emplace(NameHash(key), index);
    h.bySize.emplace(stamp.size, index);
}

void Index(Holdings& h, const std::filesystem::path& folder,
           const std::vector<CarriedFile>& files) {
    const std::uint32_t index = FolderIndex(h, folder);
    h.copies.reserve(h.copies.size() + files.size());
    h.byName.reserve(h.byName.size() + files.size());
    h.bySize.reserve(h.bySize.size() + files.size());
    for (const auto& f : files) Add(h, index, f.name, f.key, f.stamp);
}

// A copy of the same name, size and time in a folder listed so far: the
// program's own copies, and every mirror tool's, stand without reading.
bool HeldByName(const Holdings& h, const std::filesystem::path& folder, const CarriedFile& file) {
    auto [from, to] = h.byName.equal_range(NameHash(file.key));
    for (auto it = from; it != to; ++it) {
        const Holdings::Copy& c = h.copies[it->second];
        // Different names can share a hash, so the key itself is compared too. A match in the
        // file's own folder is no second copy.
        if (c.stamp == file.stamp && WinDLL::NameKey(c.name) == file.key &&
            h.folders[c.folder] != folder)
            return true;
    }
    return false;
}

// A copy of the same bytes under any name, at any time: one that lost its
// time (a FAT disk's rounding, a tool that does not keep it), or one the
// player renamed. Each file is read once for its digest; only a copy of
// the same digest is compared byte by byte.
bool HeldByBytes(Holdings& h, const std::filesystem::path& folder, const CarriedFile& file) {
    // Without a listed copy of the same size the file is not even opened.
    auto [from, to] = h.bySize.equal_range(file.stamp.size);
    if (from == to) return false;
    const auto path = Join(folder, file.name);
    const std::optional<std::uint64_t> digest = DigestOf(h, path);
    if (!digest) return false;
    for (auto it = from; it != to; ++it) {
        const Holdings::Copy& c = h.copies[it->second];
        const auto copy = Join(h.folders[c.folder], c.name);
        if (copy == path) continue;
        if (DigestOf(h, copy) == digest && SameBytes(path, copy)) return true;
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
    (reason == RescueReason::OnlyInReplayFolder ? rescue.onlyInReplayFolder
                                                : rescue.setHadAnother) += n;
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
    do {
        // Each miss lists one more folder and asks again, so contents are compared only after
        // every folder has been listed.
        if (HeldByName(h, folder, file)) return true;
    } while (ListNextFolder(h));
    return HeldByBytes(h, folder, file);
}

void AddHeldCopy(Holdings& h, const std::filesystem::path& folder, const std::string& name,
                 const FileStamp& stamp) {
    Add(h, FolderIndex(h, folder), name, WinDLL::NameKey(name), stamp);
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

// True only when every file was saved. Some may fail while the rest still make a set; the failures
// are appended to `failed` when it is given.
bool SaveIntoRescue(Rescue& rescue, Holdings& holdings, const std::filesystem::path& sourceFolder,
                    const std::vector<CarriedFile>& files, RescueReason reason,
                    std::vector<FailedFile>* failed) {
    if (files.empty()) return true;
    std::error_code ec;
    // Points into `files`, beside the name each copy got, which UniqueName may have changed.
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
    // The first save makes the set; later saves with the same Rescue copy straight into it.
    if (rescue.folder.empty()) {
        const auto temporary = Join(holdings.programFolder, TemporaryName("rescue-"));
        if (!std::filesystem::create_directory(temporary, ec)) {
            for (const auto& f : files) unsaved.push_back({f.name, WinDLL::FailureOf(ec)});
        } else {
            copyAll(temporary);
            WinDLL::FlushFolder(temporary);
            // Only copies are in there; the originals stay where they were.
            if (saved.empty() || !NameRescueSet(rescue, holdings.programFolder, temporary)) {
                // Taken before remove_all, so that it tells of the rename and not of the clean-up.
                // With nothing saved, each file already has its own reason in `unsaved`.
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
    // Waits until the set has its final name, since the index must hold the path where the copies
    // stay. After a failed rename `saved` is empty and nothing is recorded.
    for (const auto& [file, as] : saved) {
        AddHeldCopy(holdings, rescue.folder, as, file->stamp);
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
