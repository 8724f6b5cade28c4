/*
 * Lists the game's folders, sorts the names found there, and copies or writes files so that a
 * half-made one never stands under its final name. ListEntries tidies the raw listing, and
 * ListReplays splits it into replays, folder keys, the note and leftover temporaries. CopyReplay
 * and WriteWholeFile fill a TemporaryName file in the target folder and then rename it. What a
 * cut-off run leaves there, RemoveStaleTemporaries finds by its prefix.
 */
#include "OwnFiles.h"

#include <system_error>

#include "AsciiText.h"

std::string TemporaryName(std::string_view kind) {
    return std::string(kTransferTempPrefix) + std::string(kind) +
           WinDLL::RandomToken().substr(0, 16);
}

bool IsTemporaryName(std::string_view name) {
    return WinDLL::NameKey(name).starts_with(WinDLL::NameKey(kTransferTempPrefix));
}

bool EntryExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::string CutAtNull(std::string_view text) {
    return std::string(text.substr(0, text.find('\0')));
}

std::optional<std::vector<WinDLL::FolderEntry>> ListEntries(const std::filesystem::path& folder,
                                                            WinDLL::FolderDetail detail) {
    auto entries = WinDLL::ListFolder(folder, detail);
    if (!entries) return std::nullopt;
    // Cutting comes before the filter, so that a name which becomes "." or ".." only by the cut is
    // dropped too.
    for (auto& e : *entries) e.name = CutAtNull(e.name);
    std::erase_if(*entries,
                  [](const WinDLL::FolderEntry& e) { return e.name == "." || e.name == ".."; });
    return entries;
}

std::string SetNameAsOpened(std::string_view setName) {
    // A shell's completion ends a folder's name with its separator.
    if (!setName.empty() && (setName.back() == '/' || setName.back() == '\\'))
        setName.remove_suffix(1);
    while (!setName.empty() && (setName.back() == '.' || setName.back() == ' '))
        setName.remove_suffix(1);
    return std::string(setName);
}

bool IsAcceptableSetName(std::string_view setName) {
    // The text is searched as given, so "night/" is refused although SetNameAsOpened would make it
    // "night"; a caller that wants to accept it strips the name first.
    if (setName.find_first_of("\\/:*?") != setName.npos) return false;
    // Windows drops trailing periods and blanks, so "replay. " is the replay
    // folder and "..." the program folder itself.
    const std::string effective = SetNameAsOpened(setName);
    if (effective.empty() || setName == "." || setName == "..") return false;
    return !EqualsIgnoringAsciiCase(effective, kReplayFolderName);
}

// The path's own operator/ would let an absolute `name` replace `folder`; joining as text keeps
// both. Only a name such as "a. " needs ExactPath, since Windows would otherwise open "a".
std::filesystem::path Join(const std::filesystem::path& folder, std::string_view name) {
    std::string text = WinDLL::PathUtf8(folder);
    text += static_cast<char>(std::filesystem::path::preferred_separator);
    text += name;
    const bool changedByWindows =
        !name.empty() && (name.back() == '.' || name.back() == ' ') && name != "." && name != "..";
    return changedByWindows ? WinDLL::ExactPath(WinDLL::Utf8Path(text)) : WinDLL::Utf8Path(text);
}

bool IsReplayOwnerFileName(std::string_view name) {
    return WinDLL::NameKey(name) == WinDLL::NameKey(kReplayOwnerFileName);
}

bool IsCarriedFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           !WinDLL::NameKey(name).starts_with(WinDLL::NameKey(kOwnPrefix));
}

bool RemoveOwnFile(const std::filesystem::path& file) {
    return WinDLL::RemoveFileEvenReadOnly(file);
}

bool RemoveOwnFileIfThere(const std::filesystem::path& file) {
    // A missing file also sets the error code; its type tells it apart.
    std::error_code ec;
    if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found)
        return true;
    return RemoveOwnFile(file);
}

ReplayListing ListReplays(const std::filesystem::path& folder, WinDLL::FolderDetail detail) {
    ReplayListing listing;
    auto entries = ListEntries(folder, detail);
    if (!entries) return listing;
    // Set only after a listing that worked, so an empty folder is found with no files, while one
    // that cannot be listed is not found.
    listing.found = true;
    listing.files.reserve(entries->size());
    for (auto& e : *entries) {
        std::string& name = e.name;
        if (e.isDirectory) {
            listing.folderKeys.push_back(WinDLL::NameKey(name));
            continue;
        }
        // Names with the program's prefix end here: the note leaves its stamp, a temporary its
        // name, and anything else, such as the launch lock, is passed over.
        if (!IsCarriedFileName(name)) {
            if (IsReplayOwnerFileName(name)) listing.note = FileStamp{e.size, e.lastWrite};
            if (IsTemporaryName(name)) listing.temporaries.push_back(std::move(name));
            continue;
        }
        // The key is made before the name is moved away. The values below fill CarriedFile by
        // position, so their order must follow its fields.
        std::string key = WinDLL::NameKey(name);
        listing.files.push_back({std::move(name),
                                 std::move(key),
                                 {e.size, e.lastWrite},
                                 e.isReadOnly,
                                 e.isLink || e.linkCount > 1,
                                 e.isLink,
                                 e.isSpecial,
                                 e.changeTime,
                                 e.fileNumber});
    }
    return listing;
}

std::unordered_map<std::string, const CarriedFile*> ByKey(const std::vector<CarriedFile>& files) {
    std::unordered_map<std::string, const CarriedFile*> map;
    // emplace keeps the first file when two share a key. The pointers last only as long as `files`
    // is neither changed nor destroyed.
    for (const auto& f : files) map.emplace(f.key, &f);
    return map;
}

bool ListCarriedFiles(const std::filesystem::path& folder, std::vector<CarriedFile>& files,
                      std::optional<FileStamp>* ownNote) {
    ReplayListing listing = ListReplays(folder);
    files = std::move(listing.files);
    if (ownNote) *ownNote = listing.note;
    return listing.found;
}

void RemoveStaleTemporaries(const std::filesystem::path& folder) {
    auto entries = ListEntries(folder, WinDLL::FolderDetail::Kinds);
    if (!entries) return;
    // A folder with the prefix, such as a rescue set still being made, is left alone.
    for (const auto& e : *entries)
        if (!e.isDirectory && IsTemporaryName(e.name)) RemoveOwnFile(Join(folder, e.name));
}

void RemoveStaleTemporaries(const std::filesystem::path& folder, const ReplayListing& listing) {
    for (const auto& name : listing.temporaries) RemoveOwnFile(Join(folder, name));
}

bool CopyReplay(const std::filesystem::path& sourceFolder, const std::string& name,
                const std::filesystem::path& targetFolder, const std::string& targetName,
                bool replace, WinDLL::FileFailure* why) {
    auto temporary = Join(targetFolder, TemporaryName());
    auto target = Join(targetFolder, targetName);
    const WinDLL::WriteFlags flags{.durable = true, .dropReadOnly = false};
    // The temporary lies in the target folder, so the rename stays within one folder. A failed
    // copy stops at the &&, before `target` is touched; without `replace`, a taken name makes the
    // rename fail and the file there stays.
    if (WinDLL::CopyFileKeepTime(Join(sourceFolder, name), temporary, flags) &&
        (replace ? WinDLL::ReplaceFileAtomically(temporary, target, flags)
                 : WinDLL::RenameNoReplace(temporary, target)))
        return true;
    // Read before the clean-up, whose own file calls could change the last failure.
    if (why) *why = WinDLL::LastFailure();
    RemoveOwnFileIfThere(temporary);
    return false;
}

bool WriteWholeFile(const std::filesystem::path& folder, std::string_view name,
                    std::string_view bytes, bool durable) {
    // A name of its own, so that nothing a cut-off write left behind (not even
    // a folder) stands in the way.
    auto temporary = Join(folder, TemporaryName());
    // Unlike CopyReplay without `replace`, this takes the place of a file already called `name`;
    // when either step fails, that file is left as it was and only the temporary is removed.
    if (WinDLL::WriteNewFile(temporary, bytes, {.durable = durable}) &&
        WinDLL::ReplaceFileAtomically(temporary, Join(folder, name), {.durable = durable}))
        return true;
    RemoveOwnFileIfThere(temporary);
    return false;
}
