// A program that Windows cannot load without kel_needed_dll.dll beside it:
// a game whose DLL is missing.
#include <windows.h>

extern "C" __declspec(dllimport) int NeededByTheGame();

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return NeededByTheGame(); }
