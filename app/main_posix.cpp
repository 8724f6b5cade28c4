// Native entry point: command-line mode only; the window exists on Windows.
#include <cstdio>
#include <string>

#include "LaunchMessages.h"
#include "Texts.h"
#include "WinDLL.h"
#include "mains.h"

namespace {

// What the launch did not do, on standard error, in the messages the window
// shows; nothing when it did its job. Lines after a message's first are
// indented under it.
void Tell(const LaunchReport& report) {
    for (const Message& message : LaunchMessages(report)) {
        std::string text = "kel: ";
        for (char c : message.text) text += c == '\n' ? std::string("\n  ") : std::string(1, c);
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string argumentText;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) argumentText += ' ';
        argumentText += argv[i];
    }
    return Main(
        argumentText, WinDLL::ProgramFolder(),
        [] { std::printf("kel: %s\n", TextOf(TextId::NoMainWindow)); }, Tell);
}
