// Windows entry point. The argument text is the rest of the command line as
// the system hands it over, so quotes stay part of a set name.
#include <windows.h>

#include "Form1.h"
#include "Messages.h"
#include "WinDLL.h"
#include "mains.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // Started again as the keeper of a game's lock: no launch, no window.
    if (auto kept = WinDLL::KeepLaunchIfAsked()) return *kept;
    const std::string argumentText = ArgumentText(WinDLL::ToUtf8(GetCommandLineW()));
    const std::filesystem::path programFolder = WinDLL::ProgramFolder();
    // In command-line mode the boxes have no window to belong to.
    return Main(
        argumentText, programFolder, [&] { RunMainWindow(instance, programFolder); },
        [](const LaunchReport& report) { ShowLaunchMessages(nullptr, report); },
        [](const LaunchReport& report) { ShowMessagesBeforeGame(nullptr, report); });
}
