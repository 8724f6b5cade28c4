/*
 * Turns finished reports of launches, set copies, imports, set changes and replay deletions into
 * the messages for the player, each a text with its kind. The builders only read their report and
 * return a list, which is empty when there is nothing to say. Refusals and file causes pass
 * through shared switches that give a message id, and MessageText or MessageTextOf then words it
 * in the language asked for. An import is recast as a set copy, so both are worded by the same
 * code.
 */
#include "LaunchMessages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// A box lists at most so many file names; the rest are counted.
constexpr std::size_t kListedNames = 10;

// Takes the number as text because MessageText receives its values as strings.
std::string Count(std::size_t n) { return std::to_string(n); }

// A system's status as its documentation writes it: the large ones of
// Windows (0xC0000135) in hex, error numbers and exit codes in decimal.
std::string StatusText(std::uint32_t status) {
    // 65535 is still written in decimal; 65536 is the first status in hex.
    if (status < 0x10000) return std::to_string(status);
    std::string hex = "0x";
    // Shifts from 28 down to 0 give eight digits, leading zeros included: 0x10000 becomes
    // "0x00010000". The shift is signed so that the loop can end below zero.
    for (int shift = 28; shift >= 0; shift -= 4) hex += "0123456789ABCDEF"[(status >> shift) & 15];
    return hex;
}

// Callers test for None first, since None would come out as the NoLock message here. A refusal
// added without a case of its own would also be reported as NoLock.
MessageId RefusalMessage(LaunchRefusal refusal) {
    switch (refusal) {
        case LaunchRefusal::AnotherLaunchRunning:
            return MessageId::AnotherLaunchRunning;
        case LaunchRefusal::ReplayFolderIsLink:
            return MessageId::ReplayFolderIsLink;
        case LaunchRefusal::SetIsReplayFolder:
            return MessageId::SetIsReplayFolder;
        case LaunchRefusal::CannotSaveReplays:
            return MessageId::CannotSaveReplays;
        case LaunchRefusal::CannotSwitchIn:
            return MessageId::CannotSwitchIn;
        case LaunchRefusal::CannotWriteNote:
            return MessageId::CannotWriteNote;
        case LaunchRefusal::GameFolderNotWritable:
            return MessageId::GameFolderNotWritable;
        case LaunchRefusal::CannotPlaceSet:
            return MessageId::CannotPlaceSet;
        case LaunchRefusal::BadSetName:
            return MessageId::BadSetName;
        case LaunchRefusal::WineLocaleNotUtf8:
            return MessageId::WineLocaleNotUtf8;
        case LaunchRefusal::ReplayNotFound:
            return MessageId::ReplayNotFound;
        case LaunchRefusal::NotAReplay:
            return MessageId::NotAReplay;
        case LaunchRefusal::NoLock:
        case LaunchRefusal::None:  // not asked for: the launch ran
            break;
    }
    return MessageId::NoLock;
}

// None and Other share the general text, so a line about a file has a cause to show even when the
// report holds no particular one.
MessageId CauseMessage(WinDLL::FileFailure cause) {
    switch (cause) {
        case WinDLL::FileFailure::DiskFull:
            return MessageId::CauseDiskFull;
        case WinDLL::FileFailure::NameTooLong:
            return MessageId::CauseNameTooLong;
        case WinDLL::FileFailure::NoPermission:
            return MessageId::CauseNoPermission;
        case WinDLL::FileFailure::InUse:
            return MessageId::CauseInUse;
        case WinDLL::FileFailure::NotFound:
            return MessageId::CauseNotFound;
        case WinDLL::FileFailure::FolderInTheWay:
            return MessageId::CauseFolderInTheWay;
        case WinDLL::FileFailure::NotAFile:
            return MessageId::CauseNotAFile;
        case WinDLL::FileFailure::None:
        case WinDLL::FileFailure::Other:
            break;
    }
    return MessageId::CauseOther;
}

// One line per file with its cause, sorted by name, at most kListedNames.
std::string FailedFileLines(std::vector<FailedFile> files, Language language) {
    // Sorts the function's own copy, so the report keeps its order. Sorting comes before the
    // limit, so the names shown are the first by name. The comparison is by bytes, which puts "Z"
    // before "a".
    std::sort(files.begin(), files.end(),
              [](const FailedFile& a, const FailedFile& b) { return a.name < b.name; });
    std::string text;
    for (std::size_t i = 0; i < files.size() && i < kListedNames; ++i)
        text += "\n" +
                MessageText(MessageId::FailedFile,
                            {files[i].name, MessageTextOf(CauseMessage(files[i].cause), language)},
                            language);
    // With 12 files, ten lines are written and this one counts the other 2. Each line begins with
    // its line break, so the result can be put straight after a heading, and an empty list adds
    // nothing.
    if (files.size() > kListedNames)
        text += "\n" + MessageText(MessageId::NotSavedMore, {Count(files.size() - kListedNames)},
                                   language);
    return text;
}

// Why the launch did not run; a refusal for files names them with their causes.
Message RefusalMessageOf(const LaunchReport& report, Language language) {
    // The id decides which value the text is given: the set's name, the host's locale or the
    // watched replay. These cases return before the list of files is considered, so a new refusal
    // whose text needs a value belongs among them.
    MessageId id = RefusalMessage(report.refused);
    if (id == MessageId::BadSetName)
        return {MessageText(id, {report.setName}, language), MessageOf(id).kind};
    if (id == MessageId::WineLocaleNotUtf8)
        return {MessageText(id, {report.hostLocale}, language), MessageOf(id).kind};
    if (id == MessageId::ReplayNotFound || id == MessageId::NotAReplay)
        return {MessageText(id, {report.watched}, language), MessageOf(id).kind};
    // A game folder that cannot be written to is reported by its own text alone, even when the
    // report holds failed files.
    if (report.failed.empty() || id == MessageId::GameFolderNotWritable)
        return {MessageTextOf(id, language), MessageOf(id).kind};
    // Reached only with failed files to list, so the plain text gives way to the one that heads a
    // list. The kind below is then that of the new id.
    if (id == MessageId::CannotSaveReplays) id = MessageId::CannotSaveReplayFiles;
    return {MessageTextOf(id, language) + FailedFileLines(report.failed, language),
            MessageOf(id).kind};
}

// Picks the id by cause, then fills it in one place. The starting value StartRefused stays for
// Refused and for a cause without a case, so such a failure still gets a message.
Message StartFailureMessage(const LaunchReport& report, Language language) {
    MessageId id = MessageId::StartRefused;
    switch (report.startFailure) {
        // A launcher text of blanks and tabs alone counts as nothing typed; one other character is
        // enough for the message that the text names nothing.
        case StartFailure::NamesNothing:
            // Nothing typed at all: what the window's own check says.
            id = report.launcherText.find_first_not_of(" \t") == std::string::npos
                     ? MessageId::NoLauncher
                     : MessageId::StartNamesNothing;
            break;
        case StartFailure::ShortcutUnusable:
            id = MessageId::StartShortcutUnusable;
            break;
        case StartFailure::NotAProgram:
            id = MessageId::StartNotAProgram;
            break;
        case StartFailure::NeedsElevation:
            id = MessageId::StartNeedsElevation;
            break;
        case StartFailure::AccessDenied:
            id = MessageId::StartAccessDenied;
            break;
        case StartFailure::HostProgram:
            id = MessageId::StartHostProgram;
            break;
        case StartFailure::NotWaited:
            id = MessageId::StartNotWaited;
            break;
        case StartFailure::ShortcutUnreadable:
            id = MessageId::StartShortcutUnreadable;
            break;
        case StartFailure::ShortcutTargetMissing:
            id = MessageId::StartShortcutTargetMissing;
            break;
        case StartFailure::IsAFolder:
            id = MessageId::StartIsAFolder;
            break;
        case StartFailure::NameEndsInPeriod:
            id = MessageId::StartNameEndsInPeriod;
            break;
        case StartFailure::PathTooLong:
            id = MessageId::StartPathTooLong;
            break;
        case StartFailure::WorkingFolderMissing:
            id = MessageId::StartWorkingFolderMissing;
            break;
        case StartFailure::ShortcutFolderMissing:
            id = MessageId::StartShortcutFolderMissing;
            break;
        case StartFailure::ShortcutChain:
            id = MessageId::StartShortcutChain;
            break;
        case StartFailure::DllMissing:
            id = MessageId::StartDllMissing;
            break;
        case StartFailure::Needs32BitWine:
            id = MessageId::StartNeeds32BitWine;
            break;
        case StartFailure::EndedAtOnce:
            id = MessageId::StartEndedAtOnce;
            break;
        case StartFailure::BatchNameHasPercent:
            id = MessageId::StartBatchNameHasPercent;
            break;
        case StartFailure::None:
        case StartFailure::Refused:
            break;
    }
    // The path the cause names: what a shortcut led to, else the folder
    // the program was to start in.
    const std::string detail =
        report.startDetail.empty() ? WinDLL::PathUtf8(report.startFolder) : report.startDetail;
    // The three values go to MessageText in this order whatever the cause: the launcher text, the
    // status, the path. Changing the order affects the wording of every start failure. The kind is
    // fixed here and not looked up by id, unlike in the other messages.
    return {MessageText(id, {report.launcherText, StatusText(report.startError), detail}, language),
            MessageKind::Exclamation};
}

// Expects a rescue set that was made, which the caller checks by its name. The first line gives
// the set and the total of its names; a line for each reason follows only where its count is not
// zero.
Message RescueMessage(const Rescue& rescue, const std::string& watched, Language language) {
    std::string text =
        MessageText(MessageId::Rescued, {rescue.setName, Count(rescue.names.size())}, language);
    if (rescue.onlyInReplayFolder)
        text += "\n" + MessageText(MessageId::RescuedOnlyInReplay,
                                   {Count(rescue.onlyInReplayFolder)}, language);
    if (rescue.setHadAnother)
        text += "\n" + MessageText(MessageId::RescuedSetHadAnother, {Count(rescue.setHadAnother)},
                                   language);
    // The only line that names the watched replay, so `watched` may be empty when nothing was
    // saved during a watch.
    if (rescue.savedWhileWatching)
        text += "\n" + MessageText(MessageId::RescuedWhileWatching,
                                   {Count(rescue.savedWhileWatching), watched}, language);
    if (rescue.leftByWatch)
        text += "\n" +
                MessageText(MessageId::RescuedLeftByWatch, {Count(rescue.leftByWatch)}, language);
    return {text, MessageOf(MessageId::Rescued).kind};
}

// The watched replay as the player knows it: its file's name.
std::string WatchedFileName(const std::string& path) {
    // Looks for both separators, so "C:\replays/a.rpy" gives "a.rpy". A text without either is
    // already a bare name and is returned whole.
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The heading counts the full list, while the lines below stop at the limit: 25 names give a
// heading with 25, ten names and a last line with 15. The names come by value, so sorting leaves
// the report alone.
Message NotSavedMessage(std::vector<std::string> names, Language language) {
    std::sort(names.begin(), names.end());
    std::string text = MessageText(MessageId::NotSaved, {Count(names.size())}, language);
    for (std::size_t i = 0; i < names.size() && i < kListedNames; ++i) text += "\n" + names[i];
    if (names.size() > kListedNames)
        text += "\n" + MessageText(MessageId::NotSavedMore, {Count(names.size() - kListedNames)},
                                   language);
    return {text, MessageOf(MessageId::NotSaved).kind};
}

}  // namespace

// For texts without values to fill in. No language is passed, so MessageTextOf uses its own
// default.
Message MessageFor(MessageId id) { return {MessageTextOf(id), MessageOf(id).kind}; }

// The checks are independent, so one launch can yield several messages. Their order is fixed:
// first why nothing ran or started, then where replays were rescued to, then what could not be
// saved or stayed behind.
std::vector<Message> LaunchMessages(const LaunchReport& report, Language language) {
    std::vector<Message> messages;
    if (report.refused != LaunchRefusal::None)
        messages.push_back(RefusalMessageOf(report, language));
    if (report.startFailure != StartFailure::None)
        messages.push_back(StartFailureMessage(report, language));
    if (!report.rescue.setName.empty())
        messages.push_back(RescueMessage(report.rescue, WatchedFileName(report.watched), language));
    // A refusal that names the files has said that they are not lost.
    const bool named = report.refused != LaunchRefusal::None && !report.failed.empty();
    if (!report.notSaved.empty() && !named)
        messages.push_back(NotSavedMessage(report.notSaved, language));
    // The heading names the one-off set, and the files that stayed in it follow with their causes.
    if (!report.leftInOneOffSet.empty())
        messages.push_back(
            {MessageText(MessageId::LeftInOneOffSet, {report.oneOffSetLeft}, language) +
                 FailedFileLines(report.leftInOneOffSet, language),
             MessageOf(MessageId::LeftInOneOffSet).kind});
    return messages;
}

// Speaks only of a set that does not exist. A refused launch gets nothing here, because
// LaunchMessages explains the refusal.
std::vector<Message> MessagesBeforeGame(const LaunchReport& report, Language language) {
    if (report.refused != LaunchRefusal::None || report.setFound) return {};
    return {{MessageText(MessageId::NoSuchSet, {report.setName}, language),
             MessageOf(MessageId::NoSuchSet).kind}};
}

std::vector<Message> SetCopyMessages(const SetCopyReport& report, const std::string& setName,
                                     bool move, Language language) {
    // A refusal is the only message then: the list of files is not looked at. Of the refusals,
    // only BadSetName has a value filled in here.
    if (report.refused != LaunchRefusal::None) {
        const MessageId id = RefusalMessage(report.refused);
        return {{id == MessageId::BadSetName ? MessageText(id, {setName}, language)
                                             : MessageTextOf(id, language),
                 MessageOf(id).kind}};
    }
    std::size_t copied = 0, there = 0;
    std::vector<FailedFile> failed, kept;
    std::string renamed;
    std::size_t renamedCount = 0;
    for (const auto& file : report.files) {
        // Skipping the rest keeps a failed file out of the counts, the changed names and the
        // originals that stayed, so it is reported once.
        if (file.outcome == SetCopyOutcome::Failed) {
            failed.push_back({file.name, file.cause});
            continue;
        }
        (file.outcome == SetCopyOutcome::Copied ? copied : there) += 1;
        // On a move, a file the set already held should lose its original too, so this covers both
        // outcomes that did not fail. Such a file is counted as a success and also listed with the
        // cause that kept its original.
        if (move && !file.originalRemoved) kept.push_back({file.name, file.removalCause});
        // The count goes up only for a copied file whose name changed, since the earlier tests cut
        // the condition short. It goes on past the limit: after 12 changed names `renamed` holds
        // ten lines and the count is 12.
        if (file.outcome == SetCopyOutcome::Copied && file.NameChanged() &&
            renamedCount++ < kListedNames)
            renamed +=
                "\n" + MessageText(MessageId::SetNameChange, {file.name, file.newName}, language);
    }
    if (renamedCount > kListedNames)
        renamed += "\n" + MessageText(MessageId::NotSavedMore, {Count(renamedCount - kListedNames)},
                                      language);
    std::vector<Message> messages;
    // What went well is gathered into a single message: copied, already there, names changed. A
    // line break goes in only when something precedes it, so the text does not begin with an empty
    // line when nothing was copied.
    std::string done;
    if (copied > 0)
        done = MessageText(move ? MessageId::SetMoved : MessageId::SetCopied,
                           {Count(copied), setName}, language);
    if (there > 0)
        done += std::string(done.empty() ? "" : "\n") +
                MessageText(MessageId::SetAlreadyThere, {Count(there)}, language);
    if (!renamed.empty())
        done += std::string(done.empty() ? "" : "\n") +
                MessageTextOf(MessageId::SetNamesChanged, language) + renamed;
    if (!done.empty()) messages.push_back({done, MessageKind::Information});
    // Failures get a message of their own, after the good news, because their kind can differ from
    // Information.
    if (!failed.empty())
        messages.push_back(
            {MessageTextOf(MessageId::SetNotCopied, language) + FailedFileLines(failed, language),
             MessageOf(MessageId::SetNotCopied).kind});
    // Filled only on a move, so a plain copy does not reach this.
    if (!kept.empty())
        messages.push_back(
            {MessageTextOf(MessageId::SetOriginalsKept, language) + FailedFileLines(kept, language),
             MessageOf(MessageId::SetOriginalsKept).kind});
    return messages;
}

namespace {

// Asked only for a replay that was not tried. An id without a case, None included, is reported as
// damaged.
MessageId LeftOutMessage(const ImportedReplay& replay) {
    switch (replay.leftOut) {
        // An empty entry means the file itself was given and not something inside an archive, so
        // the text can say that it is neither a replay nor a zip.
        case ZipProblem::NotAReplay:
            return replay.entry.empty() ? MessageId::ImportNotReplayOrZip
                                        : MessageId::ImportNotAReplay;
        case ZipProblem::NotAZip:
            return MessageId::ImportNotAZip;
        case ZipProblem::Zip64:
            return MessageId::ImportZip64;
        case ZipProblem::Split:
            return MessageId::ImportSplit;
        case ZipProblem::TooLarge:
            return MessageId::ImportTooLarge;
        case ZipProblem::Unreadable:
            // The archive's own problem says too little here, so the cause the system gave is
            // worded instead.
            return CauseMessage(replay.cause);
        case ZipProblem::Empty:
            return MessageId::ImportEmpty;
        case ZipProblem::ClimbsOut:
            return MessageId::ImportClimbsOut;
        case ZipProblem::Encrypted:
            return MessageId::ImportEncrypted;
        case ZipProblem::UnknownMethod:
            return MessageId::ImportUnknownMethod;
        case ZipProblem::BadCrc:
            return MessageId::ImportBadCrc;
        case ZipProblem::Damaged:
        case ZipProblem::None:
            break;
    }
    return MessageId::ImportDamaged;
}

// The cause of a set or replay that stayed: no bin, or what the system said.
std::string StayedCause(bool noBin, WinDLL::FileFailure cause, Language language) {
    // A missing bin outranks the recorded cause. Causes that say nothing particular become
    // CauseRefused here, where CauseMessage would give CauseOther.
    if (noBin) return MessageTextOf(MessageId::CauseNoRecycleBin, language);
    if (cause == WinDLL::FileFailure::Other || cause == WinDLL::FileFailure::None)
        return MessageTextOf(MessageId::CauseRefused, language);
    return MessageTextOf(CauseMessage(cause), language);
}

Message Filled(MessageId id, const std::vector<std::string>& values, Language language) {
    return {MessageText(id, values, language), MessageOf(id).kind};
}

}  // namespace

std::vector<Message> ImportMessages(const ImportReport& report, const std::string& setName,
                                    Language language) {
    // Carries the refusal and the tried replays over to SetCopyMessages, which then words
    // refusals, copies, changed names and failures as for a set copy.
    SetCopyReport copies;
    copies.refused = report.refused;
    std::string leftOut;
    std::size_t leftOutCount = 0;
    for (const auto& replay : report.replays) {
        // An archive's entry by its path inside it.
        const std::string name =
            replay.entry.empty() ? replay.file : replay.file + "/" + replay.entry;
        if (replay.Tried()) {
            copies.files.push_back(replay.copy);
            // A failed entry is named where the player finds it; a renamed one
            // by the file name that changed.
            if (replay.copy.outcome == SetCopyOutcome::Failed) copies.files.back().name = name;
        } else if (leftOutCount++ < kListedNames) {
            // Left-out replays keep the order of the report, unlike the failed copies, which are
            // sorted by name. The count in the condition above rises past the limit, so the
            // closing line can tell how many were not listed.
            leftOut += "\n" + MessageText(MessageId::FailedFile,
                                          {name, MessageTextOf(LeftOutMessage(replay), language)},
                                          language);
        }
    }
    std::vector<Message> messages = SetCopyMessages(copies, setName, false, language);
    // After a refusal SetCopyMessages has given the one message needed, so the left-out replays
    // are not mentioned.
    if (report.refused != LaunchRefusal::None || leftOutCount == 0) return messages;
    if (leftOutCount > kListedNames)
        leftOut += "\n" + MessageText(MessageId::NotSavedMore, {Count(leftOutCount - kListedNames)},
                                      language);
    messages.push_back({MessageTextOf(MessageId::ImportLeftOut, language) + leftOut,
                        MessageOf(MessageId::ImportLeftOut).kind});
    return messages;
}

// Checks in order of precedence: a refusal, then a problem with the name, then the outcome of the
// action. At most one message results, and a new set or a rename that worked gives none, while a
// deletion is confirmed.
std::vector<Message> SetChangeMessages(const SetChange& change, SetAction action,
                                       const std::string& oldName, std::size_t replays,
                                       Language language) {
    if (change.refused != LaunchRefusal::None) {
        const MessageId id = RefusalMessage(change.refused);
        return {id == MessageId::BadSetName
                    ? Filled(id, {oldName}, language)
                    : Message{MessageTextOf(id, language), MessageOf(id).kind}};
    }
    switch (change.nameProblem) {
        case SetNameProblem::Empty:
            return {Filled(MessageId::SetNameEmpty, {}, language)};
        case SetNameProblem::NotASetName:
            return {Filled(MessageId::SetNameNotAllowed, {change.name}, language)};
        case SetNameProblem::Taken:
            return {Filled(MessageId::SetNameTaken, {change.name}, language)};
        case SetNameProblem::None:
            break;
    }
    // Worked out before the action is known and used only where the change was not done.
    const std::string cause = StayedCause(change.noBin, change.cause, language);
    switch (action) {
        case SetAction::New:
            if (change.done) return {};
            return {Filled(MessageId::SetNotMade, {change.name, cause}, language)};
        case SetAction::Rename:
            if (change.done) return {};
            return {Filled(MessageId::SetNotRenamed, {oldName, change.name, cause}, language)};
        case SetAction::Delete:
            // The number of replays comes from the caller, not from the change, and no other case
            // uses it.
            if (change.done)
                return {Filled(MessageId::SetDeleted, {change.name, Count(replays)}, language)};
            return {Filled(MessageId::SetNotDeleted, {change.name, cause}, language)};
    }
    return {};
}

std::vector<Message> ReplayDeletionMessages(const ReplayDeletion& deletion, Language language) {
    if (deletion.refused != LaunchRefusal::None) {
        const MessageId id = RefusalMessage(deletion.refused);
        return {id == MessageId::BadSetName
                    ? Filled(id, {deletion.setName}, language)
                    : Message{MessageTextOf(id, language), MessageOf(id).kind}};
    }
    std::size_t inBin = 0;
    std::string stayed;
    // Points into the report's files, which outlive this call, so that sorting moves no records
    // and leaves the report's order as it was.
    std::vector<const BinnedReplay*> kept;
    for (const auto& file : deletion.files) {
        if (file.inBin)
            ++inBin;
        else
            kept.push_back(&file);
    }
    std::sort(kept.begin(), kept.end(),
              [](const BinnedReplay* a, const BinnedReplay* b) { return a->name < b->name; });
    // FailedFileLines cannot build these lines: it knows only a cause, while a replay here may
    // have stayed because there is no bin, which StayedCause words.
    for (std::size_t i = 0; i < kept.size() && i < kListedNames; ++i)
        stayed += "\n" + MessageText(
                             MessageId::FailedFile,
                             {kept[i]->name, StayedCause(kept[i]->noBin, kept[i]->cause, language)},
                             language);
    if (kept.size() > kListedNames)
        stayed += "\n" + MessageText(MessageId::NotSavedMore, {Count(kept.size() - kListedNames)},
                                     language);
    std::vector<Message> messages;
    // A deletion that worked for some files only gives two messages, first the number in the bin,
    // then the replays that stayed.
    if (inBin > 0) messages.push_back(Filled(MessageId::ReplaysDeleted, {Count(inBin)}, language));
    if (!kept.empty())
        messages.push_back({MessageTextOf(MessageId::ReplaysNotDeleted, language) + stayed,
                            MessageOf(MessageId::ReplaysNotDeleted).kind});
    return messages;
}
