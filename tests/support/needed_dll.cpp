// A DLL that the tests leave out of the folder of the program that needs it.
extern "C" __declspec(dllexport) int NeededByTheGame() { return 0; }
