// Start-up and the switch-and-launch sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Holdings.h"
#include "OwnFiles.h"
#include "WinDLL.h"

// The text after the program's own name and the blanks that follow it, taken
// whole: not split, quotes kept.
std::string ArgumentText(std::string_view commandLine);

// Why a launch did not run.
enum class LaunchRefusal {
    None,
    BadSetName,            // not one set folder: nothing was touched
    AnotherLaunchRunning,  // a launch of this game folder (or its game) runs
    NoLock,                // the lock could not be taken
    ReplayFolderIsLink,    // "replay" is a link: switching it would change a set
    SetIsReplayFolder,     // the set leads to the replay folder itself
    CannotSaveReplays,     // a replay that is only in "replay" could be saved nowhere
                           // (the others are saved)
    CannotSwitchIn,        // "replay" could not be made the set
    CannotPlaceSet,        // a replay of the set could not be placed in "replay"
    CannotWriteNote,       // the note of the launch could not be written
    // One of the four above, when the system refuses writes in the game
    // folder (a game under Program Files): the cause, not the disk, to name.
    GameFolderNotWritable,
    // Under Wine in a locale that is not UTF-8 (`hostLocale`): no set name
    // reads as it is, so nothing was touched.
    WineLocaleNotUtf8,
    // Watching a replay file (`watched`): nothing was touched.
    ReplayNotFound,  // no file of that path
    NotAReplay,      // a folder, or a file that is no replay of the game
};

// Why no game could be started.
enum class StartFailure {
    None,
    NamesNothing,      // the launcher text names no file
    ShortcutUnusable,  // a shortcut that leads to no file (a web address, a folder)
    NotAProgram,       // the file is no program
    NeedsElevation,    // it asks to run as administrator
    AccessDenied,      // the system refuses to start it
    // Under Wine: a program of the host (an ELF file, a "#!" script), which
    // kel.exe cannot wait for; not started.
    HostProgram,
    // It started but gave nothing to wait on: the set was switched back
    // while it may still run.
    NotWaited,
    Refused,  // any other refusal; `startError` tells which
    // A shortcut: the file is no shortcut, or is damaged.
    ShortcutUnreadable,
    // A shortcut whose target is not there; `startDetail` names the target.
    ShortcutTargetMissing,
    // A shortcut whose working folder is not there; `startDetail` names it.
    ShortcutFolderMissing,
    // A shortcut to a shortcut that leads to a shortcut again (one is
    // followed, as the shell does); `startDetail` names the last.
    ShortcutChain,
    IsAFolder,             // the launcher text names a folder
    NameEndsInPeriod,      // a name ending in "." or a blank, which Windows drops
    PathTooLong,           // longer than the system starts a program from
    WorkingFolderMissing,  // the folder to start it in (`startFolder`) is not there
    DllMissing,            // it ended at once: a DLL it needs is missing
    Needs32BitWine,        // a 32-bit program, and Wine lacks its 32-bit part
    EndedAtOnce,           // it ended at once with the failure status `startError`
    BatchNameHasPercent,   // a batch file whose name holds "%", which cmd would expand
};

// What a launch did, for the caller to tell the player.
struct LaunchReport {
    LaunchRefusal refused = LaunchRefusal::None;
    std::string setName;  // as given
    bool setFound = false;
    bool gameStarted = false;
    StartFailure startFailure = StartFailure::None;  // set when a start was tried and failed
    std::string launcherText;                        // the launcher text, as given
    std::uint32_t startError = 0;                    // the system's error code of the refusal
                                                     // (EndedAtOnce: the exit status)
    std::filesystem::path startFolder;               // the folder it was to start in
    std::string hostLocale;                          // for WineLocaleNotUtf8
    Rescue rescue;                                   // the rescue set the launch made, if any
    std::vector<std::string> notSaved;  // still only in "replay"; the next launch saves them
    // The files that kept a launch from running, or that it could not save,
    // and why.
    std::vector<FailedFile> failed;
    std::string startDetail;  // the path a failed start names, as StartFailure says
    // Watching a replay file: its path as given (empty for a set's launch),
    // the name the game listed it under, and the set the replay folder
    // holds again afterwards (empty: none, the replay folder was left empty).
    std::string watched;
    std::string watchedAs;
    std::string restoredSet;
    // What the game saved while watching that could not be kept aside: it
    // stays in the one-off set `oneOffSetLeft`, which the next launch empties.
    std::string oneOffSetLeft;
    std::vector<FailedFile> leftInOneOffSet;
};

// Tells the player what a launch found: after it, and (`tellFirst`) once
// before its game starts, with the report as it stands then.
using LaunchTeller = std::function<void(const LaunchReport&)>;

// With an argument: read kel.cfg, switch and launch the named set, and return
// the exit code (non-zero when the name is no set's, or the launch was
// refused, started no game or left replays unsaved). Without one: call
// showMainWindow, which runs the window until it closes, and return 0;
// under Wine in a locale it cannot read set names in, `tell` says so first.
int Main(std::string_view argumentText, const std::filesystem::path& programFolder,
         const std::function<void()>& showMainWindow, const LaunchTeller& tell = {},
         const LaunchTeller& tellFirst = {});

// Switches the set in, runs the game until it and everything it started have
// ended, and switches the replay folder back out into the set. One launch
// per game folder at a time; a replay is removed or overwritten only where
// another folder holds the same bytes.
// `runGame`, when given, stands in for starting the game and waiting for it
// (the tests' game); it returns whether a game ran. `tellFirst`, when given,
// is called just before the game starts (a set that names no folder is told
// then, while the player can still close the game).
using GameRunner = std::function<bool()>;
LaunchReport SwitchAndLaunch(const std::filesystem::path& programFolder, std::string_view setName,
                             std::string_view launcherName, const GameRunner& runGame = {},
                             const LaunchTeller& tellFirst = {});
// The same with the lock of the game folder taken by the caller, who changed
// something under it first (the window writes the game's window mode); the
// launch keeps it to its end. A lock that is not held refuses the launch as
// the one above would.
LaunchReport SwitchAndLaunch(const std::filesystem::path& programFolder, std::string_view setName,
                             std::string_view launcherName, WinDLL::LaunchLock lock,
                             const GameRunner& runGame = {}, const LaunchTeller& tellFirst = {});

// A launch run as one step of a longer job under one lock (watching a
// replay): the lock stays the caller's, the one-off set `oneOffSet` is the
// caller's to empty and is left as it is, and the launch adds to `rescue`,
// the rescue set made so far, rather than make a second one.
struct LaunchStep {
    WinDLL::LaunchLock& lock;
    std::string oneOffSet;
    Rescue rescue;
};
LaunchReport SwitchAndLaunch(const std::filesystem::path& programFolder, std::string_view setName,
                             std::string_view launcherName, LaunchStep& step,
                             const GameRunner& runGame = {}, const LaunchTeller& tellFirst = {});

struct TransferResult {
    bool sourceFound = false;
    std::size_t copied = 0;   // files written into the target
    std::size_t skipped = 0;  // already identical in the target
    std::size_t removed = 0;
    std::set<std::string> failedNames;  // files the target could not take
    // By key: those files, and the target's files that could not be
    // cleared, with the cause.
    std::map<std::string, FailedFile> failures;
    std::set<std::string> keptNames;  // names in `keep` that the source holds
    // Files a mirror had to remove from the target but could not (held open,
    // no permission), with their stamps.
    std::map<std::string, FileStamp> unremoved;
    // Names of the target that still hold a file that is not the source's.
    std::set<std::string> uncleared;
    bool Complete() const { return sourceFound && failedNames.empty(); }
};

enum class TransferMode {
    Mirror,   // the target ends up holding exactly the source's files
    AddOnly,  // copy and replace, but remove nothing
};

// What the target of a transfer holds, which decides how its files are treated.
enum class TransferTarget {
    Replays,     // the player's: a read-only file is neither replaced nor removed
    OnlyCopies,  // the replay folder once its own replays are saved: its
                 // read-only files are replaced and removed like any, the
                 // copies are writable, and a name whose copy failed is cleared
};

// Makes the target folder hold the files of the source folder. Files are
// replaced through a temporary name and extra files removed only after every
// copy was tried, so a failure part-way never loses a file. Names in `keep`
// are neither replaced nor removed in the target.
TransferResult TransferReplays(const std::filesystem::path& source,
                               const std::filesystem::path& target,
                               TransferMode mode = TransferMode::Mirror,
                               const std::set<std::string>& keep = {},
                               TransferTarget targetHolds = TransferTarget::Replays);
