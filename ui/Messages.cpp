/*
 * Turns the outcome of a launch into message boxes. LaunchMessages reads a LaunchReport and builds
 * the texts in display order, and ShowLaunchMessages shows them one after another. The builders
 * choose a MessageId, and MessageText fills the placeholders of its kMessages entry with names and
 * counts. Text and icon come from that same table, so a new MessageId needs an entry there before
 * it is used here.
 */
#include "Messages.h"

#include <algorithm>

#include "WinDLL.h"

namespace {

// A box lists at most so many file names; the rest are counted.
constexpr std::size_t kListedNames = 10;

std::wstring Count(std::size_t n) { return std::to_wstring(n); }

// Without a default label, a compiler can warn when a new LaunchRefusal has no case. A value that
// matches no case still gets the NoLock text after the switch.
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
        case LaunchRefusal::CannotPlaceSet:
            return MessageId::CannotPlaceSet;
        case LaunchRefusal::NoLock:
        case LaunchRefusal::None:  // not asked for: the launch ran
        case LaunchRefusal::BadSetName:
            break;
    }
    return MessageId::NoLock;
}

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
        case WinDLL::FileFailure::None:
        case WinDLL::FileFailure::Other:
            break;
    }
    return MessageId::CauseOther;
}

// One line per file with its cause, sorted by name, at most kListedNames.
std::wstring FailedFileLines(std::vector<FailedFile> files) {
    // Sorts the by-value copy, so the report keeps its own order. The comparison is on the narrow
    // names, before ToWide.
    std::sort(files.begin(), files.end(),
              [](const FailedFile& a, const FailedFile& b) { return a.name < b.name; });
    std::wstring text;
    for (std::size_t i = 0; i < files.size() && i < kListedNames; ++i)
        text +=
            L"\n" + MessageText(MessageId::FailedFile, {WinDLL::ToWide(files[i].name),
                                                        MessageText(CauseMessage(files[i].cause))});
    // With 13 files, ten get a line and the last line counts the other 3.
    if (files.size() > kListedNames)
        text += L"\n" + MessageText(MessageId::NotSavedMore, {Count(files.size() - kListedNames)});
    return text;
}

Message RefusalMessageOf(const LaunchReport& report) {
    MessageId id = RefusalMessage(report.refused);
    // Without failed files the table text is used as it stands, with no placeholder filled in.
    if (report.failed.empty()) return {MessageOf(id).text, MessageOf(id).icon};
    // Must come before the return, since both the text and the icon are looked up by the final id.
    // Other refusals keep their own text above the list.
    if (id == MessageId::CannotSaveReplays) id = MessageId::CannotSaveReplayFiles;
    return {MessageText(id) + FailedFileLines(report.failed), MessageOf(id).icon};
}

Message RescueMessage(const Rescue& rescue) {
    std::wstring text = MessageText(MessageId::Rescued,
                                    {WinDLL::ToWide(rescue.setName), Count(rescue.names.size())});
    // A count of zero adds no line.
    if (rescue.onlyInReplayFolder)
        text +=
            L"\n" + MessageText(MessageId::RescuedOnlyInReplay, {Count(rescue.onlyInReplayFolder)});
    if (rescue.setHadAnother)
        text += L"\n" + MessageText(MessageId::RescuedSetHadAnother, {Count(rescue.setHadAnother)});
    return {text, MessageOf(MessageId::Rescued).icon};
}

Message NotSavedMessage(std::vector<std::string> names) {
    std::wstring text = MessageText(MessageId::NotSaved, {Count(names.size())});
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i < names.size() && i < kListedNames; ++i)
        text += L"\n" + WinDLL::ToWide(names[i]);
    if (names.size() > kListedNames)
        text += L"\n" + MessageText(MessageId::NotSavedMore, {Count(names.size() - kListedNames)});
    return {text, MessageOf(MessageId::NotSaved).icon};
}

}  // namespace

// A linear search that returns a reference into kMessages, not a copy. The fallback needs the
// table to have at least one entry.
const MessageEntry& MessageOf(MessageId id) {
    for (const auto& entry : kMessages)
        if (entry.id == id) return entry;
    return kMessages[0];  // every id has its entry
}

// Replaces %1 to %9 with values[0] to values[8]. Inserted values are not scanned again, so a file
// name containing "%1" appears unchanged.
std::wstring MessageText(MessageId id, const std::vector<std::wstring>& values) {
    std::wstring text;
    for (const wchar_t* c = MessageOf(id).text; *c; ++c) {
        // Reading c[1] stays in bounds because *c is not the terminator, so c[1] is at worst the
        // terminator itself. Anything but a digit from 1 to 9 gives values.size(), which fails the
        // test below. With two values, "%2" gives index 1 and is replaced, while "%3" gives index
        // 2 and is copied literally.
        const std::size_t index = c[1] >= L'1' && c[1] <= L'9' ? c[1] - L'1' : values.size();
        if (*c == L'%' && index < values.size()) {
            text += values[index];
            // Skips the digit; the loop's own step then moves past it.
            ++c;
        } else {
            text += *c;
        }
    }
    return text;
}

std::vector<Message> LaunchMessages(const LaunchReport& report) {
    std::vector<Message> messages;
    // A bad set name yields no box at all, even if the report holds other results.
    if (report.refused == LaunchRefusal::BadSetName) return messages;
    if (report.refused != LaunchRefusal::None) messages.push_back(RefusalMessageOf(report));
    if (!report.rescue.setName.empty()) messages.push_back(RescueMessage(report.rescue));
    // A refusal that names the files has said that they are not lost.
    const bool named = report.refused != LaunchRefusal::None && !report.failed.empty();
    // A refusal with an empty failed list does not suppress this box, so one report can yield up
    // to three.
    if (!report.notSaved.empty() && !named) messages.push_back(NotSavedMessage(report.notSaved));
    return messages;
}

void ShowMessage(HWND owner, const Message& message) {
    // A box without an owner could open behind other windows, so it asks for the foreground.
    const UINT front = owner ? 0 : MB_SETFOREGROUND;
    MessageBoxW(owner, message.text.c_str(), kMessageTitle, MB_OK | message.icon | front);
}

void ShowMessage(HWND owner, MessageId id) {
    const MessageEntry& entry = MessageOf(id);
    ShowMessage(owner, Message{entry.text, entry.icon});
}

void ShowLaunchMessages(HWND owner, const LaunchReport& report) {
    // The list is complete before the first box opens. MessageBoxW returns only once its box is
    // closed, so the next one waits for that.
    for (const Message& message : LaunchMessages(report)) ShowMessage(owner, message);
}
