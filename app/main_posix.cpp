// Native entry point: command-line mode only; the window exists on Windows.
#include <cstdio>
#include <string>

#include "WinDLL.h"
#include "mains.h"

namespace {

const char* RefusalText(LaunchRefusal refusal) {
    switch (refusal) {
        case LaunchRefusal::AnotherLaunchRunning:
            return "another launch of this game folder is still running (or its game is)";
        case LaunchRefusal::NoLock:
            return "could not take this game folder's launch lock";
        case LaunchRefusal::ReplayFolderIsLink:
            return "replay is a link; make it a plain folder";
        case LaunchRefusal::SetIsReplayFolder:
            return "that set is the replay folder itself";
        case LaunchRefusal::CannotSaveReplays:
            return "replays that are only in replay could not be saved (disk full, or files held "
                   "open)";
        case LaunchRefusal::CannotSwitchIn:
            return "replay could not be made the set (disk full, or files held open)";
        case LaunchRefusal::CannotWriteNote:
            return "the launch note could not be written (disk full, or no permission)";
        case LaunchRefusal::GameFolderNotWritable:
            return "the game folder cannot be written; move it where you may write (out of "
                   "Program Files, off a read-only disk)";
        case LaunchRefusal::None:
        case LaunchRefusal::BadSetName:
            break;
    }
    return nullptr;
}

const char* StartFailureText(StartFailure failure) {
    switch (failure) {
        case StartFailure::NamesNothing:
            return "it names no file; line 2 of kel.cfg takes the game's file name or a command "
                   "line, as usage.txt shows";
        case StartFailure::ShortcutUnusable:
            return "it is a shortcut, which only the Windows kel.exe starts; name the program it "
                   "starts";
        case StartFailure::NotAProgram:
            return "it is not a program (is it executable?)";
        case StartFailure::NeedsElevation:
            return "it must run as administrator";
        case StartFailure::AccessDenied:
            return "the system refused to start it (no permission to run it)";
        case StartFailure::Refused:
            return "the system refused to start it";
        case StartFailure::None:
            break;
    }
    return nullptr;
}

// What the launch did not do, on standard error; nothing when it did its job.
void Tell(const LaunchReport& report) {
    if (const char* why = RefusalText(report.refused))
        std::fprintf(stderr, "kel: no game started: %s.\n", why);
    if (const char* why = StartFailureText(report.startFailure)) {
        if (report.launcherText.find_first_not_of(" \t") == std::string::npos)
            std::fprintf(stderr, "kel: no game started: kel.cfg names no launcher (line 2).\n");
        else if (report.startError != 0)
            std::fprintf(stderr, "kel: no game started from \"%s\": %s (error %u).\n",
                         report.launcherText.c_str(), why, report.startError);
        else
            std::fprintf(stderr, "kel: no game started from \"%s\": %s.\n",
                         report.launcherText.c_str(), why);
    }
    if (!report.rescue.setName.empty())
        std::fprintf(stderr, "kel: %zu replay(s) kept aside in the new set \"%s\".\n",
                     report.rescue.names.size(), report.rescue.setName.c_str());
    if (!report.notSaved.empty()) {
        std::fprintf(stderr,
                     "kel: %zu replay(s) are still only in replay; the next launch saves them:",
                     report.notSaved.size());
        for (const auto& name : report.notSaved) std::fprintf(stderr, " %s", name.c_str());
        std::fputc('\n', stderr);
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
        [] {
            std::puts(
                "kel: the main window exists only on Windows; give a set name to switch and "
                "launch.");
        },
        Tell);
}
