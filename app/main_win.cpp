// Windows entry point. The argument text is the rest of the command line as
// the system hands it over, so quotes stay part of a set name.
#include <windows.h>

#include "WinDLL.h"
#include "mains.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::string argumentText = ArgumentText(WinDLL::ToUtf8(GetCommandLineW()));
    Main(argumentText, WinDLL::ProgramFolder(), [] {});
    return 0;
}
