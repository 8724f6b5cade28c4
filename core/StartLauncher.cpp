#include "StartLauncher.h"

#include <string>

#include "LaunchCommand.h"
#include "ShellLink.h"

namespace {

StartFailure FailureOf(const WinDLL::StartResult& result) {
    switch (result.error) {
        case WinDLL::StartError::None:
            return StartFailure::None;
        case WinDLL::StartError::NotFound:
            return StartFailure::NamesNothing;
        case WinDLL::StartError::NotAProgram:
            return StartFailure::NotAProgram;
        case WinDLL::StartError::NeedsElevation:
            return StartFailure::NeedsElevation;
        case WinDLL::StartError::AccessDenied:
            return StartFailure::AccessDenied;
        case WinDLL::StartError::NotWaited:
            return StartFailure::NotWaited;
        case WinDLL::StartError::PathTooLong:
            return StartFailure::PathTooLong;
        case WinDLL::StartError::WorkingFolderMissing:
            return StartFailure::WorkingFolderMissing;
        case WinDLL::StartError::EndedAtOnce:
            return result.code == WinDLL::kStatusDllNotFound ? StartFailure::DllMissing
                                                             : StartFailure::EndedAtOnce;
        case WinDLL::StartError::Other:
            break;
    }
    return StartFailure::Refused;
}

// Why a launcher text that names no file does not: what the player typed
// may name a folder, or end in what Windows drops from a name.
StartFailure NotFoundCause(const LaunchCommand& command) {
    if (!command.program.empty() && IsExistingFolder(command.program))
        return StartFailure::IsAFolder;
#ifdef _WIN32
    const std::string name = WinDLL::PathUtf8(command.program.filename());
    if (!name.empty() && (name.back() == '.' || name.back() == ' '))
        return StartFailure::NameEndsInPeriod;
#endif
    return StartFailure::NamesNothing;
}

// Makes `command`, a shortcut, what the shortcut starts: its target with its
// arguments, in its working folder or else the game folder. A shortcut to a
// shortcut is followed once, as the shell does. On failure `detail` gets the
// path the cause names.
StartFailure FollowShortcut(LaunchCommand& command, const std::filesystem::path& gameFolder,
                            std::string& detail) {
    for (int level = 0;; ++level) {
        const std::filesystem::path file = command.program;
        const auto link = ReadShellLinkFile(file);
        if (!link) return StartFailure::ShortcutUnreadable;
        const ShortcutStart start = StartOf(*link, file, WinDLL::ExpandEnvironment,
                                            [&] { return WinDLL::ReadShortcut(file); });
        if (start.program.empty()) return StartFailure::ShortcutUnusable;
        detail = WinDLL::PathUtf8(start.program);
        if (!EntryExists(WinDLL::LongPath(start.program)))
            return StartFailure::ShortcutTargetMissing;
        if (!IsExistingFile(WinDLL::LongPath(start.program))) return StartFailure::ShortcutUnusable;
        LaunchCommand target = LaunchCommandOf("\"" + detail + "\"", gameFolder);
        if (target.kind == LauncherKind::Shortcut) {
            if (level > 0) return StartFailure::ShortcutChain;
            command = std::move(target);
            continue;
        }
        if (!start.workingFolder.empty()) {
            std::error_code ec;
            if (!std::filesystem::is_directory(WinDLL::LongPath(start.workingFolder), ec)) {
                detail = WinDLL::PathUtf8(start.workingFolder);
                return StartFailure::ShortcutFolderMissing;
            }
            target.workingFolder = start.workingFolder;
        }
        target.arguments = start.arguments;
        detail.clear();
        command = std::move(target);
        return StartFailure::None;
    }
}

}  // namespace

// Starts what the launcher text names and waits for it and all it started.
// A shortcut's target runs with the shortcut's arguments and folder, a batch
// file through the command interpreter, all in the one job of the launch.
void StartLauncher(const std::filesystem::path& programFolder, std::string_view launcherText,
                   const WinDLL::LaunchLock& lock, LaunchReport& report) {
    report.launcherText = std::string(launcherText);
    LaunchCommand command = LaunchCommandOf(launcherText, programFolder);
    if (!command.found) {
        report.startFailure = NotFoundCause(command);
        return;
    }
    if (command.kind == LauncherKind::Shortcut) {
        report.startFailure = FollowShortcut(command, programFolder, report.startDetail);
        if (report.startFailure != StartFailure::None) return;
    }
    // Wine starts a file that is no Windows program as a program of the
    // host, and gives nothing to wait on: the switch-out would run beside
    // the game, the lock gone. Such a file is not started.
    if (command.kind == LauncherKind::Program && WinDLL::StartsHostPrograms()) {
        // One that cannot be read is the system's to start or refuse.
        const auto start = ProgramFileStart(command.program);
        const ProgramFileKind kind = start ? ProgramFileKindOf(*start) : ProgramFileKind::Windows;
        if (kind != ProgramFileKind::Windows) {
            report.startFailure = kind == ProgramFileKind::Host ? StartFailure::HostProgram
                                                                : StartFailure::NotAProgram;
            return;
        }
        // Such a Wine would end it at once, with no word of why.
        if (WinDLL::Lacks32BitPrograms() && IsProgramFor32Bit(command.program)) {
            report.startFailure = StartFailure::Needs32BitWine;
            return;
        }
    }
    if (command.kind == LauncherKind::BatchFile) {
        // Windows starts a batch file only through its interpreter.
        if (auto interpreter = WinDLL::CommandInterpreter()) {
            const auto batch = BatchFileStart(command.program, command.workingFolder);
            if (!batch) {
                report.startFailure = StartFailure::BatchNameHasPercent;
                return;
            }
            command.arguments = BatchFileArguments(batch->name, command.arguments);
            command.workingFolder = batch->workingFolder;
            command.program = *interpreter;
        }
    }
    report.startFolder = command.workingFolder;
    const WinDLL::StartResult result =
        WinDLL::StartAndWait(command.program, command.workingFolder, lock, command.arguments);
    report.gameStarted = static_cast<bool>(result);
    report.startFailure = FailureOf(result);
    report.startError = result.code;
}
