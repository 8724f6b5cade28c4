#include "Messages.h"

#include "MessageBox.h"
#include "WinDLL.h"
#include "WindowFont.h"
#include "WindowLayout.h"

namespace {

// The system's box draws in its message font; where that lacks a glyph of
// the message (an English Wine prefix and a Japanese set name), kel draws a
// box of its own in a font that has them.
bool SystemBoxShows(HWND owner, const std::wstring& text) {
    const ScopedGdiObject font = CreateMessageFont(owner ? WindowDpi(owner) : WindowDpi(nullptr));
    return FontShows(static_cast<HFONT>(font.get()), text);
}

}  // namespace

void ShowMessage(HWND owner, const Message& message) {
    const std::wstring text = WinDLL::ToWide(message.text);
    const std::wstring title = WinDLL::ToWide(TextOf(TextId::MessageTitle));
    if (!SystemBoxShows(owner, text + title)) {
        ShowOwnMessageBox(owner, text, title, message.kind);
        return;
    }
    const UINT front = owner ? 0 : MB_SETFOREGROUND;
    MessageBoxW(owner, text.c_str(), title.c_str(), MB_OK | MessageIconStyle(message.kind) | front);
}

void ShowMessage(HWND owner, MessageId id) { ShowMessage(owner, MessageFor(id)); }

void ShowLaunchMessages(HWND owner, const LaunchReport& report) {
    // The list is complete before the first box opens. MessageBoxW returns only once its box is
    // closed, so the next one waits for that.
    for (const Message& message : LaunchMessages(report)) ShowMessage(owner, message);
}

void ShowMessagesBeforeGame(HWND owner, const LaunchReport& report) {
    for (const Message& message : MessagesBeforeGame(report)) ShowMessage(owner, message);
}
