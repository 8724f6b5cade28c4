#include "ReplayFiles.h"

#include "AsciiText.h"
#include "OwnFiles.h"
#include "WinDLL.h"

bool IsReplayFileName(std::string_view name) {
    return name.size() > 4 && AsciiLower(name).ends_with(".rpy");
}

namespace {

// By the long name: a pattern such as "*.rpy" also matches the short 8.3
// names of longer extensions (".rpyx").
bool HasReplayExtension(std::string_view name) {
    return WinDLL::NameKey(name).ends_with(WinDLL::NameKey(".rpy"));
}

// The file of `folder` that `listedName` names: the one spelt so, else the
// first the file system takes for it.
std::optional<std::string> NameOnDisk(const std::filesystem::path& folder,
                                      std::string_view listedName) {
    auto entries = ListEntries(folder, WinDLL::FolderDetail::Kinds);
    if (!entries) return std::nullopt;
    const std::string key = WinDLL::NameKey(listedName);
    std::optional<std::string> found;
    for (auto& e : *entries) {
        if (e.isDirectory) continue;
        std::string& name = e.name;
        if (name == listedName) return name;
        if (!found && WinDLL::NameKey(name) == key) found = std::move(name);
    }
    return found;
}

}  // namespace

std::optional<std::vector<WinDLL::FolderEntry>> ListReplayEntries(
    const std::filesystem::path& folder, WinDLL::FolderDetail detail) {
    auto entries = ListEntries(folder, detail);
    if (!entries) return std::nullopt;
    std::erase_if(*entries, [](const WinDLL::FolderEntry& e) {
        return e.isDirectory || e.isHidden || !HasReplayExtension(e.name);
    });
    return entries;
}

std::optional<std::vector<std::string>> ListReplayFiles(const std::filesystem::path& folder) {
    auto entries = ListReplayEntries(folder, WinDLL::FolderDetail::Kinds);
    if (!entries) return std::nullopt;
    std::vector<std::string> names;
    for (auto& e : *entries) names.push_back(std::move(e.name));
    return names;
}

RenameOutcome RenameReplay(const std::filesystem::path& folder, std::string_view listedName,
                           ReplayNameForm to, std::string_view userTag) {
    // The list may show a file removed or renamed since.
    const std::optional<std::string> oldName = NameOnDisk(folder, listedName);
    if (!oldName) return RenameOutcome::NotThere;
    const NameConversion conversion = ConvertReplayName(*oldName, to, userTag);
    switch (conversion.outcome) {
        case NameConversionOutcome::Converted:
            break;
        case NameConversionOutcome::AlreadyUserData:
            return RenameOutcome::AlreadyUserData;
        case NameConversionOutcome::AlreadyStandard:
            return RenameOutcome::AlreadyStandard;
        case NameConversionOutcome::NoSecondPart:
            return RenameOutcome::NoSecondPart;
        case NameConversionOutcome::NotAFileName:
            return RenameOutcome::Failed;
    }
    if (conversion.newName == *oldName) return RenameOutcome::Renamed;
    // Never over another file: that one is a replay of its own.
    if (!WinDLL::RenameNoReplace(Join(folder, *oldName), Join(folder, conversion.newName)))
        return RenameOutcome::Failed;
    return RenameOutcome::Renamed;
}
