#include "Holdings.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "mParts.h"

namespace {

struct ListedFolder {
    std::filesystem::path folder;
    std::vector<CarriedFile> files;
};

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
        if (!x || !y) return x.eof() && y.eof();
    }
}

void FindFolders(Holdings& h) {
    if (h.foldersFound) return;
    h.foldersFound = true;
    auto first = h.unlisted.empty() ? std::nullopt : WinDLL::IdentityOf(h.unlisted.front());
    auto entries = WinDLL::ListFolder(h.programFolder, WinDLL::FolderDetail::Kinds);
    if (!entries) return;
    const std::string replayKey = WinDLL::NameKey(kReplayFolderName);
    for (const auto& e : *entries) {
        if (!e.isDirectory) continue;
        std::string name = CutAtNull(e.name);
        if (!IsCarriedFileName(name) || WinDLL::NameKey(name) == replayKey) continue;
        auto folder = Join(h.programFolder, name);
        // A link counts by the folder it leads to: one that leads to the
        // replay folder holds nothing of its own.
        auto identity = WinDLL::IdentityOf(folder);
        if (!identity || (h.replayIdentity && *identity == *h.replayIdentity)) continue;
        if (first && *identity == *first) continue;
        h.unlisted.push_back(std::move(folder));
    }
}

std::uint32_t FolderIndex(Holdings& h, const std::filesystem::path& folder) {
    if (h.folders.empty() || h.folders.back() != folder) h.folders.push_back(folder);
    return static_cast<std::uint32_t>(h.folders.size() - 1);
}

void Index(Holdings& h, Holdings::Group& group, const std::filesystem::path& folder,
           const std::vector<CarriedFile>& files) {
    const std::uint32_t index = FolderIndex(h, folder);
    group.bySize.reserve(group.bySize.size() + files.size());
    for (const auto& f : files)
        group.bySize.emplace(f.stamp.size, Holdings::Copy{index, f.name, f.stamp});
}

bool HeldIn(const Holdings& h, const Holdings::Group& group, const std::filesystem::path& folder,
            const CarriedFile& file) {
    auto [from, to] = group.bySize.equal_range(file.stamp.size);
    for (auto it = from; it != to; ++it)
        if (it->second.stamp.lastWrite == file.stamp.lastWrite) return true;
    // A copy that lost its time (a FAT disk's rounding, a tool that does not
    // keep it) still holds the replay when its bytes are the same.
    for (auto it = from; it != to; ++it)
        if (SameBytes(Join(folder, file.name), Join(h.folders[it->second.folder], it->second.name)))
            return true;
    return false;
}

bool ListNextFolder(Holdings& h) {
    if (h.foldersListed >= h.unlisted.size()) FindFolders(h);
    while (h.foldersListed < h.unlisted.size()) {
        const auto folder = h.unlisted[h.foldersListed++];
        std::vector<CarriedFile> files;
        if (!ListCarriedFiles(folder, files)) continue;
        h.groups.emplace_back();
        Index(h, h.groups.back(), folder, files);
        return true;
    }
    return false;
}

std::string UniqueName(const std::filesystem::path& folder, const std::string& name) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(Join(folder, name), ec)))
        return name;
    auto dot = name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    for (int i = 2;; ++i) {
        std::string candidate = stem + " (" + std::to_string(i) + ")" + ext;
        if (!std::filesystem::exists(std::filesystem::symlink_status(Join(folder, candidate), ec)))
            return candidate;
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
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) return false;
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
    if (firstFiles) {
        h.foldersListed = 1;
        h.groups.emplace_back();
        Index(h, h.groups.back(), firstFolder, *firstFiles);
    }
    return h;
}

bool IsHeldElsewhere(Holdings& h, const std::filesystem::path& folder, const CarriedFile& file) {
    for (std::size_t i = 0;; ++i) {
        if (i == h.groups.size() && !ListNextFolder(h)) return false;
        if (HeldIn(h, h.groups[i], folder, file)) return true;
    }
}

void AddHeldCopy(Holdings& h, const std::filesystem::path& folder, const std::string& name,
                 const FileStamp& stamp) {
    const std::uint32_t index = FolderIndex(h, folder);
    h.groups.front().bySize.emplace(stamp.size, Holdings::Copy{index, name, stamp});
}

std::string RescueSetName(std::time_t when, int attempt) {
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
        const auto temporary =
            Join(holdings.programFolder, std::string(kTransferTempPrefix) + "rescue-" +
                                             WinDLL::RandomToken().substr(0, 16));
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
        AddHeldCopy(holdings, rescue.folder, as, file->stamp);
        rescue.names.push_back(as);
    }
    Count(rescue, reason, saved.size());
    if (failed) failed->insert(failed->end(), unsaved.begin(), unsaved.end());
    return unsaved.empty();
}

void CompleteStaleRescues(Rescue& rescue, Holdings& holdings) {
    auto entries = WinDLL::ListFolder(holdings.programFolder, WinDLL::FolderDetail::Kinds);
    if (!entries) return;
    const std::string prefix = WinDLL::NameKey(kTransferTempPrefix);
    for (const auto& e : *entries) {
        std::string name = CutAtNull(e.name);
        if (!e.isDirectory || e.isLink || !WinDLL::NameKey(name).starts_with(prefix)) continue;
        const auto folder = Join(holdings.programFolder, name);
        RemoveStaleTemporaries(folder);
        std::vector<CarriedFile> files;
        if (!ListCarriedFiles(folder, files)) continue;
        std::vector<CarriedFile> kept;
        for (const auto& f : files)
            if (!IsHeldElsewhere(holdings, folder, f) ||
                !WinDLL::RemoveFileEvenReadOnly(Join(folder, f.name)))
                kept.push_back(f);
        std::error_code ec;
        if (kept.empty()) {
            std::filesystem::remove(folder, ec);
        } else if (rescue.folder.empty() && NameRescueSet(rescue, holdings.programFolder, folder)) {
            for (const auto& f : kept) {
                AddHeldCopy(holdings, rescue.folder, f.name, f.stamp);
                rescue.names.push_back(f.name);
            }
            Count(rescue, RescueReason::OnlyInReplayFolder, kept.size());
        }
    }
}
