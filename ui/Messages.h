// Message boxes: every message of core/Texts.h, under the title "Err", with
// the icon of its kind.
#pragma once

#include <windows.h>

#include "LaunchMessages.h"
#include "Texts.h"
#include "mains.h"

// Shows one message box. Without an owner (command-line mode) it comes to
// the front by itself.
void ShowMessage(HWND owner, const Message& message);
void ShowMessage(HWND owner, MessageId id);

// Shows LaunchMessages(report), one box after the other.
void ShowLaunchMessages(HWND owner, const LaunchReport& report);

// Shows MessagesBeforeGame(report), one box after the other.
void ShowMessagesBeforeGame(HWND owner, const LaunchReport& report);
