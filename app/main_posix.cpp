// Native entry point: command-line mode only; the window exists on Windows.
#include <cstdio>
#include <string>

#include "WinDLL.h"
#include "mains.h"

namespace {

// Gives nullptr for None and BadSetName, which Tell reads as no refusal to print. Neither switch
// here has a default case, so a compiler that checks enum switches can point out a new value
// without a text.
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
        case LaunchRefusal::CannotPlaceSet:
            return "not every replay of the set could be placed in replay";
        case LaunchRefusal::CannotWriteNote:
            return "the launch note could not be written (disk full, or no permission)";
        case LaunchRefusal::None:
        case LaunchRefusal::BadSetName:
            break;
    }
    return nullptr;
}

// Falls back to a general text for None and Other, so the result is never null and can go straight
// to a %s.
const char* CauseText(WinDLL::FileFailure cause) {
    switch (cause) {
        case WinDLL::FileFailure::DiskFull:
            return "the disk is full";
        case WinDLL::FileFailure::NameTooLong:
            return "the name is too long";
        case WinDLL::FileFailure::NoPermission:
            return "no permission to read or write it";
        case WinDLL::FileFailure::InUse:
            return "another program holds it open";
        case WinDLL::FileFailure::NotFound:
            return "it is not there (or a link leads nowhere)";
        case WinDLL::FileFailure::FolderInTheWay:
            return "a folder in replay has its name";
        case WinDLL::FileFailure::None:
        case WinDLL::FileFailure::Other:
            break;
    }
    return "it could not be copied";
}

// What the launch did not do, on standard error; nothing when it did its job.
void Tell(const LaunchReport& report) {
    // BadSetName has no text, so it skips this block, and the test for None further down keeps the
    // unsaved list silent too.
    if (const char* why = RefusalText(report.refused)) {
        // The files named below say the true cause.
        if (report.refused == LaunchRefusal::CannotSaveReplays && !report.failed.empty())
            why = "replays that are only in replay could not be saved";
        // With files listed, the shorter text replaces the one that guesses at a full disk or open
        // files, since each file's own cause follows.
        std::fprintf(stderr, "kel: no game started: %s.\n", why);
        if (!report.failed.empty())
            std::fprintf(stderr,
                         "kel: nothing is lost; fix what is said of these and launch "
                         "again:\n");
        for (const auto& f : report.failed)
            std::fprintf(stderr, "kel:   %s: %s\n", f.name.c_str(), CauseText(f.cause));
    }
    // Stands outside the refusal block, so replays put aside are reported even when the launch was
    // refused.
    if (!report.rescue.setName.empty())
        std::fprintf(stderr, "kel: %zu replay(s) kept aside in the new set \"%s\".\n",
                     report.rescue.names.size(), report.rescue.setName.c_str());
    // A refusal has named them already.
    if (!report.notSaved.empty() && report.refused == LaunchRefusal::None) {
        // Names share one line: a.rpy and b.rpy give "kel: 2 replay(s) ...: a.rpy b.rpy". Failures
        // with their causes follow, one per line.
        std::fprintf(stderr,
                     "kel: %zu replay(s) are still only in replay; the next launch saves them:",
                     report.notSaved.size());
        for (const auto& name : report.notSaved) std::fprintf(stderr, " %s", name.c_str());
        std::fputc('\n', stderr);
        for (const auto& f : report.failed)
            std::fprintf(stderr, "kel:   %s: %s\n", f.name.c_str(), CauseText(f.cause));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string argumentText;
    for (int i = 1; i < argc; ++i) {
        // The shell has already split the arguments and taken the quotes off. Joining with one
        // space makes kel my set and kel "my set" both give "my set"; without arguments the text
        // stays empty.
        if (i > 1) argumentText += ' ';
        argumentText += argv[i];
    }
    // The two callbacks hold all that is particular to this platform: what to do in place of a
    // window, and how to show a report. The result of Main becomes the exit status.
    return Main(
        argumentText, WinDLL::ProgramFolder(),
        [] {
            std::puts(
                "kel: the main window exists only on Windows; give a set name to switch and "
                "launch.");
        },
        Tell);
}
