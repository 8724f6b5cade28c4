#include "Messages.h"

#include <algorithm>

#include "WinDLL.h"

namespace {

// A box lists at most so many file names; the rest are counted.
constexpr std::size_t kListedNames = 10;

std::wstring Count(std::size_t n) { return std::to_wstring(n); }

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
        case LaunchRefusal::NoLock:
        case LaunchRefusal::None:  // not asked for: the launch ran
        case LaunchRefusal::BadSetName:
            break;
    }
    return MessageId::NoLock;
}

Message StartFailureMessage(const LaunchReport& report) {
    MessageId id = MessageId::StartRefused;
    switch (report.startFailure) {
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
        case StartFailure::None:
        case StartFailure::Refused:
            break;
    }
    return {MessageText(id, {WinDLL::ToWide(report.launcherText), Count(report.startError)}),
            MB_ICONEXCLAMATION};
}

Message RescueMessage(const Rescue& rescue) {
    std::wstring text = MessageText(MessageId::Rescued,
                                    {WinDLL::ToWide(rescue.setName), Count(rescue.names.size())});
    if (rescue.onlyInReplayFolder)
        text +=
            L"\n" + MessageText(MessageId::RescuedOnlyInReplay, {Count(rescue.onlyInReplayFolder)});
    if (rescue.setHadAnother)
        text += L"\n" + MessageText(MessageId::RescuedSetHadAnother, {Count(rescue.setHadAnother)});
    return {text, MessageOf(MessageId::Rescued).icon};
}

Message NotSavedMessage(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::wstring text = MessageText(MessageId::NotSaved, {Count(names.size())});
    for (std::size_t i = 0; i < names.size() && i < kListedNames; ++i)
        text += L"\n" + WinDLL::ToWide(names[i]);
    if (names.size() > kListedNames)
        text += L"\n" + MessageText(MessageId::NotSavedMore, {Count(names.size() - kListedNames)});
    return {text, MessageOf(MessageId::NotSaved).icon};
}

}  // namespace

const MessageEntry& MessageOf(MessageId id) {
    for (const auto& entry : kMessages)
        if (entry.id == id) return entry;
    return kMessages[0];  // every id has its entry
}

std::wstring MessageText(MessageId id, const std::vector<std::wstring>& values) {
    std::wstring text;
    for (const wchar_t* c = MessageOf(id).text; *c; ++c) {
        const std::size_t index = c[1] >= L'1' && c[1] <= L'9' ? c[1] - L'1' : values.size();
        if (*c == L'%' && index < values.size()) {
            text += values[index];
            ++c;
        } else {
            text += *c;
        }
    }
    return text;
}

std::vector<Message> LaunchMessages(const LaunchReport& report) {
    std::vector<Message> messages;
    if (report.refused == LaunchRefusal::BadSetName) return messages;
    if (report.refused != LaunchRefusal::None) {
        const MessageEntry& entry = MessageOf(RefusalMessage(report.refused));
        messages.push_back({entry.text, entry.icon});
    }
    if (report.startFailure != StartFailure::None) messages.push_back(StartFailureMessage(report));
    if (!report.rescue.setName.empty()) messages.push_back(RescueMessage(report.rescue));
    if (!report.notSaved.empty()) messages.push_back(NotSavedMessage(report.notSaved));
    return messages;
}

void ShowMessage(HWND owner, const Message& message) {
    const UINT front = owner ? 0 : MB_SETFOREGROUND;
    MessageBoxW(owner, message.text.c_str(), kMessageTitle, MB_OK | message.icon | front);
}

void ShowMessage(HWND owner, MessageId id) {
    const MessageEntry& entry = MessageOf(id);
    ShowMessage(owner, Message{entry.text, entry.icon});
}

void ShowLaunchMessages(HWND owner, const LaunchReport& report) {
    for (const Message& message : LaunchMessages(report)) ShowMessage(owner, message);
}
