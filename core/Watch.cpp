/*
 * Plays one replay through a temporary one-off set, then puts the replay folder back to the set it
 * matched before. WatchedPath decides whether an argument is a replay path at all, and WatchReplay
 * does the work. It checks the file, takes the launch lock, notes the current set through
 * SetInReplayFolder, switches to the one-off set with the game and then switches back without it.
 * One lock and one running rescue value go through both switches and the final emptying, so the
 * order of these steps matters.
 */
#include "Watch.h"

#include <system_error>

#include "Holdings.h"
#include "HostLocale.h"
#include "OneOffSet.h"
#include "ReplayFiles.h"
#include "ReplayInfoBlock.h"
#include "SetCopy.h"
#include "WinDLL.h"

namespace {

namespace fs = std::filesystem;

// The slot a watched replay takes when the game would not list its own name.
constexpr std::string_view kFirstSlot = "th08_01.rpy";

bool IsFile(const fs::path& path) {
    // With the error_code overload a path that cannot be looked at gives false instead of
    // throwing.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Whether the replay folder's files are exactly `set`'s, byte for byte.
bool HoldsCopyOf(const fs::path& replayFolder, const ReplayListing& replay,
                 const fs::path& setFolder, const ReplayListing& set, const CopyRecord& record) {
    // Equal counts let the loops below look up in one direction only: if each replay file has its
    // partner, the set has no extra file.
    if (!set.found || set.files.size() != replay.files.size()) return false;
    const auto inSet = ByKey(set.files);
    // Names and sizes first: a set of other names costs no reading.
    for (const auto& f : replay.files) {
        auto s = inSet.find(f.key);
        if (s == inSet.end() || s->second->stamp.size != f.stamp.size) return false;
    }
    for (const auto& f : replay.files) {
        // The first loop found every key, so this lookup cannot miss.
        const CarriedFile& s = *inSet.find(f.key)->second;
        // The record is asked first, as a pair it vouches for needs no reading of either file.
        if (!Vouches(record, replayFolder, f, setFolder, s) &&
            !SameBytes(Join(replayFolder, f.name), Join(setFolder, s.name)))
            return false;
    }
    return true;
}

// Passed as the game runner when the old set goes back in: it starts nothing.
bool NoGame() { return false; }

}  // namespace

std::optional<std::string> WatchedPath(std::string_view argumentText) {
    std::string_view text = argumentText;
    // The length test keeps a lone quote, which is both front and back, from being cut with a
    // length of 1 - 2.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    const bool separator = text.find_first_of("/\\") != text.npos;
    const bool replayName = IsReplayFileName(text);
    // A path such as "D:\r\a.rpy" is accepted without a look at the disk, so WatchReplay can
    // report a missing file. A bare "a.rpy", or a path without the ending, has to name an existing
    // file.
    if ((separator && replayName) || ((separator || replayName) && IsFile(WinDLL::Utf8Path(text))))
        return std::string(text);
    return std::nullopt;
}

std::string WatchedName(std::string_view fileName) {
    return IsListedReplayName(fileName) ? std::string(fileName) : std::string(kFirstSlot);
}

std::string SetInReplayFolder(const fs::path& programFolder, const CopyRecord& record) {
    const fs::path replayFolder = Join(programFolder, kReplayFolderName);
    const ReplayListing replay = ListReplays(replayFolder);
    // An empty replay folder would otherwise match the first set without files, since 0 equals 0
    // and neither loop has anything to reject.
    if (!replay.found || replay.files.empty()) return {};
    auto entries = ListEntries(programFolder, WinDLL::FolderDetail::Kinds);
    if (!entries) return {};
    for (const auto& e : *entries) {
        if (!e.isDirectory || !e.name.starts_with("＠")) continue;
        const fs::path folder = Join(programFolder, e.name);
        // The first match in listing order wins when several sets hold the same files.
        if (HoldsCopyOf(replayFolder, replay, folder, ListReplays(folder), record)) return e.name;
    }
    return {};
}

LaunchReport WatchReplay(const fs::path& programFolder, std::string_view replay,
                         std::string_view launcherName, const GameRunner& runGame,
                         const LaunchTeller& tellFirst) {
    LaunchReport report;
    report.watched = std::string(replay);
    const fs::path file = WinDLL::Utf8Path(replay);
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (!fs::exists(status)) {
        report.refused = LaunchRefusal::ReplayNotFound;
        return report;
    }
    // Made absolute so that a bare file name still has a parent folder to copy from.
    const fs::path source = fs::absolute(file, ec);
    const std::string fileName = WinDLL::PathUtf8(source.filename());
    if (!fs::is_regular_file(status) || !IsReplayFileName(fileName) || !HasReplayTag(source)) {
        report.refused = LaunchRefusal::NotAReplay;
        return report;
    }
    report.watchedAs = WatchedName(fileName);
    if (auto locale = LocaleWineCannotReadNamesIn()) {
        report.refused = LaunchRefusal::WineLocaleNotUtf8;
        report.hostLocale = *locale;
        return report;
    }
    const fs::path program = WinDLL::LongPath(programFolder);
    // One lock for the whole watch: no launch comes between its steps.
    WinDLL::LaunchLock lock = WinDLL::LockLaunch(program);
    if (lock.state != WinDLL::LockState::Held) {
        report.refused = lock.state == WinDLL::LockState::Busy ? LaunchRefusal::AnotherLaunchRunning
                                                               : LaunchRefusal::NoLock;
        return report;
    }
    // Looked at before the one-off set changes the replay folder.
    const std::string before = SetInReplayFolder(program, ReadCopyRecord(program));

    WinDLL::FileFailure why = WinDLL::FileFailure::Other;
    const auto oneOff = MakeOneOffSet(program, &why);
    if (!oneOff) {
        report.refused = LaunchRefusal::CannotPlaceSet;
        report.failed.push_back({report.watchedAs, why});
        return report;
    }
    const fs::path oneOffFolder = Join(program, *oneOff);
    if (!CopyReplay(source.parent_path(), fileName, oneOffFolder, report.watchedAs, false, &why)) {
        // Removes the folder only if it is empty; a failure here does not change the report.
        fs::remove(oneOffFolder, ec);
        report.refused = LaunchRefusal::CannotPlaceSet;
        report.failed.push_back({report.watchedAs, why});
        return report;
    }

    LaunchStep step{lock, *oneOff, {}};
    LaunchReport watched =
        SwitchAndLaunch(program, *oneOff, launcherName, step, runGame, tellFirst);
    step.rescue = watched.rescue;

    // The set the replay folder held goes back in, without a game, so the
    // next launch finds it as before; with none, an empty one-off set takes
    // the watched replay out of the replay folder.
    std::optional<std::string> empty;
    std::string back = before;
    // Assigned only when there is no earlier set. If no empty set can be made, back stays empty
    // and the second switch is skipped.
    if (back.empty() && (empty = MakeOneOffSet(program))) back = *empty;
    LaunchReport restored;
    if (!back.empty()) {
        restored = SwitchAndLaunch(program, back, {}, step, NoGame);
        step.rescue = restored.rescue;
    }
    // Comes after the second switch, which needed this folder as its set.
    if (empty) fs::remove(Join(program, *empty), ec);

    // What only the one-off set holds now, the game saved while watching.
    CopyRecord record = ReadCopyRecord(program);
    Holdings holdings = MakeHoldings(program, WinDLL::IdentityOf(Join(program, kReplayFolderName)));
    // Holdings keeps a pointer to the local record, so the record has to outlive the emptying and
    // is written only after it.
    holdings.record = &record;
    holdings.holdsNothing = [](std::string_view name) { return IsOneOffSetName(name); };
    std::vector<FailedFile> unsaved;
    (void)EmptyOneOffSet(oneOffFolder, holdings, step.rescue, source,
                         RescueReason::SavedWhileWatching, &unsaved);
    WriteCopyRecord(record);

    // Replaces the whole report, so the fields filled in earlier are set again below.
    report = std::move(watched);
    report.watched = std::string(replay);
    report.watchedAs = WatchedName(fileName);
    report.restoredSet = before;
    report.rescue = step.rescue;
    // A refusal from the watching itself takes precedence; one from the switch back shows only
    // when there was none.
    if (report.refused == LaunchRefusal::None && restored.refused != LaunchRefusal::None) {
        report.refused = restored.refused;
        report.failed.insert(report.failed.end(), restored.failed.begin(), restored.failed.end());
    }
    report.notSaved.insert(report.notSaved.end(), restored.notSaved.begin(),
                           restored.notSaved.end());
    if (!unsaved.empty()) {
        report.oneOffSetLeft = *oneOff;
        report.leftInOneOffSet = std::move(unsaved);
    }
    return report;
}
