#include "mains.h"

#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "WinDLL.h"
#include "mParts.h"
#include "recovery.h"
#include "settings.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::filesystem::path Join(const std::filesystem::path& folder, std::string_view name) {
    // Plain text joining: a name never replaces the folder it is joined to.
    std::string text = WinDLL::PathUtf8(folder);
    text += static_cast<char>(std::filesystem::path::preferred_separator);
    text += name;
    return WinDLL::Utf8Path(text);
}

void RemoveTemporary(const std::filesystem::path& temporary) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(temporary, ec)))
        RemoveOwnFile(temporary);
}

// Keys of the files in `folder` that `stamps` names and that still have the
// stamp recorded there.
std::set<std::string> UnchangedFiles(const std::filesystem::path& folder,
                                     const std::map<std::string, FileStamp>& stamps) {
    std::set<std::string> keys;
    if (stamps.empty()) return keys;
    auto entries = WinDLL::ListFolder(folder);
    for (const auto& e : entries ? *entries : std::vector<WinDLL::FolderEntry>{}) {
        if (e.isDirectory) continue;
        std::string key = WinDLL::NameKey(CutAtNull(e.name));
        auto found = stamps.find(key);
        if (found != stamps.end() && found->second == FileStamp{e.size, e.lastWrite})
            keys.insert(std::move(key));
    }
    return keys;
}

}  // namespace

std::string ArgumentText(std::string_view commandLine) {
    std::size_t i = 0;
    if (!commandLine.empty() && commandLine[0] == '"') {
        i = commandLine.find('"', 1);
        i = (i == commandLine.npos) ? commandLine.size() : i + 1;
    } else {
        while (i < commandLine.size() && !IsBlank(commandLine[i])) ++i;
    }
    while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
    return std::string(commandLine.substr(i));
}

void Main(std::string_view argumentText, const std::filesystem::path& programFolder,
          const std::function<void()>& showMainWindow) {
    bool onlyBlanks = true;
    for (char c : argumentText) onlyBlanks = onlyBlanks && IsBlank(c);
    if (onlyBlanks) {
        if (showMainWindow) showMainWindow();
        return;
    }
    Settings settings = ReadSettings(programFolder);
    SwitchAndLaunch(programFolder, argumentText, settings.launcherName);
}

bool IsAcceptableSetName(std::string_view setName) {
    if (setName.find_first_of("\\/:*?") != setName.npos) return false;
    // Windows drops trailing periods and blanks, so "replay. " is the replay
    // folder and "..." the program folder itself.
    std::string_view effective = setName;
    while (!effective.empty() && (effective.back() == '.' || effective.back() == ' '))
        effective.remove_suffix(1);
    if (effective.empty() || setName == "." || setName == ".." || effective == "." ||
        effective == "..")
        return false;
    return !EqualsIgnoringAsciiCase(effective, "replay");
}

void SwitchAndLaunch(const std::filesystem::path& gameFolder, std::string_view setName,
                     std::string_view launcherName) {
    if (!IsAcceptableSetName(setName)) return;
    const auto programFolder = WinDLL::LongPath(gameFolder);
    const auto replayFolder = Join(programFolder, "replay");
    const auto setFolder = Join(programFolder, setName);

    // A launch that was cut off left its replays only in the replay folder:
    // save them into their set first, and switch nothing in over them while
    // that fails.
    if (!RecoverInterruptedLaunch(programFolder)) return;

    // On first use the game has not made its replay folder yet; make it, so
    // the set's replays reach the game and the switch-out mirrors a complete
    // copy.
    std::error_code ec;
    if (std::filesystem::is_directory(setFolder, ec))
        std::filesystem::create_directory(replayFolder, ec);

    // Replays that exist only in the replay folder (the player's own, from
    // before the first launch) are neither removed nor replaced: the
    // switch-out then saves them into the chosen set, unless the set has a
    // different file of the same name, in which case both stay where they are.
    TransferResult switchIn =
        TransferReplays(setFolder, replayFolder, TransferMode::Mirror, UnsavedReplays(programFolder));
    std::set<std::string> holdBack = switchIn.failedNames;
    holdBack.insert(switchIn.keptNames.begin(), switchIn.keptNames.end());

    // A file that the switch-in could not remove (held open, no permission)
    // is a copy of another set's replay, which that set holds: unless the
    // game saves over it, the switch-out must not put it into this set.
    ReplayOwner owner{std::string(setName), holdBack};
    for (const auto& [key, stamp] : switchIn.unremoved) owner.keep.insert(key);

    // Until the game runs, the replay folder holds only copies; from now on it
    // may hold the only copy of a new replay, so note whose it is.
    const bool owned = switchIn.sourceFound && WriteReplayOwner(replayFolder, owner);

    if (!launcherName.empty()) WinDLL::StartAndWait(Join(programFolder, launcherName));

    const auto unchanged = UnchangedFiles(replayFolder, switchIn.unremoved);
    holdBack.insert(unchanged.begin(), unchanged.end());

    // After an incomplete switch-in the replay folder is not a full copy of
    // the set: then the switch-out only adds and replaces. Either way it
    // leaves alone the set's files that never reached the replay folder.
    (void)TransferReplays(replayFolder, setFolder,
                          switchIn.Complete() ? TransferMode::Mirror : TransferMode::AddOnly,
                          holdBack);
    if (owned) (void)ReleaseReplayFolder(replayFolder, setFolder, owner);
}

TransferResult TransferReplays(const std::filesystem::path& source,
                               const std::filesystem::path& target, TransferMode mode,
                               const std::set<std::string>& keep) {
    TransferResult result;
    auto sourceEntries = WinDLL::ListFolder(source);
    if (!sourceEntries) return result;
    result.sourceFound = true;
    auto targetEntries = WinDLL::ListFolder(target);

    std::unordered_map<std::string, const WinDLL::FolderEntry*> inTarget;
    if (targetEntries) {
        for (const auto& e : *targetEntries) inTarget.emplace(WinDLL::NameKey(CutAtNull(e.name)), &e);
    }

    // Copy and replace first. A file whose name, size and last-write time
    // match the target's is the same replay: it is left as it is, so a
    // switch-out costs only what the game added.
    std::unordered_set<std::string> sourceKeys;
    struct Written {
        std::string name, key;
    };
    std::vector<Written> written;  // copied to their temporary names
    for (const auto& e : *sourceEntries) {
        std::string name = CutAtNull(e.name);
        if (e.isDirectory || !IsCarriedFileName(name)) continue;
        std::string key = WinDLL::NameKey(name);
        sourceKeys.insert(key);
        if (keep.count(key)) {
            result.keptNames.insert(key);
            continue;
        }
        if (!targetEntries) {
            result.failedNames.insert(key);
            continue;
        }
        auto found = inTarget.find(key);
        if (found != inTarget.end()) {
            const auto& old = *found->second;
            if (old.isDirectory || old.isReadOnly) {
                result.failedNames.insert(key);
                continue;
            }
            if (old.size == e.size && old.lastWrite == e.lastWrite) {
                ++result.skipped;
                continue;
            }
        }
        // Written under a temporary name and renamed over the old file, so a
        // crash leaves either the old replay or the new one, never a cut one.
        auto temporary = Join(target, std::string(kTransferTempPrefix) + name);
        if (WinDLL::CopyFileKeepTime(Join(source, name), temporary)) {
            written.push_back({std::move(name), std::move(key)});
        } else {
            RemoveTemporary(temporary);
            result.failedNames.insert(key);
        }
    }
    // All renames after all copies: a file system that holds freed inodes
    // back (ext4 without a journal) otherwise searches past them on every
    // create that follows a replace.
    for (const auto& w : written) {
        auto temporary = Join(target, std::string(kTransferTempPrefix) + w.name);
        if (WinDLL::ReplaceFileAtomically(temporary, Join(target, w.name))) {
            ++result.copied;
        } else {
            RemoveTemporary(temporary);
            result.failedNames.insert(w.key);
        }
    }

    if (mode == TransferMode::Mirror && targetEntries) {
        for (const auto& e : *targetEntries) {
            std::string name = CutAtNull(e.name);
            // A cut-off copy is cleared away too; the note stays.
            if (e.isDirectory || name == "." || name == ".." || IsReplayOwnerFileName(name))
                continue;
            std::string key = WinDLL::NameKey(name);
            if (sourceKeys.count(key) || keep.count(key) || e.isReadOnly) continue;
            if (WinDLL::RemoveFile(Join(target, name)))
                ++result.removed;
            else
                result.unremoved[key] = {e.size, e.lastWrite};
        }
    }
    return result;
}

std::set<std::string> UnsavedReplays(const std::filesystem::path& gameFolder) {
    const auto programFolder = WinDLL::LongPath(gameFolder);
    const auto replayFolder = Join(programFolder, "replay");
    auto replays = WinDLL::ListFolder(replayFolder);
    if (!replays) return {};
    std::unordered_map<std::string, const WinDLL::FolderEntry*> unsaved;
    for (const auto& e : *replays) {
        std::string name = CutAtNull(e.name);
        if (e.isDirectory || !IsCarriedFileName(name)) continue;
        unsaved.emplace(WinDLL::NameKey(name), &e);
    }
    if (unsaved.empty()) return {};

    // Any folder of the game folder counts as a place the replay is saved in,
    // since any folder name can be switched in from the command line.
    const std::string replayKey = WinDLL::NameKey("replay");
    // A folder link may lead back to the replay folder itself, so it is not
    // taken as a place the replay is saved in; nor is anything when the game
    // folder cannot be listed.
    auto folders = WinDLL::ListFolder(programFolder, WinDLL::FolderDetail::Kinds);
    for (const auto& folder : folders ? *folders : std::vector<WinDLL::FolderEntry>{}) {
        std::string name = CutAtNull(folder.name);
        if (!folder.isDirectory || folder.isLink || name == "." || name == ".." ||
            WinDLL::NameKey(name) == replayKey)
            continue;
        auto files = WinDLL::ListFolder(Join(programFolder, name));
        if (!files) continue;
        for (const auto& f : *files) {
            auto found = unsaved.find(WinDLL::NameKey(CutAtNull(f.name)));
            if (found != unsaved.end() && !f.isDirectory && f.size == found->second->size &&
                f.lastWrite == found->second->lastWrite)
                unsaved.erase(found);
        }
        if (unsaved.empty()) break;
    }
    std::set<std::string> names;
    for (const auto& [key, entry] : unsaved) names.insert(key);
    return names;
}
