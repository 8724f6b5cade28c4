// Native entry point: command-line mode only; the window exists on Windows.
#include <cstdio>
#include <string>
#include <vector>

#include "LaunchMessages.h"
#include "Texts.h"
#include "WinDLL.h"
#include "mains.h"

namespace {

// The messages the window shows, on standard error. Lines after a message's
// first are indented under it.
void Print(const std::vector<Message>& messages) {
    for (const Message& message : messages) {
        std::string text = "kel: ";
        for (char c : message.text) text += c == '\n' ? std::string("\n  ") : std::string(1, c);
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

// What the launch did not do; nothing when it did its job.
void Tell(const LaunchReport& report) { Print(LaunchMessages(report)); }
void TellFirst(const LaunchReport& report) { Print(MessagesBeforeGame(report)); }

}  // namespace

int main(int argc, char** argv) {
    std::string argumentText;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) argumentText += ' ';
        argumentText += argv[i];
    }
    return Main(
        argumentText, WinDLL::ProgramFolder(),
        [] { std::printf("kel: %s\n", TextOf(TextId::NoMainWindow)); }, Tell, TellFirst);
}
