#include "mains.h"

#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "HostLocale.h"
#include "LaunchCommand.h"
#include "ReplayPlacement.h"
#include "Texts.h"
#include "WinDLL.h"
#include "recovery.h"
#include "settings.h"

// ---- Start-up: the command line, then the window or one launch

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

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

int Main(std::string_view argumentText, const std::filesystem::path& programFolder,
         const std::function<void()>& showMainWindow, const LaunchTeller& tell,
         const LaunchTeller& tellFirst) {
    bool onlyBlanks = true;
    for (char c : argumentText) onlyBlanks = onlyBlanks && IsBlank(c);
    if (onlyBlanks) {
        // Told once, before the window would say there are no sets.
        if (auto locale = LocaleWineCannotReadNamesIn(); locale && tell) {
            LaunchReport report;
            report.refused = LaunchRefusal::WineLocaleNotUtf8;
            report.hostLocale = *locale;
            tell(report);
        }
        if (showMainWindow) showMainWindow();
        return 0;
    }
    // Ctrl-C, a closed terminal or a kill while the game runs would free the
    // lock and cut the switch-out off: the launch ends first, and the exit
    // code is the one a shell expects of the signal.
    WinDLL::DeferredSignals deferred(std::string("kel: ") + TextOf(TextId::FinishesFirst) + "\n");
    Settings settings = ReadSettings(programFolder);
    LaunchReport report =
        SwitchAndLaunch(programFolder, argumentText, settings.launcherName, {}, tellFirst);
    if (tell) tell(report);
    if (const int signal = deferred.Received()) return 128 + signal;
    return report.refused != LaunchRefusal::None || report.startFailure != StartFailure::None ||
                   !report.notSaved.empty()
               ? 1
               : 0;
}

// ---- The launch: its record, then its steps in the order they run

namespace {

// The folders of one launch and what it has learnt of them.
struct Launch {
    std::filesystem::path programFolder;
    std::filesystem::path replayFolder;
    std::filesystem::path setFolder;
    std::string setName;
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
void StartLauncher(Launch& launch, std::string_view launcherText, const WinDLL::LaunchLock& lock);
void SwitchOut(Launch& launch, const LaunchNote& written, std::int64_t writtenAt);
LaunchRefusal NamedCause(const Launch& launch, LaunchRefusal refusal);

// The launch itself; `given` is a lock the caller took, else it takes one.
LaunchReport LaunchUnderLock(const std::filesystem::path& programFolder, std::string_view setName,
                             std::string_view launcherName, WinDLL::LaunchLock* given,
                             const GameRunner& runGame, const LaunchTeller& tellFirst) {
    Launch launch;
    LaunchReport& report = launch.report;
    report.setName = std::string(setName);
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
    WinDLL::LaunchLock lock = given ? std::move(*given) : WinDLL::LockLaunch(launch.programFolder);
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
        StartLauncher(launch, launcherName, lock);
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

namespace {

std::unordered_map<std::string, const CarriedFile*> ByKey(const std::vector<CarriedFile>& files) {
    std::unordered_map<std::string, const CarriedFile*> map;
    for (const auto& f : files) map.emplace(f.key, &f);
    return map;
}

// The transfer below, of listings the launch already has.
TransferResult MirrorListed(const std::filesystem::path& source, const ReplayListing& sourceListing,
                            const std::filesystem::path& target, const ReplayListing& targetListing,
                            TransferMode mode, const std::set<std::string>& keep,
                            TransferTarget targetHolds, CopyRecord* record);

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
    RemoveStaleTemporaries(launch.replayFolder);
    RemoveStaleTemporariesOfRescueSets(launch.programFolder);
    launch.record = ReadCopyRecord(launch.programFolder);
    launch.replay = ListReplays(launch.replayFolder);
    if (launch.report.setFound) {
        launch.set = ListReplays(launch.setFolder);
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

StartFailure FailureOf(const WinDLL::StartResult& result) {
    switch (result.error) {
        case WinDLL::StartError::None:
            return StartFailure::None;
        case WinDLL::StartError::NotFound:
            return StartFailure::NamesNothing;
        case WinDLL::StartError::NotAProgram:
            return StartFailure::NotAProgram;
        case WinDLL::StartError::NeedsElevation:
            return StartFailure::NeedsElevation;
        case WinDLL::StartError::AccessDenied:
            return StartFailure::AccessDenied;
        case WinDLL::StartError::NotWaited:
            return StartFailure::NotWaited;
        case WinDLL::StartError::PathTooLong:
            return StartFailure::PathTooLong;
        case WinDLL::StartError::WorkingFolderMissing:
            return StartFailure::WorkingFolderMissing;
        case WinDLL::StartError::EndedAtOnce:
            return result.code == WinDLL::kStatusDllNotFound ? StartFailure::DllMissing
                                                             : StartFailure::EndedAtOnce;
        case WinDLL::StartError::Other:
            break;
    }
    return StartFailure::Refused;
}

// Why a launcher text that names no file does not: what the player typed
// may name a folder, or end in what Windows drops from a name.
StartFailure NotFoundCause(const LaunchCommand& command) {
    if (!command.program.empty() && IsExistingFolder(command.program))
        return StartFailure::IsAFolder;
#ifdef _WIN32
    const std::string name = WinDLL::PathUtf8(command.program.filename());
    if (!name.empty() && (name.back() == '.' || name.back() == ' '))
        return StartFailure::NameEndsInPeriod;
#endif
    return StartFailure::NamesNothing;
}

// Starts what the launcher text names and waits for it and all it started.
// A shortcut's target runs with the shortcut's arguments and folder, a batch
// file through the command interpreter, all in the one job of the launch.
void StartLauncher(Launch& launch, std::string_view launcherText, const WinDLL::LaunchLock& lock) {
    LaunchReport& report = launch.report;
    report.launcherText = std::string(launcherText);
    LaunchCommand command = LaunchCommandOf(launcherText, launch.programFolder);
    if (!command.found) {
        report.startFailure = NotFoundCause(command);
        return;
    }
    if (command.kind == LauncherKind::Shortcut) {
        auto shortcut = WinDLL::ReadShortcut(command.program);
        if (!shortcut || !IsExistingFile(shortcut->target)) {
            report.startFailure = StartFailure::ShortcutUnusable;
            return;
        }
        const std::filesystem::path target = shortcut->target;
        command = LaunchCommandOf("\"" + WinDLL::PathUtf8(target) + "\"", launch.programFolder);
        if (command.kind == LauncherKind::Shortcut) {
            report.startFailure = StartFailure::ShortcutUnusable;
            return;
        }
        command.arguments = shortcut->arguments;
        if (!shortcut->workingFolder.empty()) command.workingFolder = shortcut->workingFolder;
    }
    // Wine starts a file that is no Windows program as a program of the
    // host, and gives nothing to wait on: the switch-out would run beside
    // the game, the lock gone. Such a file is not started.
    if (command.kind == LauncherKind::Program && WinDLL::StartsHostPrograms()) {
        // One that cannot be read is the system's to start or refuse.
        const auto start = ProgramFileStart(command.program);
        const ProgramFileKind kind = start ? ProgramFileKindOf(*start) : ProgramFileKind::Windows;
        if (kind != ProgramFileKind::Windows) {
            report.startFailure = kind == ProgramFileKind::Host ? StartFailure::HostProgram
                                                                : StartFailure::NotAProgram;
            return;
        }
        // Such a Wine would end it at once, with no word of why.
        if (WinDLL::Lacks32BitPrograms() && IsProgramFor32Bit(command.program)) {
            report.startFailure = StartFailure::Needs32BitWine;
            return;
        }
    }
    if (command.kind == LauncherKind::BatchFile) {
        // Windows starts a batch file only through its interpreter.
        if (auto interpreter = WinDLL::CommandInterpreter()) {
            const auto batch = BatchFileStart(command.program, command.workingFolder);
            if (!batch) {
                report.startFailure = StartFailure::BatchNameHasPercent;
                return;
            }
            command.arguments = BatchFileArguments(batch->name, command.arguments);
            command.workingFolder = batch->workingFolder;
            command.program = *interpreter;
        }
    }
    report.startFolder = command.workingFolder;
    const WinDLL::StartResult result =
        WinDLL::StartAndWait(command.program, command.workingFolder, lock, command.arguments);
    report.gameStarted = static_cast<bool>(result);
    report.startFailure = FailureOf(result);
    report.startError = result.code;
}

// Merges the replay folder into the set with the note as the base: the
// game's new replays join the set, a slot the game saved over replaces the
// set's file while that is still as the note has it, and whatever else no
// other folder holds goes into the rescue set. Nothing is removed from the
// set. The set as listed before the game is the base of the names; the
// files the merge touches are looked at again one by one.
void SwitchOut(Launch& launch, const LaunchNote& written, std::int64_t writtenAt) {
    if (WinDLL::IsLink(launch.replayFolder)) return;
    const ReplayListing replay = ListReplays(launch.replayFolder);
    if (!replay.found) return;
    // The game may have removed and made the replay folder again, or an old
    // copy of it may be back: then the note is no base, and the switch-out
    // only adds the names the set lacks.
    auto note = ReadLaunchNote(launch.programFolder);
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
    WriteCopyRecord(launch.record);
    // What could not be saved keeps the note: the next launch saves it.
    if (!SendToRescue(launch, holdings, rescue)) return;
    RemoveLaunchNote(launch.programFolder);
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

// ---- The transfer: copy to temporaries, rename into place, remove extras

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
    RemoveStaleTemporaries(m.target);
}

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

}  // namespace
