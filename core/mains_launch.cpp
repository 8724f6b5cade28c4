// The launch: its record, then its steps in the order they run.
#include <future>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Beside.h"
#include "HostLocale.h"
#include "Mirror.h"
#include "OneOffSet.h"
#include "ReplayPlacement.h"
#include "StartLauncher.h"
#include "WinDLL.h"
#include "mains.h"
#include "recovery.h"

namespace {

// The folders of one launch and what it has learnt of them.
struct Launch {
    std::filesystem::path programFolder;
    std::filesystem::path replayFolder;
    std::filesystem::path setFolder;
    std::string setName;
    std::string oneOffSet;  // a one-off set the caller empties itself
    std::optional<WinDLL::FileIdentity> replayIdentity, setIdentity;
    ReplayListing replay, set;  // as listed before the game
    CopyRecord record;          // the pairs of the same bytes, kept across launches
    LaunchReport report;
};

// The steps, in the order they run; a refusal ends the launch, with the
// cause NamedCause finds.
LaunchRefusal LookAtFolders(Launch& launch);
LaunchRefusal SaveFirst(Launch& launch);
LaunchRefusal MakeReplayFolder(Launch& launch);
[[nodiscard]] LaunchRefusal SwitchIn(Launch& launch, LaunchNote& note);
LaunchRefusal WriteNote(Launch& launch, const LaunchNote& note, std::int64_t& writtenAt);
void SwitchOut(Launch& launch, const LaunchNote& written, std::int64_t writtenAt);
LaunchRefusal NamedCause(const Launch& launch, LaunchRefusal refusal);

// The launch itself; `given` is a lock the caller took, else it takes one.
// `step`, when given, is the job this launch is one step of.
LaunchReport LaunchUnderLock(const std::filesystem::path& programFolder, std::string_view setName,
                             std::string_view launcherName, WinDLL::LaunchLock* given,
                             const GameRunner& runGame, const LaunchTeller& tellFirst,
                             const LaunchStep* step = nullptr) {
    Launch launch;
    LaunchReport& report = launch.report;
    report.setName = std::string(setName);
    if (step) {
        launch.oneOffSet = step->oneOffSet;
        report.rescue = step->rescue;
    }
    // The name given and the folders' names would not read as they are: no
    // set would be found, and the game would start unswitched.
    if (auto locale = LocaleWineCannotReadNamesIn()) {
        report.refused = LaunchRefusal::WineLocaleNotUtf8;
        report.hostLocale = *locale;
        return report;
    }
    launch.setName = SetNameAsOpened(setName);
    if (!IsAcceptableSetName(launch.setName)) {
        report.refused = LaunchRefusal::BadSetName;
        return report;
    }
    launch.programFolder = WinDLL::LongPath(programFolder);
    launch.replayFolder = Join(launch.programFolder, kReplayFolderName);
    launch.setFolder = Join(launch.programFolder, launch.setName);

    // Before anything else: a second launch, or a game still running from a
    // launch whose kel was killed, must find everything as it is.
    // The caller's lock stays the caller's: it may run more launches under it.
    WinDLL::LaunchLock own;
    WinDLL::LaunchLock& lock = given ? *given : (own = WinDLL::LockLaunch(launch.programFolder));
    if (lock.state != WinDLL::LockState::Held) {
        report.refused = lock.state == WinDLL::LockState::Busy
                             ? LaunchRefusal::AnotherLaunchRunning
                             : NamedCause(launch, LaunchRefusal::NoLock);
        return report;
    }
    auto startGame = [&] {
        if (tellFirst) tellFirst(report);
        if (runGame) {
            report.gameStarted = runGame();
            return;
        }
        // The game looks for its data and its replay folder in its current
        // folder, whatever kel's is.
        StartLauncher(launch.programFolder, launcherName, lock, report);
    };
    auto refuse = [&](LaunchRefusal refusal) {
        report.refused = NamedCause(launch, refusal);
        return report.refused != LaunchRefusal::None;
    };
    if (refuse(LookAtFolders(launch))) return report;
    if (refuse(SaveFirst(launch))) return report;
    if (!report.setFound) {
        // No such set: the replay folder stays as it is and the game starts.
        startGame();
        return report;
    }
    if (refuse(MakeReplayFolder(launch))) return report;

    LaunchNote note{
        WinDLL::RandomToken(), launch.setName, *launch.setIdentity, *launch.replayIdentity, {}};
    if (refuse(SwitchIn(launch, note))) return report;
    std::int64_t writtenAt = 0;
    if (refuse(WriteNote(launch, note, writtenAt))) return report;
    startGame();
    SwitchOut(launch, note, writtenAt);
    return report;
}

}  // namespace

LaunchReport SwitchAndLaunch(const std::filesystem::path& programFolder, std::string_view setName,
                             std::string_view launcherName, const GameRunner& runGame,
                             const LaunchTeller& tellFirst) {
    return LaunchUnderLock(programFolder, setName, launcherName, nullptr, runGame, tellFirst);
}

LaunchReport SwitchAndLaunch(const std::filesystem::path& programFolder, std::string_view setName,
                             std::string_view launcherName, WinDLL::LaunchLock lock,
                             const GameRunner& runGame, const LaunchTeller& tellFirst) {
    return LaunchUnderLock(programFolder, setName, launcherName, &lock, runGame, tellFirst);
}

LaunchReport SwitchAndLaunch(const std::filesystem::path& programFolder, std::string_view setName,
                             std::string_view launcherName, LaunchStep& step,
                             const GameRunner& runGame, const LaunchTeller& tellFirst) {
    return LaunchUnderLock(programFolder, setName, launcherName, &step.lock, runGame, tellFirst,
                           &step);
}

namespace {

// The replay folder and the set as they may be switched: no link, no file
// in the replay folder's place, no set that is the replay folder itself.
LaunchRefusal LookAtFolders(Launch& launch) {
    // A linked replay folder is some set itself: mirroring into it would
    // remove that set's replays.
    if (WinDLL::IsLink(launch.replayFolder)) return LaunchRefusal::ReplayFolderIsLink;
    std::error_code ec;
    if (EntryExists(launch.replayFolder) && !std::filesystem::is_directory(launch.replayFolder, ec))
        return LaunchRefusal::CannotSwitchIn;
    launch.report.setFound = std::filesystem::is_directory(launch.setFolder, ec);
    launch.replayIdentity = WinDLL::IdentityOf(launch.replayFolder);
    if (!launch.report.setFound) return LaunchRefusal::None;
    launch.setIdentity = WinDLL::IdentityOf(launch.setFolder);
    if (!launch.setIdentity) return LaunchRefusal::CannotSwitchIn;
    if (launch.replayIdentity && *launch.setIdentity == *launch.replayIdentity)
        return LaunchRefusal::SetIsReplayFolder;
    return LaunchRefusal::None;
}

// Removes the cut-off copies a killed launch left in its rescue set, which
// it may have named already.
void RemoveStaleTemporariesOfRescueSets(const std::filesystem::path& programFolder) {
    auto entries = ListEntries(programFolder, WinDLL::FolderDetail::Kinds);
    if (!entries) return;
    for (const auto& e : *entries)
        if (e.isDirectory && !e.isLink && e.name.starts_with(kRescueSetPrefix))
            RemoveStaleTemporaries(Join(programFolder, e.name));
}

// Whether the folder the note names is still the one the cut-off launch
// switched in. The note may come from the other build: Wine numbers a
// drive's volume itself, but a folder's file number is the host's in both,
// so the file number decides; the name already matched.
bool IsNotedFolder(const WinDLL::FileIdentity& noted, const WinDLL::FileIdentity& now) {
    return noted.file == now.file;
}

// Files the launch sends into the rescue set, by reason.
struct ToRescue {
    std::vector<CarriedFile> onlyInReplayFolder;
    std::vector<CarriedFile> setHadAnother;
    void Add(const CarriedFile& f, RescueReason why) {
        (why == RescueReason::SetHadAnother ? setHadAnother : onlyInReplayFolder).push_back(f);
    }
};

// Copies what `files` holds into the rescue set, each file that can be
// copied. Those that could not be saved go to the report, with their causes.
bool SendToRescue(Launch& launch, Holdings& holdings, const ToRescue& files) {
    bool saved = true;
    for (auto [list, reason] :
         {std::pair{&files.onlyInReplayFolder, RescueReason::OnlyInReplayFolder},
          std::pair{&files.setHadAnother, RescueReason::SetHadAnother}}) {
        std::vector<FailedFile> failed;
        if (SaveIntoRescue(launch.report.rescue, holdings, launch.replayFolder, *list, reason,
                           &failed))
            continue;
        saved = false;
        for (auto& f : failed) {
            launch.report.notSaved.push_back(f.name);
            launch.report.failed.push_back(std::move(f));
        }
    }
    return saved;
}

// Saves every replay of the replay folder that no other folder holds, before
// the switch-in may remove or overwrite it: into the set a cut-off launch
// noted when that set lacks the name, else into the rescue set. Replaces
// nothing and removes nothing in any set. `setChanged` tells whether the
// chosen set received files.
[[nodiscard]] bool SaveReplayFolder(Launch& launch, Holdings& holdings,
                                    const std::optional<LaunchNote>& note, bool& setChanged) {
    const ReplayListing& replay = launch.replay;
    const std::optional<WinDLL::FileIdentity>& setIdentity = launch.setIdentity;
    setChanged = false;
    if (!replay.found) return !EntryExists(launch.replayFolder);

    // The noted set takes the names it lacks, when it is still the folder
    // the launch switched in.
    std::filesystem::path notedSet;
    std::unordered_set<std::string> notedKeys;
    bool notedIsChosen = false;
    if (note) {
        auto folder = Join(launch.programFolder, note->setName);
        auto identity = WinDLL::IdentityOf(folder);
        std::error_code ec;
        if (identity && IsNotedFolder(note->setIdentity, *identity) &&
            std::filesystem::is_directory(folder, ec)) {
            RemoveStaleTemporaries(folder);
            std::vector<CarriedFile> inSet;
            if (ListCarriedFiles(folder, inSet)) {
                notedSet = folder;
                notedIsChosen = setIdentity && *identity == *setIdentity;
                for (const auto& f : inSet) notedKeys.insert(f.key);
            }
        }
    }

    ToRescue rescue;
    for (const auto& f : replay.files) {
        PlacementFacts facts;
        facts.setUsable = !notedSet.empty();
        facts.byTheGame = replay.note && f.stamp.lastWrite >= replay.note->lastWrite;
        facts.setHasName = notedKeys.count(f.key) > 0;
        facts.heldElsewhere = [&] { return IsHeldElsewhere(holdings, launch.replayFolder, f); };
        PlacementDecision d = PlaceReplay(facts);
        if (d.where == Placement::IntoSet) {
            if (CopyReplay(launch.replayFolder, f.name, notedSet, f.name, false)) {
                AddHeldCopy(holdings, launch.replayFolder, f, notedSet, f.name);
                notedKeys.insert(f.key);
                setChanged = setChanged || notedIsChosen;
                continue;
            }
            d = WhenTheCopyFailed(d);
        }
        if (d.where == Placement::IntoRescue) rescue.Add(f, d.why);
    }
    return SendToRescue(launch, holdings, rescue);
}

// Marks the replay folder's links and files with other names, where the
// listing does not tell them (on Windows it counts no names, and Wine shows a
// host link as the file it leads to): each file is opened, but for the set's
// own copies that the record vouches for, which are as the program made them.
void LookForLinks(Launch& launch) {
    if (WinDLL::ListingsCountNames()) return;
    const auto inSet = ByKey(launch.set.files);
    std::vector<CarriedFile*> unvouched;
    std::vector<std::string> names;
    for (auto& f : launch.replay.files) {
        if (f.isLink || f.isSpecial) continue;
        auto s = inSet.find(f.key);
        if (s != inSet.end() &&
            Vouches(launch.record, launch.setFolder, *s->second, launch.replayFolder, f))
            continue;
        unvouched.push_back(&f);
        names.push_back(f.name);
    }
    const auto facts = WinDLL::LinksOf(launch.replayFolder, names);
    for (std::size_t i = 0; i < unvouched.size() && i < facts.size(); ++i) {
        if (!facts[i]) continue;
        unvouched[i]->isLink = facts[i]->leadsElsewhere;
        unvouched[i]->linked = facts[i]->leadsElsewhere || facts[i]->names > 1;
    }
}

// Whatever a cut-off launch or the player left only in the replay folder is
// saved before anything there may be removed or overwritten.
LaunchRefusal SaveFirst(Launch& launch) {
    // A token or copy that a cut-off launch was writing, wherever a launch
    // writes: the program folder, the replay folder, the set (its
    // switch-out), the rescue sets (a second batch into one already named);
    // a noted set is cleaned when the note is read.
    RemoveStaleTemporaries(launch.programFolder);
    RemoveStaleTemporariesOfRescueSets(launch.programFolder);
    // The two folders are listed beside each other and the record, as each
    // listing waits mostly on the file system (git's preload of the index
    // does the same).
    Aside<ReplayListing> set;
    if (launch.report.setFound) set = Beside([&] { return ListReplays(launch.setFolder); });
    auto replay = Beside([&] { return ListReplays(launch.replayFolder); });
    launch.record = ReadCopyRecord(launch.programFolder);
    // A watch that was cut off left its one-off set: emptied before any
    // folder is asked what it holds, so no stale copy there counts.
    CompleteStaleOneOffSets(launch.programFolder, {launch.setName, launch.oneOffSet},
                            launch.report.rescue, launch.record);
    launch.replay = replay.get();
    RemoveStaleTemporaries(launch.replayFolder, launch.replay);
    if (launch.report.setFound) {
        launch.set = set.get();
        RemoveStaleTemporaries(launch.setFolder, launch.set);
    }
    // With the links: a linked copy must not stay in the replay folder.
    LookForLinks(launch);
    Holdings holdings = launch.report.setFound
                            ? MakeHoldings(launch.programFolder, launch.replayIdentity,
                                           launch.setFolder, &launch.set.files)
                            : MakeHoldings(launch.programFolder, launch.replayIdentity);
    holdings.record = &launch.record;
    CompleteStaleRescues(launch.report.rescue, holdings);
    bool notePresent = false;
    auto note = ReadLaunchNote(launch.programFolder, &notePresent);
    if (!notePresent && !launch.report.setFound) return LaunchRefusal::None;
    bool setChanged = false;
    // A refused launch leaves everything as it was, the record too.
    if (!SaveReplayFolder(launch, holdings, note, setChanged))
        return LaunchRefusal::CannotSaveReplays;
    // What the record learnt costs no reading next time; one that cannot be
    // written costs only that.
    WriteCopyRecord(launch.record);
    RemoveLaunchNote(launch.programFolder);
    if (setChanged) launch.set = ListReplays(launch.setFolder);
    return LaunchRefusal::None;
}

// On first use the game has not made its replay folder yet.
LaunchRefusal MakeReplayFolder(Launch& launch) {
    if (!launch.replay.found) {
        std::error_code ec;
        std::filesystem::create_directory(launch.replayFolder, ec);
        launch.replay = ListReplays(launch.replayFolder);
    }
    launch.replayIdentity = WinDLL::IdentityOf(launch.replayFolder);
    if (!launch.replayIdentity || !launch.replay.found || !launch.set.found)
        return LaunchRefusal::CannotSwitchIn;
    return LaunchRefusal::None;
}

// Makes the replay folder exactly the set: every name holds the set's file
// or nothing. The game starts only with the whole set in place; what was
// placed before a failure is a copy and may stay. Fills the note with what
// was placed.
LaunchRefusal SwitchIn(Launch& launch, LaunchNote& note) {
    TransferResult result =
        MirrorListed(launch.setFolder, launch.set, launch.replayFolder, launch.replay,
                     TransferMode::Mirror, {}, TransferTarget::OnlyCopies, &launch.record);
    if (!result.sourceFound) return LaunchRefusal::CannotSwitchIn;
    if (!result.uncleared.empty() || !result.failedNames.empty()) {
        for (const auto& [key, failed] : result.failures) launch.report.failed.push_back(failed);
        return result.uncleared.empty() ? LaunchRefusal::CannotPlaceSet
                                        : LaunchRefusal::CannotSwitchIn;
    }
    for (const auto& f : launch.set.files)
        note.files.push_back({f.name, f.stamp, !result.failedNames.count(f.key), f.stamp});
    return LaunchRefusal::None;
}

// Until the game runs, the replay folder holds only copies; from now on it
// may hold the only copy of a new replay, so the note must be on the disk.
// `writtenAt` gets the note's own time, as the file system keeps it, which
// parts the game's files from older ones.
LaunchRefusal WriteNote(Launch& launch, const LaunchNote& note, std::int64_t& writtenAt) {
    // The switch-in's copies, before the game may change them: a launch cut
    // off from here on leaves them recorded for the next one.
    WriteCopyRecord(launch.record);
    if (!WriteLaunchNote(launch.programFolder, note)) return LaunchRefusal::CannotWriteNote;
    const auto noteFile = WinDLL::StatFile(Join(launch.replayFolder, kReplayOwnerFileName));
    writtenAt = noteFile ? noteFile->lastWrite : 0;
    return LaunchRefusal::None;
}

// Merges the replay folder into the set with the note as the base: the
// game's new replays join the set, a slot the game saved over replaces the
// set's file while that is still as the note has it, and whatever else no
// other folder holds goes into the rescue set. Nothing is removed from the
// set. The set as listed before the game is the base of the names; the
// files the merge touches are looked at again one by one.
void SwitchOut(Launch& launch, const LaunchNote& written, std::int64_t writtenAt) {
    if (WinDLL::IsLink(launch.replayFolder)) return;
    // The note is read back beside the listing, as both wait on the disk.
    auto noteRead = Beside([&] { return ReadLaunchNote(launch.programFolder); });
    const ReplayListing replay = ListReplays(launch.replayFolder);
    if (!replay.found) return;
    // The game may have removed and made the replay folder again, or an old
    // copy of it may be back: then the note is no base, and the switch-out
    // only adds the names the set lacks.
    auto note = noteRead.get();
    auto replayIdentity = WinDLL::IdentityOf(launch.replayFolder);
    const bool based = note && replay.note && note->token == written.token && replayIdentity &&
                       *replayIdentity == written.replayIdentity;
    // When the game made the replay folder again the note went with it; the
    // time it was written still tells the game's files from older ones.
    const std::int64_t noteTime =
        writtenAt != 0 ? writtenAt : (replay.note ? replay.note->lastWrite : 0);

    auto setIdentity = WinDLL::IdentityOf(launch.setFolder);
    std::error_code ec;
    const bool setThere = setIdentity && *setIdentity == written.setIdentity &&
                          std::filesystem::is_directory(launch.setFolder, ec);
    const auto inSetBefore = ByKey(launch.set.files);
    // The set's file of that name as it is now.
    auto inSetNow = [&](const CarriedFile& f) -> std::optional<CarriedFile> {
        auto before = inSetBefore.find(f.key);
        return CarriedFileNow(launch.setFolder,
                              before == inSetBefore.end() ? f.name : before->second->name);
    };
    std::unordered_map<std::string, const NotedFile*> noted;
    for (const auto& f : written.files) noted.emplace(WinDLL::NameKey(f.name), &f);

    // Asked only when the set is gone; else it learns the rescue set's copies.
    Holdings holdings = MakeHoldings(launch.programFolder, replayIdentity);
    holdings.record = &launch.record;
    // Whether the replay folder's `f` holds the bytes of the set's `s`: a
    // copy the record vouches for, or bytes that compare equal. A stamp
    // alone does not tell the game's save from a file put into the set.
    auto sameAsSet = [&](const CarriedFile& f, const CarriedFile& s) {
        if (s.isLink || f.stamp != s.stamp) return false;
        if (Vouches(launch.record, launch.replayFolder, f, launch.setFolder, s)) return true;
        if (!SameBytes(Join(launch.replayFolder, f.name), Join(launch.setFolder, s.name)))
            return false;
        RecordPair(launch.record, launch.replayFolder, f, launch.setFolder, s);
        return true;
    };
    auto copyIntoSet = [&](const CarriedFile& f, const std::string& name, bool replace) {
        if (!CopyReplay(launch.replayFolder, f.name, launch.setFolder, name, replace)) return false;
        if (auto copy = CarriedFileNow(launch.setFolder, name))
            RecordPair(launch.record, launch.replayFolder, f, launch.setFolder, *copy);
        return true;
    };
    ToRescue rescue;
    for (const auto& f : replay.files) {
        auto n = noted.find(f.key);
        const NotedFile* base = n == noted.end() ? nullptr : n->second;
        const bool placed = based && base && base->placed;
        PlacementFacts facts;
        facts.switchOut = true;
        facts.setUsable = setThere;
        facts.byTheGame = f.stamp.lastWrite >= noteTime;
        // The set's file of that name as it is now, looked at only for the
        // game's files.
        std::optional<CarriedFile> s;
        if (setThere && facts.byTheGame) s = inSetNow(f);
        facts.setHasName = s.has_value();
        facts.heldElsewhere = [&] { return IsHeldElsewhere(holdings, launch.replayFolder, f); };
        facts.placedUnchanged = [&] {
            auto before = inSetBefore.find(f.key);
            return placed && f.stamp == base->placedStamp && before != inSetBefore.end() &&
                   sameAsSet(f, *before->second);
        };
        facts.sameAsSetFile = [&] { return sameAsSet(f, *s); };
        // A link there is a name, not a replay: it is replaced, its target
        // stays as it is.
        facts.setFileAsNoted = [&] { return s->isLink || (placed && s->stamp == base->setStamp); };
        PlacementDecision d = PlaceReplay(facts);
        if (d.where == Placement::IntoSet || d.where == Placement::OverSetsFile) {
            const bool over = d.where == Placement::OverSetsFile;
            if (copyIntoSet(f, over ? s->name : f.name, over)) continue;
            d = WhenTheCopyFailed(d);
        }
        if (d.where == Placement::IntoRescue) rescue.Add(f, d.why);
    }
    const bool rescued = SendToRescue(launch, holdings, rescue);
    // The record is written beside the note's end: files of their own, and
    // either may reach the disk first (the record only spares reading).
    auto recorded = Beside([&] { WriteCopyRecord(launch.record); });
    // What could not be saved keeps the note: the next launch saves it.
    if (rescued) RemoveLaunchNote(launch.programFolder);
    recorded.get();
}

// A refusal for want of room or of open files may be the system refusing
// every write in the game folder: then that is what the player must mend.
LaunchRefusal NamedCause(const Launch& launch, LaunchRefusal refusal) {
    if (refusal != LaunchRefusal::NoLock && refusal != LaunchRefusal::CannotSaveReplays &&
        refusal != LaunchRefusal::CannotSwitchIn && refusal != LaunchRefusal::CannotPlaceSet &&
        refusal != LaunchRefusal::CannotWriteNote)
        return refusal;
    std::error_code ec;
    if (WinDLL::FolderRefusesWrites(launch.programFolder) ||
        (std::filesystem::is_directory(launch.replayFolder, ec) &&
         WinDLL::FolderRefusesWrites(launch.replayFolder)))
        return LaunchRefusal::GameFolderNotWritable;
    return refusal;
}

}  // namespace
