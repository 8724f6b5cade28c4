// Copying and moving replays into a set: a copy never overwrites, the same
// bytes are never copied twice, and every file ends under a name the game
// lists.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "WinDLL.h"
#include "mains.h"

// True for a name the game lists: "th08_01.rpy" to "th08_25.rpy" and
// "th08_ud….rpy" (in any letter case).
bool IsListedReplayName(std::string_view name);

enum class SetCopyOutcome {
    Copied,        // copied as `newName`
    AlreadyThere,  // the set held the same bytes already (as `newName`): no copy
    Failed,        // not copied, for `cause`
};

// What became of one replay.
struct SetCopyFile {
    std::string name;     // as asked for
    std::string newName;  // its name in the set (empty when it failed)
    SetCopyOutcome outcome = SetCopyOutcome::Failed;
    WinDLL::FileFailure cause = WinDLL::FileFailure::None;
    // A name the game does not list was replaced (rather than one the set
    // already held with other bytes).
    bool notListed = false;
    // Moves: the original is gone, because the set holds its bytes now; when
    // it could not be removed, `removalCause` says why (both are kept).
    bool originalRemoved = false;
    WinDLL::FileFailure removalCause = WinDLL::FileFailure::None;

    bool NameChanged() const { return outcome != SetCopyOutcome::Failed && newName != name; }
};

struct SetCopyReport {
    // AnotherLaunchRunning while a launch of the game folder runs, NoLock
    // when the lock could not be taken, BadSetName for no set: nothing done.
    LaunchRefusal refused = LaunchRefusal::None;
    std::vector<SetCopyFile> files;  // in the order asked for
};

// One request into one set: the set is checked, the launch lock taken and the
// set listed once, then replays go in one at a time, from any folder or from
// memory, each by the rules of CopyReplaysToSet. The lock is held for as
// long as the copier lives.
class SetCopier {
public:
    SetCopier(const std::filesystem::path& programFolder, std::string_view toSet,
              std::string_view userTag);
    ~SetCopier();
    SetCopier(const SetCopier&) = delete;
    SetCopier& operator=(const SetCopier&) = delete;

    // None when replays may go in; else why nothing may (see SetCopyReport).
    LaunchRefusal Refused() const;
    // The file `name` of `fromFolder`; with `move` the original is removed
    // once the set holds its bytes.
    SetCopyFile CopyFile(const std::filesystem::path& fromFolder, const std::string& name,
                         bool move);
    // `bytes` as a replay named `name` (an archive's entry): written under
    // the name the rules give, or not at all when the set holds them already.
    SetCopyFile CopyBytes(const std::string& name, std::string_view bytes);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Copies the files `names` of `fromFolder` into the set `toSet` of
// `programFolder`. A name the set holds with other bytes takes the next free
// slot th08_01..th08_25, else a free user-data name with `userTag`; the same
// bytes under any name are not copied again; a name the game does not list
// takes a free user-data name.
SetCopyReport CopyReplaysToSet(const std::filesystem::path& programFolder,
                               const std::filesystem::path& fromFolder,
                               const std::vector<std::string>& names, std::string_view toSet,
                               std::string_view userTag);

// The same, then each original whose bytes the set now holds (compared byte
// for byte after the copy) is removed; one that failed to copy stays.
SetCopyReport MoveReplaysToSet(const std::filesystem::path& programFolder,
                               const std::filesystem::path& fromFolder,
                               const std::vector<std::string>& names, std::string_view toSet,
                               std::string_view userTag);
