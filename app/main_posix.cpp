// Native entry point: command-line mode only; the window exists on Windows.
#include <cstdio>
#include <string>

#include "WinDLL.h"
#include "mains.h"

int main(int argc, char** argv) {
    std::string argumentText;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) argumentText += ' ';
        argumentText += argv[i];
    }
    return Main(argumentText, WinDLL::ProgramFolder(), [] {
        std::puts(
            "kel: the main window exists only on Windows; give a set name to switch and launch.");
    });
}
