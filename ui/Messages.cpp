#include "Messages.h"

#include "WinDLL.h"

namespace {

UINT Icon(MessageKind kind) {
    switch (kind) {
        case MessageKind::Information:
            break;
        case MessageKind::Exclamation:
            return MB_ICONEXCLAMATION;
        case MessageKind::Critical:
            return MB_ICONERROR;
    }
    return MB_ICONINFORMATION;
}

}  // namespace

void ShowMessage(HWND owner, const Message& message) {
    const UINT front = owner ? 0 : MB_SETFOREGROUND;
    MessageBoxW(owner, WinDLL::ToWide(message.text).c_str(),
                WinDLL::ToWide(TextOf(TextId::MessageTitle)).c_str(),
                MB_OK | Icon(message.kind) | front);
}

void ShowMessage(HWND owner, MessageId id) { ShowMessage(owner, MessageFor(id)); }

void ShowLaunchMessages(HWND owner, const LaunchReport& report) {
    for (const Message& message : LaunchMessages(report)) ShowMessage(owner, message);
}

void ShowMessagesBeforeGame(HWND owner, const LaunchReport& report) {
    for (const Message& message : MessagesBeforeGame(report)) ShowMessage(owner, message);
}
